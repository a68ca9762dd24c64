// End-to-end tests of the front end frame against a real tavvik-server serving the build (same origin).
import {
  actAsDesktop,
  assert,
  assertEqual,
  assertFitsWindow,
  openBrowser,
  runSuite,
  screenshot,
  waitForApi,
} from "./harness.mjs";
import { backupTests } from "./backup.mjs";
import { calendarDiaryTests } from "./calendar-diary.mjs";
import { careTests } from "./care.mjs";
import { dashboardTests } from "./dashboard.mjs";
import { financeTests } from "./finance.mjs";
import { lanCardTests } from "./lan-card.mjs";
import { dailyTests } from "./daily.mjs";
import { screenTests } from "./screens.mjs";
import { uiTests } from "./ui.mjs";
import { layoutTests } from "./layout.mjs";
import { a11yTests } from "./a11y.mjs";
import { contrastTests } from "./contrast.mjs";
import { startManifestStandIn } from "./manifest-stand-in.mjs";
import { overlayTests } from "./overlays.mjs";
import { reachTests } from "./reach.mjs";
import { focusTests } from "./focus.mjs";
import { calculatorsTests } from "./calculators.mjs";
import { dietWikiTests } from "./diet-wiki.mjs";
import { vaultTests } from "./vault.mjs";
import { growthMedicalTests } from "./growth-medical.mjs";
import { entryGuardTests } from "./entry-guards.mjs";
import { onePressTests } from "./one-press.mjs";

const LOCALE_TEXTS = {
  "zh-TW": { overview: "總覽", settingsNav: "設定與備份", title: "苔原筆記 — Fernwhist · 全物種健康日誌", prefs: "偏好設定" },
  "zh-CN": { overview: "总览", settingsNav: "设置与备份", title: "苔原筆記 — 宠物的健康日志", prefs: "偏好设置" },
  "en-US": {
    overview: "Overview",
    settingsNav: "Settings & Backup",
    title: "Fernwhist — Pet Health Journal",
    prefs: "Preferences",
  },
};

async function withBrowser(options, fn) {
  const browser = await openBrowser(options);
  try {
    return await fn(browser);
  } finally {
    await browser.close();
  }
}

const sidebarTab = (page, tab) => page.locator(`aside [data-tab="${tab}"]`);

async function waitForLocale(page, locale) {
  await page.locator(`[data-locale="${locale}"]`).waitFor();
  const expected = LOCALE_TEXTS[locale];
  await sidebarTab(page, "dashboard").filter({ hasText: expected.overview }).waitFor();
  assertEqual(await page.title(), expected.title, `document title in ${locale}`);
}

async function chooseLocale(page, locale) {
  const patch = waitForApi(page, { method: "PATCH", path: "/settings", body: { settings: { locale } } });
  await page.locator('[data-testid="locale-select"]').selectOption(locale);
  const response = await patch;
  assertEqual(response.status(), 200, `PATCH /api/v1/settings status for ${locale}`);
  assertEqual(JSON.parse(response.request().postData() ?? "null"), { settings: { locale } }, "PATCH body");
  await waitForLocale(page, locale);
}

async function setLocaleDirect(server, locale) {
  const res = await fetch(`${server.baseUrl}/api/v1/settings`, {
    method: "PATCH",
    headers: { Authorization: `Bearer ${server.token}`, "Content-Type": "application/json" },
    body: JSON.stringify({ settings: { locale } }),
  });
  assertEqual(res.status, 200, `PATCH /api/v1/settings {"locale":"${locale}"} status`);
}

/** Puts the server back to the default language after a test, without hiding that test's own failure. */
async function restoreLocale(server) {
  await setLocaleDirect(server, "zh-TW").catch(() => {});
}

// The server reads the manifest address on every update check; the stand-in answers 404 until a test sets one.
const manifest = await startManifestStandIn();
process.env.FERNWHIST_UPDATE_CHECK_URL = manifest.url;

const tests = [
  [
    "connects with the token from the address and keeps it across a reload",
    async (server) =>
      withBrowser({}, async ({ page }) => {
        const firstReply = waitForApi(page, { path: "/settings" });
        await page.goto(`${server.baseUrl}/?tab=settings&token=${server.token}`);
        const reply = await firstReply;
        assertEqual(reply.request().headers()["authorization"], `Bearer ${server.token}`, "bearer token of the first call");
        // The token rule answers 401 before any route, so any other status means the token was accepted.
        assert(reply.status() !== 401, "the server refused the page's token");

        await page.waitForFunction(() => !location.search.includes("token="));
        assertEqual(new URL(page.url()).search, "?tab=settings", "address after the token was taken");
        assertEqual(await page.evaluate(() => sessionStorage.getItem("fernwhist_lan_token")), server.token, "stored token");
        await page.getByRole("heading", { name: "設定與備份", level: 1 }).waitFor();

        const afterReload = waitForApi(page, { path: "/settings" });
        await page.reload();
        const again = await afterReload;
        assertEqual(again.request().headers()["authorization"], `Bearer ${server.token}`, "bearer token after a reload");
        assert(again.status() !== 401, "the server refused the stored token");

        const anonymous = await fetch(`${server.baseUrl}/api/v1/settings`);
        assertEqual(anonymous.status, 401, "the same call without the token");
      }),
  ],
  [
    "runs as the desktop when the host's bridge is present",
    async (server) =>
      withBrowser({}, async ({ page }) => {
        // The desktop host injects its bridge before the page loads; here a stand-in answers for it.
        await actAsDesktop(page, server);
        const firstReply = waitForApi(page, { path: "/settings" });
        await page.goto(`${server.baseUrl}/?tab=settings&token=not-the-session-token`);
        const reply = await firstReply;
        assertEqual(reply.request().headers()["authorization"], `Bearer ${server.token}`, "bearer token from the bridge");
        assert(reply.status() !== 401, "the server refused the bridge's token");
        assertEqual(await page.evaluate(() => window.__bridgeCalls), [["get_local_connection_info", {}]], "bridge calls");
        assertEqual(await page.evaluate(() => sessionStorage.getItem("fernwhist_lan_token")), null, "no companion token stored");
      }),
  ],
  [
    "a desktop window whose journal is open elsewhere says so and draws no journal, first-pet form or tour",
    async (server) => {
      const titles = {
        "en-US": "This journal is open in another window",
        "zh-TW": "這份日誌已在另一個視窗開啟",
        "zh-CN": "这份日志已在另一个窗口中打开",
      };
      const looks = [
        ["en-US", "light", { width: 1280, height: 800 }],
        ["en-US", "dark", { width: 1280, height: 800 }],
        ["en-US", "light", { width: 390, height: 844 }],
        ["en-US", "dark", { width: 390, height: 844 }],
        ["zh-TW", "light", { width: 1280, height: 800 }],
        ["zh-CN", "dark", { width: 390, height: 844 }],
      ];
      for (const [locale, scheme, viewport] of looks) {
        // A fresh window: its storage has never seen the tour.
        await withBrowser({ viewport, colorScheme: scheme, tourDone: false }, async ({ page }) => {
          const apiCalls = [];
          page.on("request", (r) => {
            if (new URL(r.url()).pathname.startsWith("/api/")) apiCalls.push(r.url());
          });
          await actAsDesktop(page, server, { startFailure: { reason: "data_folder_in_use", locale } });
          await page.goto(`${server.baseUrl}/`);
          const refusal = page.getByTestId("start-refused");
          await refusal.waitFor();
          assertEqual(await refusal.locator("h1").textContent(), titles[locale], `title in ${locale}`);
          assertEqual(await page.getByTestId("start-refused-folder").textContent(), "/journal", "the journal's folder");
          assertEqual(await page.evaluate(() => document.documentElement.classList.contains("dark")), scheme === "dark", "theme");
          assertEqual(await page.locator("[data-active-tab]").count(), 0, "no journal frame");
          assertEqual(await page.getByTestId("onboarding-tour").count(), 0, "no tour");
          assert(!(await page.locator("body").textContent()).includes("尚未建立任何寵物檔案"), "no first-pet form");
          assertEqual(apiCalls, [], "API calls of a window without a journal");
          await assertFitsWindow(page, `the refusal at ${viewport.width} px`);
          await screenshot(page, `start-refused-${locale}-${viewport.width}-${scheme}`);
        });
      }
    },
  ],
  [
    "a desktop window whose host has not answered yet says it is connecting, then draws what the answer says",
    async (server) => {
      const answers = [
        [{ reason: "data_folder_in_use", locale: "en-US" }, "start-refused"],
        [undefined, "journal"],
      ];
      for (const [startFailure, drawn] of answers) {
        // A fresh window: its storage has never seen the tour.
        await withBrowser({ tourDone: false }, async ({ page }) => {
          const apiCalls = [];
          page.on("request", (r) => {
            if (new URL(r.url()).pathname.startsWith("/api/")) apiCalls.push(r.url());
          });
          await actAsDesktop(page, server, { startFailure, heldAnswer: true });
          await page.goto(`${server.baseUrl}/`);
          // Never a blank window, and nothing of a journal before the host has said whether it has one.
          await page.getByTestId("link-check").waitFor();
          assertEqual(await page.evaluate(() => typeof window.__answerConnection), "function", "the bridge has not answered");
          assertEqual(await page.locator("[data-active-tab]").count(), 0, "no journal frame before the answer");
          assertEqual(await page.getByTestId("onboarding-tour").count(), 0, "no tour before the answer");
          assertEqual(apiCalls, [], "API calls before the answer");
          if (drawn === "journal") await screenshot(page, "desktop-host-not-answered");
          const settings = drawn === "journal" ? waitForApi(page, { path: "/settings" }) : null;
          await page.evaluate(() => window.__answerConnection());
          if (drawn === "start-refused") {
            await page.getByTestId("start-refused").waitFor();
            assertEqual(await page.locator("[data-active-tab]").count(), 0, "no journal frame");
            assertEqual(await page.getByTestId("onboarding-tour").count(), 0, "no tour");
            assertEqual(apiCalls, [], "API calls of a window without a journal");
          } else {
            assert((await settings).status() !== 401, "the server refused the bridge's token");
            await page.locator("[data-active-tab]").waitFor();
          }
        });
      }
    },
  ],
  [
    "opens the tab named in the address and falls back to the overview",
    async (server) =>
      withBrowser({}, async ({ page }) => {
        await page.goto(`${server.baseUrl}/?tab=settings&token=${server.token}`);
        await page.locator('[data-active-tab="settings"]').waitFor();
        assertEqual(await sidebarTab(page, "settings").getAttribute("aria-current"), "page", "settings highlighted");
        await page.getByRole("heading", { name: "偏好設定" }).waitFor();
        await screenshot(page, "tab-settings-zh-TW-light");

        await page.goto(`${server.baseUrl}/?tab=no-such-tab`);
        await page.locator('[data-active-tab="dashboard"]').waitFor();
        await page.getByRole("heading", { name: "歡迎使用 苔原筆記 Fernwhist" }).waitFor();
        assertEqual(await sidebarTab(page, "dashboard").getAttribute("aria-current"), "page", "overview highlighted");
        await screenshot(page, "tab-fallback-dashboard");

        await sidebarTab(page, "settings").click();
        await page.locator('[data-active-tab="settings"]').waitFor();
        assertEqual(new URL(page.url()).search, "?tab=no-such-tab", "navigation leaves the address alone");
      }),
  ],
  [
    "switches the theme, keeps it across a reload and follows the system when asked",
    async (server) =>
      withBrowser({ colorScheme: "light" }, async ({ page }) => {
        const isDark = () => page.evaluate(() => document.documentElement.classList.contains("dark"));
        await page.goto(`${server.baseUrl}/?token=${server.token}`);
        await page.locator('[data-active-tab="dashboard"]').waitFor();
        assertEqual(await isDark(), false, "dark before the toggle");

        const toggle = page.locator('aside [data-testid="theme-toggle"]');
        assertEqual(await toggle.getAttribute("title"), "切換為深色模式", "toggle title while light");
        await toggle.click();
        assertEqual(await isDark(), true, "dark after the toggle");
        assertEqual(await page.evaluate(() => document.documentElement.dataset.theme), "dark", "theme attribute");
        assertEqual(await page.evaluate(() => localStorage.getItem("fernwhist_theme")), "dark", "stored preference");

        await page.reload();
        await page.locator('[data-active-tab="dashboard"]').waitFor();
        assertEqual(await isDark(), true, "dark after a reload");
        assertEqual(await toggle.getAttribute("title"), "切換為淺色模式", "toggle title while dark");
        const canvas = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
        assertEqual(canvas, "rgb(11, 18, 32)", "dark canvas colour");
        await screenshot(page, "dashboard-zh-TW-dark");

        await sidebarTab(page, "settings").click();
        await page.locator('[data-theme-choice="system"]').click();
        assertEqual(await isDark(), false, "system preference on a light platform");
        await page.emulateMedia({ colorScheme: "dark" });
        await page.waitForFunction(() => document.documentElement.classList.contains("dark"));
        assertEqual(await page.evaluate(() => localStorage.getItem("fernwhist_theme")), "system", "stored preference");
      }),
  ],
  [
    "switches the language through the settings and keeps it on the server",
    async (server) =>
      withBrowser({}, async ({ page }) => {
        try {
          await page.goto(`${server.baseUrl}/?tab=settings&token=${server.token}`);
          await waitForLocale(page, "zh-TW");

          await chooseLocale(page, "en-US");
          await sidebarTab(page, "settings").filter({ hasText: LOCALE_TEXTS["en-US"].settingsNav }).waitFor();
          await page.getByRole("heading", { name: "Preferences" }).waitFor();
          await page.getByText("介面外觀（深色模式）").waitFor();
          await screenshot(page, "settings-en-US-light");

          await page.reload();
          await waitForLocale(page, "en-US");

          await chooseLocale(page, "zh-CN");
          await page.getByRole("heading", { name: LOCALE_TEXTS["zh-CN"].prefs }).waitFor();
          await screenshot(page, "settings-zh-CN-light");

          await chooseLocale(page, "zh-TW");
        } finally {
          await restoreLocale(server);
        }
      }),
  ],
  [
    "lays out the narrow window with the bottom bar and the more sheet",
    async (server) =>
      withBrowser({ viewport: { width: 390, height: 844 } }, async ({ page }) => {
        await page.goto(`${server.baseUrl}/?token=${server.token}`);
        await page.locator('[data-active-tab="dashboard"]').waitFor();
        assert(!(await page.locator("aside").isVisible()), "the sidebar is hidden under 768 pixels");
        const bar = page.locator('nav[aria-label="bottom"]');
        await bar.getByText("總覽").waitFor();
        await screenshot(page, "mobile-dashboard-zh-TW-light");

        await bar.getByText("更多").click();
        const sheet = page.locator('[data-testid="more-sheet"]');
        await sheet.waitFor();
        await screenshot(page, "mobile-more-sheet-zh-TW-light");
        await sheet.locator('[data-tab="settings"]').click();
        await page.locator('[data-active-tab="settings"]').waitFor();
        assert(!(await sheet.isVisible()), "choosing a tile closes the sheet");

        await bar.getByText("更多").click();
        await sheet.click({ position: { x: 20, y: 20 } });
        await sheet.waitFor({ state: "detached" });
      }),
  ],
  // The screens fill the journal; the screenshots below then show it in every language.
  ...screenTests,
  ...financeTests,
  ...uiTests,
  ...layoutTests,
  ...a11yTests,
  ...contrastTests,
  ...careTests,
  ...onePressTests,
  ...overlayTests(manifest),
  ...reachTests(manifest),
  ...focusTests(manifest),
  ...dashboardTests,
  ...vaultTests,
  ...dietWikiTests,
  ...calculatorsTests,
  ...backupTests,
  ...calendarDiaryTests,
  ...lanCardTests,
  ...dailyTests,
  ...growthMedicalTests,
  // One test per language: six browsers in one test outgrow the runner's time limit on a busy machine.
  ...["zh-TW", "zh-CN", "en-US"].map((locale) => [
    `looks finished in ${locale}, light and dark`,
    async (server) => {
      try {
        await setLocaleDirect(server, locale);
        for (const scheme of ["light", "dark"]) {
          await withBrowser({ colorScheme: scheme }, async ({ page }) => {
            await page.goto(`${server.baseUrl}/?tab=settings&token=${server.token}`);
            await waitForLocale(page, locale);
            await page.waitForFunction((dark) => document.documentElement.classList.contains("dark") === dark, scheme === "dark");
            await screenshot(page, `settings-${locale}-${scheme}`);
            await sidebarTab(page, "dashboard").click();
            await screenshot(page, `dashboard-${locale}-${scheme}`);
            await sidebarTab(page, "pets").click();
            await page.locator('[data-testid="pet-card"]').first().waitFor();
            await screenshot(page, `pets-${locale}-${scheme}`);
            await sidebarTab(page, "growth").click();
            await page.locator('[data-testid="weight-table"]').waitFor();
            await screenshot(page, `growth-${locale}-${scheme}`);
            await sidebarTab(page, "dashboard").click();
            await page.setViewportSize({ width: 390, height: 844 });
            await screenshot(page, `mobile-dashboard-${locale}-${scheme}`);
            await page.locator('nav[aria-label="bottom"]').getByText("醫療").click();
            await page.locator('[data-testid="weight-table"]').waitFor();
            await screenshot(page, `mobile-growth-${locale}-${scheme}`);
          });
        }
      } finally {
        await restoreLocale(server);
      }
    },
  ]),
  // Last: these give the journal's first pet a weighing, which the pictures above would show.
  ...entryGuardTests,
];

process.exitCode = await runSuite(tests);
await manifest.close();
