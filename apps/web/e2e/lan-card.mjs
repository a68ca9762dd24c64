// End-to-end test of the LAN phone card: the desktop opens a session from the settings screen, a phone
// opens the QR code's link in a browser of its own, and closing the session takes the phone's access away.
import QRCode from "qrcode";
import { actAsDesktop, assert, assertEqual, openBrowser, screenshot, waitForApi } from "./harness.mjs";

const SVG_PREFIX = "data:image/svg+xml;charset=utf-8,";

/** The desktop window: the host's bridge, stubbed, hands the page the session token. */
async function openDesktop(server, options = {}) {
  const browser = await openBrowser(options);
  await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: server.baseUrl });
  await actAsDesktop(browser.page, server);
  await browser.page.goto(`${server.baseUrl}/?tab=settings`);
  await browser.page.getByTestId("lan-card").waitFor();
  return browser;
}

async function lanStatus(server) {
  const res = await fetch(`${server.baseUrl}/api/v1/sync/lan/status`, { headers: { Authorization: `Bearer ${server.token}` } });
  return res.json();
}

/** What the phone's page gets for an API call: the status, or 0 when nothing answers. */
const phoneCall = (page) =>
  page.evaluate(async () => {
    try {
      const token = sessionStorage.getItem("fernwhist_lan_token");
      const res = await fetch("/api/v1/pets", { headers: { Authorization: `Bearer ${token}` } });
      return res.status;
    } catch {
      return 0;
    }
  });

export const lanCardTests = [
  [
    "the LAN card opens a session, shows its QR code and link, and closing it ends the phone's access",
    async (server) => {
      const desktop = await openDesktop(server);
      let phone = null;
      try {
        const { page } = desktop;
        const card = page.getByTestId("lan-card");
        await card.getByText("手機掃碼隨手記（家中同 Wi-Fi 免裝 App）").waitFor();
        const started = waitForApi(page, { method: "POST", path: "/sync/lan/start" });
        await card.getByRole("button", { name: "開啟手機掃碼連線" }).click();
        assertEqual((await started).status(), 200, "start status");
        const status = await lanStatus(server);
        assertEqual(status.active, true, "session active");

        // The QR code carries exactly the payload; the chip shows the address without the token.
        const qr = card.getByTestId("lan-qr").locator("img");
        await qr.waitFor();
        const src = await qr.getAttribute("src");
        assert(src?.startsWith(SVG_PREFIX), `QR image source ${src?.slice(0, 40)}`);
        const expected = await QRCode.toString(status.qr_payload, {
          type: "svg",
          margin: 2,
          color: { dark: "#0F172A", light: "#FFFFFF" },
        });
        assertEqual(decodeURIComponent(src.slice(SVG_PREFIX.length)), expected, "QR code of qr_payload");
        assertEqual(await card.getByTestId("lan-url").textContent(), status.lan_url, "link chip");
        const expiry = await card.getByTestId("lan-expiry").textContent();
        assert(/有效至 \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}）。$/.test(expiry ?? ""), `expiry sentence: ${expiry}`);
        assert(!(await card.textContent()).includes(status.pair_token), "the token is not shown");

        await card.getByRole("button", { name: "複製連結" }).click();
        await card.getByTestId("lan-message").getByText("已複製含驗證碼的手機直連網址").waitFor();
        assertEqual(await page.evaluate(() => navigator.clipboard.readText()), status.qr_payload, "copied link");
        await screenshot(page, "settings-lan-1280-light");

        // The phone opens the link: companion mode, with no switch of its own.
        phone = await openBrowser({ viewport: { width: 390, height: 844 } });
        await phone.page.goto(status.qr_payload);
        await phone.page.waitForFunction(() => !location.search.includes("token="));
        assertEqual(await phoneCall(phone.page), 200, "phone API call while the session runs");
        await phone.page.goto(`${status.lan_url}/?tab=settings`);
        const phoneCard = phone.page.getByTestId("lan-card");
        await phoneCard.getByText("目前已透過手機連線中").waitFor();
        assertEqual(await phoneCard.getByRole("button").count(), 0, "buttons on the phone's card");
        await screenshot(phone.page, "settings-lan-390-companion");

        // Closing on the desktop takes the phone's access away.
        const stopped = waitForApi(page, { method: "POST", path: "/sync/lan/stop" });
        await card.getByRole("button", { name: "關閉手機連線" }).click();
        assertEqual((await stopped).status(), 200, "stop status");
        await card.getByRole("button", { name: "開啟手機掃碼連線" }).waitFor();
        assertEqual(await card.getByTestId("lan-qr").count(), 0, "QR code after closing");
        assertEqual((await lanStatus(server)).active, false, "status after closing");
        const after = await phoneCall(phone.page);
        assert(after === 0 || after === 401, `phone API call after closing answered ${after}`);
      } finally {
        await phone?.close();
        await desktop.close();
        await fetch(`${server.baseUrl}/api/v1/sync/lan/stop`, {
          method: "POST",
          headers: { Authorization: `Bearer ${server.token}` },
        }).catch(() => {});
      }
    },
  ],
  [
    "the LAN card's pairing panel at phone width and in the dark theme keeps the QR code white",
    async (server) => {
      for (const [width, height, scheme] of [
        [1280, 800, "dark"],
        [390, 844, "light"],
        [390, 844, "dark"],
      ]) {
        const view = await openDesktop(server, { viewport: { width, height }, colorScheme: scheme });
        try {
          const card = view.page.getByTestId("lan-card");
          // The badge stays in the header at every width, wrapped under the title when the row is narrow.
          const badge = card.getByText("直連本機資料庫・資料不離家", { exact: true });
          assert(await badge.isVisible(), `the badge shows (${width})`);
          const [badgeBox, cardBox, buttonBox] = await Promise.all([
            badge.boundingBox(),
            card.boundingBox(),
            card.getByRole("button", { name: "開啟手機掃碼連線" }).boundingBox(),
          ]);
          assert(
            badgeBox.x >= cardBox.x && badgeBox.x + badgeBox.width <= cardBox.x + cardBox.width && badgeBox.y < buttonBox.y,
            `the badge sits in the card's header (${width})`,
          );
          await card.getByRole("button", { name: "開啟手機掃碼連線" }).click();
          const box = card.getByTestId("lan-qr");
          await box.locator("img").waitFor();
          const background = await box.evaluate((el) => getComputedStyle(el).backgroundColor);
          assertEqual(background, "rgb(255, 255, 255)", `QR box background (${width}, ${scheme})`);
          await card.scrollIntoViewIfNeeded();
          await screenshot(view.page, `settings-lan-${width}-${scheme}`);
          await card.getByRole("button", { name: "關閉手機連線" }).click();
          await card.getByRole("button", { name: "開啟手機掃碼連線" }).waitFor();
        } finally {
          await view.close();
        }
      }
    },
  ],
];
