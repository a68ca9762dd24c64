// End-to-end tests of the LAN companion link: the desktop starts a session over the loopback API, a browser
// opens the pairing link as a phone would, and the session is stopped again.
import { assert, assertEqual, openBrowser, runSuite, screenshot } from "./harness.mjs";

async function api(server, method, path) {
  const res = await fetch(`${server.baseUrl}${path}`, {
    method,
    headers: { Authorization: `Bearer ${server.token}` },
  });
  assertEqual(res.status, 200, `${method} ${path} status`);
  return res.json();
}

async function reachable(url, token) {
  try {
    const res = await fetch(`${url}/api/v1/sync/lan/status`, { headers: { Authorization: `Bearer ${token}` } });
    return res.status;
  } catch {
    return 0;
  }
}

const tests = [
  [
    "the pairing link opens the journal with the pairing token and its banner, and stop closes it",
    async (server) => {
      const session = await api(server, "POST", "/api/v1/sync/lan/start");
      try {
        assertEqual(session.active, true, "session active");
        assertEqual(session.qr_payload, `${session.lan_url}/?token=${session.pair_token}`, "qr_payload");

        const browser = await openBrowser({ viewport: { width: 390, height: 844 } });
        try {
          const { page } = browser;
          // The page's first call on its load, whichever it is: all carry the pairing token.
          const apiCall = page.waitForResponse(
            (r) => r.url().startsWith(`${session.lan_url}/api/v1/`) && r.request().method() === "GET",
          );
          const opened = await page.goto(session.qr_payload);
          assertEqual(opened?.status(), 200, "pairing page status");
          const response = await apiCall;
          assert(response.status() !== 401, `the link accepts the page's token: ${response.url()}`);
          assertEqual(
            response.request().headers()["authorization"],
            `Bearer ${session.pair_token}`,
            "the page sends the pairing token",
          );
          await page.locator("[data-locale]").first().waitFor();
          assert(!page.url().includes("token="), `the token stays out of the address: ${page.url()}`);
          const pets = await page.evaluate(async (token) => {
            const res = await fetch("/api/v1/pets", { headers: { Authorization: `Bearer ${token}` } });
            return res.status;
          }, session.pair_token);
          assertEqual(pets, 200, "same-origin API call from the page");
          // The session token is no key to the link.
          const refused = await fetch(`${session.lan_url}/api/v1/pets`, {
            headers: { Authorization: `Bearer ${server.token}` },
          });
          assertEqual(refused.status, 401, "session token on the link");

          // The companion banner counts the desktop's idle half hour down.
          const banner = page.locator('[data-testid="companion-banner"]');
          await banner.getByText("區網連線中").waitFor();
          const countdown = await banner.locator('[data-testid="companion-countdown"]').textContent();
          assert(/^閒置倒數 (30:00|29:[0-5]\d)$/.test(countdown ?? ""), `countdown ${countdown}`);
          await screenshot(page, "companion-banner-zh-TW-light");

          // Once the desktop stops the session, a renew finds it gone and the notice says so: the port is
          // closed, or a connection kept alive from before is refused.
          assertEqual((await api(server, "POST", "/api/v1/sync/lan/stop")).active, false, "stopped from the desktop");
          await banner.getByRole("button", { name: "續期" }).click();
          const notice = page.getByRole("dialog", { name: /^(已與桌機中斷連線|區網連線授權已失效)$/ });
          await notice.waitFor();
          await notice.getByText("「設定 → 同 Wi-Fi 手機隨手記」").waitFor();
          await screenshot(page, "companion-disconnected-zh-TW-light");
          await notice.getByRole("button", { name: "稍後再說" }).click();
          await notice.waitFor({ state: "detached" });
        } finally {
          await browser.close();
        }
      } finally {
        const stopped = await api(server, "POST", "/api/v1/sync/lan/stop");
        assertEqual(stopped.active, false, "stopped");
      }
      // A closed port, or a refusal over a connection kept alive from before.
      const after = await reachable(session.lan_url, session.pair_token);
      assert(after === 0 || after === 401, `link after stop answered ${after}`);
      assertEqual((await api(server, "GET", "/api/v1/sync/lan/status")).active, false, "status after stop");
    },
  ],
];

process.exitCode = await runSuite(tests);
