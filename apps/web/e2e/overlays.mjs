// End-to-end tests of what floats over every screen: the onboarding tour and the update notice. The
// companion banner and disconnect notice are tested from a LAN link in lan.mjs.
import { assert, assertEqual, openBrowser, screenshot } from "./harness.mjs";

async function withBrowser(options, fn) {
  const browser = await openBrowser(options);
  try {
    return await fn(browser.page);
  } finally {
    await browser.close();
  }
}

const activeTab = (page) => page.locator("[data-active-tab]").getAttribute("data-active-tab");

/** Stands in for the desktop host's bridge; its calls are kept in window.__bridgeCalls. */
async function actAsDesktop(page, server) {
  await page.addInitScript(
    ({ baseUrl, token }) => {
      window.__bridgeCalls = [];
      window.tavvikBridge = {
        invoke: async (command, args) => {
          window.__bridgeCalls.push([command, args]);
          if (command === "get_local_connection_info") return { base_url: baseUrl, session_token: token, data_dir: "/journal" };
          return null;
        },
      };
    },
    { baseUrl: server.baseUrl, token: server.token },
  );
}

/** Loads the page and waits for its update check to be answered. */
async function loadWithUpdateCheck(page, url) {
  const checked = page.waitForResponse((r) => r.url().endsWith("/api/v1/system/update-check"));
  await page.goto(url);
  assertEqual((await checked).status(), 200, "update check status");
}

export const overlayTests = (manifest) => [
  [
    "the tour runs once, leaves keys typed into a field alone, and stays closed after a reload",
    async (server) =>
      withBrowser({ tourDone: false }, async (page) => {
        await page.goto(`${server.baseUrl}/?tab=settings&token=${server.token}`);
        const tour = page.getByRole("dialog", { name: "新手教學導覽" });
        await tour.getByText("新手教學 1 / 5").waitFor();
        // The first step shows its tab.
        await page.locator('[data-active-tab="dashboard"]').waitFor();
        await screenshot(page, "tour-step-1-zh-TW-light");

        await page.keyboard.press("ArrowRight");
        await tour.getByText("目前頁面：寵物檔案").waitFor();
        assertEqual(await activeTab(page), "pets", "tab of step 2");
        await page.keyboard.press("ArrowLeft");
        await tour.getByText("新手教學 1 / 5").waitFor();

        await tour.getByRole("button", { name: "前往第 5 步：設定與備份" }).click();
        await tour.getByRole("button", { name: "開始使用" }).waitFor();
        await page.locator('[data-active-tab="settings"]').waitFor();
        // Keys typed into a field belong to the field.
        await page.locator('[data-testid="locale-select"]').focus();
        await page.keyboard.press("ArrowLeft");
        await page.keyboard.press("Escape");
        assertEqual(await tour.getAttribute("data-step"), "5", "step after keys in the select");

        await tour.getByRole("button", { name: "開始使用" }).click();
        await tour.waitFor({ state: "detached" });
        assertEqual(await activeTab(page), "dashboard", "tab after finishing");
        assertEqual(await page.evaluate(() => localStorage.getItem("fernwhist_onboarding_done_v1")), "1", "done key");

        // The address still names the settings tab; without the tour nothing moves the frame from it.
        await page.reload();
        await page.locator('[data-active-tab="settings"]').waitFor();
        await page.waitForTimeout(500);
        assertEqual(await page.locator('[data-testid="onboarding-tour"]').count(), 0, "tours after a reload");
        // The "?" button opens it again at step 1.
        await page.locator("aside").getByRole("button", { name: "重新開始新手教學" }).click();
        await tour.getByText("新手教學 1 / 5").waitFor();
        await page.keyboard.press("Escape");
        await tour.waitFor({ state: "detached" });
      }),
  ],
  [
    "the update notice shows a newer version with text notes, opens only web links and remembers a skip",
    async (server) => {
      try {
        manifest.set({
          latest_version: "9.0.0",
          published_at: "2026-12-01",
          release_notes: "<b>修正</b> 體重表\n第二行",
          download_url: "javascript:alert(1)",
        });
        await withBrowser({}, async (page) => {
          await actAsDesktop(page, server);
          await loadWithUpdateCheck(page, `${server.baseUrl}/?tab=settings`);
          const notice = page.locator('[data-testid="update-notice"]');
          await notice.getByText("發現新版本 v9.0.0").waitFor();
          await notice.getByText("目前版本 v1.0.0 · 2026-12-01").waitFor();
          const notes = notice.locator('[data-testid="release-notes"]');
          assertEqual(await notes.textContent(), "<b>修正</b> 體重表\n第二行", "release notes as text");
          assertEqual(await notes.locator("b").count(), 0, "elements made from the notes");
          assertEqual(await page.locator('[data-testid="companion-banner"]').count(), 0, "banners on the desktop");
          await screenshot(page, "update-notice-zh-TW-light");

          // A link outside the opener's allow-list opens nothing.
          await notice.getByRole("button", { name: "前往下載" }).click();
          await notice.waitFor({ state: "detached" });
          const opened = () =>
            page.evaluate(() => window.__bridgeCalls.filter(([c]) => c === "open_external_url").map(([, a]) => a.url));
          assertEqual(await opened(), [], "links opened for a javascript: address");

          manifest.set({ latest_version: "9.0.0", download_url: "https://example.com/download" });
          await loadWithUpdateCheck(page, `${server.baseUrl}/?tab=settings`);
          await notice.getByRole("button", { name: "前往下載" }).click();
          await page.waitForFunction(() => window.__bridgeCalls.some(([c]) => c === "open_external_url"));
          assertEqual(await opened(), ["https://example.com/download"], "links opened");

          await loadWithUpdateCheck(page, `${server.baseUrl}/?tab=settings`);
          await notice.getByText("略過此版本").click();
          await notice.waitFor({ state: "detached" });
          await loadWithUpdateCheck(page, `${server.baseUrl}/?tab=settings`);
          await page.waitForTimeout(300);
          assertEqual(await notice.count(), 0, "notices for a skipped version");

          manifest.set({ latest_version: "9.1.0" });
          await loadWithUpdateCheck(page, `${server.baseUrl}/?tab=settings`);
          await notice.getByText("發現新版本 v9.1.0").waitFor();
        });

        // A companion page never asks, also while its connection is still being resolved.
        await withBrowser({}, async (page) => {
          const asked = [];
          page.on("request", (r) => r.url().includes("/system/update-check") && asked.push(r.url()));
          const settings = page.waitForResponse((r) => r.url().endsWith("/api/v1/settings"));
          await page.goto(`${server.baseUrl}/?tab=settings&token=${server.token}`);
          await settings;
          await page.locator('[data-testid="companion-banner"]').waitFor();
          await page.waitForTimeout(500);
          assertEqual(asked, [], "update checks from a companion page");
          assert((await page.locator('[data-testid="update-notice"]').count()) === 0, "no notice in companion mode");
        });
      } finally {
        manifest.set(null);
      }
    },
  ],
];
