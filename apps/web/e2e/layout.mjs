// End-to-end checks that hold for every screen: each fits a phone's width with its controls in reach, the dark
// theme colours the fields, and each opens at its top. A new screen adds its tab (and sub-tabs) to PHONE_SCREENS.
import {
  api,
  assert,
  assertEqual,
  assertFitsWindow,
  openBrowser,
  phoneTab,
  screenshot,
  showScheme,
  startServer,
} from "./harness.mjs";

/** Each landed screen, with what shows that it has drawn and the sub-tabs to look at too. */
export const PHONE_SCREENS = [
  { tab: "dashboard", ready: '[data-testid="pet-profile-card"]' },
  { tab: "pets", ready: '[data-testid="pet-card"]' },
  { tab: "growth", ready: '[data-testid="weight-table"]', subtabs: ["alerts", "vault"] },
  { tab: "daily", ready: '[data-testid="daily-screen"]' },
  { tab: "care", ready: '[data-testid="care-screen"]', subtabs: ["inventory"] },
  { tab: "calendar", ready: '[data-testid="calendar-screen"]' },
  { tab: "diary", ready: '[data-testid="diary-screen"]' },
  { tab: "finance", ready: '[data-testid="finance-screen"]', subtabs: ["compare"] },
  { tab: "diet-wiki", ready: '[data-testid="diet-wiki-screen"]', subtabs: ["wiki"] },
  { tab: "calculators", ready: '[data-testid="calculators-screen"]', subtabs: ["transition", "energy"] },
  { tab: "settings", ready: '[data-testid="locale-select"]' },
];

const FIELD_DARK = { color: "rgb(241, 245, 249)", background: "rgb(14, 24, 41)", border: "rgb(43, 63, 94)" };

async function fieldColours(locator) {
  return locator.evaluate((el) => {
    const style = getComputedStyle(el);
    return { color: style.color, background: style.backgroundColor, border: style.borderTopColor };
  });
}

/** Scrolled to its end, the screen leaves none of its controls under the floating quick-log button. */
async function assertClearOfQuickLog(page, what) {
  const covered = await page.evaluate(() => {
    const main = document.querySelector("main");
    const button = document.querySelector('[data-testid="quick-log-button"]');
    if (!main || !button) return ["no quick-log button"];
    main.scrollTop = main.scrollHeight;
    const b = button.getBoundingClientRect();
    const out = [];
    for (const el of main.querySelectorAll("button, input, select, textarea, a[href]")) {
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) continue;
      if (r.left < b.right && r.right > b.left && r.top < b.bottom && r.bottom > b.top)
        out.push(el.getAttribute("aria-label") || el.textContent?.trim().slice(0, 20) || el.tagName);
    }
    return out;
  });
  assertEqual(covered, [], `${what}: controls under the quick-log button`);
}

/**
 * Buttons, fields and selects of the page that a screen reader would announce without a name. A placeholder
 * does not count: it is gone once something is typed.
 */
export async function unnamedControls(page) {
  return page.evaluate(() => {
    const text = (el) => (el?.textContent ?? "").replace(/\s+/g, " ").trim();
    const nameOf = (el) => {
      const labelled = el.getAttribute("aria-labelledby");
      if (labelled)
        return labelled
          .split(/\s+/)
          .map((id) => text(document.getElementById(id)))
          .join(" ")
          .trim();
      const aria = el.getAttribute("aria-label")?.trim();
      if (aria) return aria;
      const labels = [...(el.labels ?? [])].map(text).join(" ").trim();
      if (labels) return labels;
      if (el.tagName === "BUTTON" || el.getAttribute("role") === "button") {
        const own = text(el) || [...el.querySelectorAll("img[alt]")].map((i) => i.alt.trim()).join(" ");
        if (own) return own;
      }
      if (el.tagName === "INPUT" && ["button", "submit", "reset"].includes(el.type) && el.value) return el.value;
      return el.getAttribute("title")?.trim() ?? "";
    };
    const out = [];
    for (const el of document.querySelectorAll('button, [role="button"], input:not([type="hidden"]), select, textarea')) {
      if (el.getClientRects().length === 0 || el.closest("[inert]")) continue;
      if (!nameOf(el)) out.push(el.outerHTML.slice(0, 140));
    }
    return out;
  });
}

/** Scrolls the main area to its end and answers how far down that is. */
const scrollMainToEnd = (page) =>
  page.evaluate(() => {
    const main = document.querySelector("main");
    main.scrollTop = main.scrollHeight;
    return main.scrollTop;
  });

const mainOffset = (page) => page.evaluate(() => document.querySelector("main").scrollTop);

/**
 * The controls of the main area (outside a sideways scroller) that stand past its edges, and the pet-name
 * controls (a select showing the name, a button holding it) that do not carry the whole name on hover.
 */
const outOfMainOrUntitled = (page, name) =>
  page.evaluate((petName) => {
    const main = document.querySelector("main");
    const box = main.getBoundingClientRect();
    const inScroller = (el) => {
      for (let p = el.parentElement; p && p !== main; p = p.parentElement) {
        const x = getComputedStyle(p).overflowX;
        if (x === "auto" || x === "scroll") return true;
      }
      return false;
    };
    const out = [];
    for (const el of main.querySelectorAll("button, input, select, textarea, a[href]")) {
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0 || inScroller(el)) continue;
      const label = (el.getAttribute("aria-label") || el.textContent?.trim() || el.tagName).slice(0, 24);
      if (r.left < box.left - 1 || r.right > box.right + 1) out.push(`${label} at ${Math.round(r.left)}..${Math.round(r.right)}`);
      const shows = el.tagName === "SELECT" ? (el.selectedOptions[0]?.textContent ?? "") : (el.textContent ?? "");
      const titled = [el, ...el.querySelectorAll("[title]")].some((t) => (t.getAttribute("title") ?? "").includes(petName));
      if (shows.includes(petName) && !titled) out.push(`${el.getAttribute("data-testid") ?? label}: no whole name on hover`);
    }
    return out;
  }, name);

export const layoutTests = [
  ...[
    { width: 1280, height: 800 },
    { width: 390, height: 844 },
  ].map((viewport) => [
    `a pet's name of 201 unbroken letters is cut in every control that shows it, whole on hover, and pushes nothing past the main area at ${viewport.width} px`,
    async (server) => {
      const name = `長${"a".repeat(200)}`;
      const pet = await api(server, "POST", "/pets", { name, species: "cat" });
      assertEqual(pet.status, 201, "fixture pet");
      const browser = await openBrowser({ viewport });
      try {
        const problems = [];
        const { page } = browser;
        await page.goto(`${server.baseUrl}/?tab=dashboard&token=${server.token}`);
        await page.locator('[data-active-tab="dashboard"]').waitFor();
        // The long-named pet is the one shown, from the sidebar's picker or the phone's header.
        await page
          .locator(`select:has(option[value="${pet.body.id}"])`)
          .filter({ visible: true })
          .first()
          .selectOption(pet.body.id);
        for (const { tab, ready, subtabs = [] } of PHONE_SCREENS) {
          if (viewport.width < 768) await phoneTab(page, tab);
          else await page.locator(`aside [data-tab="${tab}"]`).click();
          await page.locator(`[data-active-tab="${tab}"]`).waitFor();
          await page.locator(ready).first().waitFor();
          // Screens that narrow to a pet show the long name in their filter.
          for (const filter of await page.locator('[data-testid="diary-filter-pet"], [data-testid="calendar-pet"]').all())
            await filter.selectOption(pet.body.id);
          for (const sub of [null, ...subtabs]) {
            if (sub) await page.locator(`[data-subtab="${sub}"]`).click();
            if (tab === "diet-wiki" && !sub) await page.getByRole("button", { name: /^單寵專屬視角/ }).click();
            const where = `${tab}${sub ? `/${sub}` : ""}`;
            problems.push(...(await outOfMainOrUntitled(page, name)).map((p) => `${where}: ${p}`));
          }
        }
        // The screens where the name sits in a control beside others, in both themes.
        for (const tab of ["diary", "calendar", "diet-wiki"]) {
          if (viewport.width < 768) await phoneTab(page, tab);
          else await page.locator(`aside [data-tab="${tab}"]`).click();
          await page.locator(`[data-active-tab="${tab}"]`).waitFor();
          for (const filter of await page.locator('[data-testid="diary-filter-pet"], [data-testid="calendar-pet"]').all())
            await filter.selectOption(pet.body.id);
          if (tab === "diet-wiki") {
            const single = page.getByRole("button", { name: /^單寵專屬視角/ });
            await single.click();
            await single.evaluate((el) => el.scrollIntoView({ block: "center" }));
          }
          for (const scheme of ["dark", "light"]) {
            await showScheme(page, scheme);
            problems.push(...(await outOfMainOrUntitled(page, name)).map((p) => `${tab} ${scheme}: ${p}`));
            await screenshot(page, `long-name-${tab}-${viewport.width}-${scheme}`);
          }
        }
        assertEqual(problems, [], "controls past the main area, or names cut with no whole name on hover");
      } finally {
        await browser.close();
        await api(server, "DELETE", `/pets/${pet.body.id}`);
      }
    },
  ]),
  [
    "every screen fits a phone's width, and fields are dark in the dark theme",
    async (server) => {
      // A pet whose texts are long: the cards must cut them, not grow past the window.
      const pet = await api(server, "POST", "/pets", {
        name: "名字很長很長很長很長很長很長的測試貓咪",
        species: "cat",
        breed: "非常非常非常非常長的品種名稱與花色描述",
        microchip_id: "900123456789012345678901234567890",
        birth_date: "2020-01-01",
        neutered: true,
      });
      assertEqual(pet.status, 201, "fixture pet");
      const weight = await api(server, "POST", `/pets/${pet.body.id}/weights`, { weight_kg: 4.2, recorded_at: "2025-01-01" });
      assertEqual(weight.status, 201, "fixture weight");
      // One expense puts the ledger's page buttons at the bottom right, where the quick-log button floats.
      const expense = await api(server, "POST", "/expenses", {
        expense_date: "2025-01-01",
        category: "litter",
        item_name: "豆腐砂",
        original_amount_minor: 39900,
      });
      assertEqual(expense.status, 201, "fixture expense");
      const browser = await openBrowser({ viewport: { width: 390, height: 844 }, colorScheme: "dark" });
      try {
        const { page } = browser;
        for (const { tab, ready, subtabs = [] } of PHONE_SCREENS) {
          await page.goto(`${server.baseUrl}/?tab=${tab}&token=${server.token}`);
          await page.locator(`[data-active-tab="${tab}"]`).waitFor();
          await page.locator(ready).first().waitFor();
          await assertFitsWindow(page, `screen ${tab}`);
          await assertClearOfQuickLog(page, `screen ${tab}`);
          assertEqual(await unnamedControls(page), [], `screen ${tab}: controls without a name`);
          await screenshot(page, `phone-${tab}-dark`);
          for (const sub of subtabs) {
            await page.locator(`[data-subtab="${sub}"]`).click();
            await assertFitsWindow(page, `screen ${tab}, sub-tab ${sub}`);
            await assertClearOfQuickLog(page, `screen ${tab}, sub-tab ${sub}`);
            assertEqual(await unnamedControls(page), [], `screen ${tab}, sub-tab ${sub}: controls without a name`);
            await screenshot(page, `phone-${tab}-${sub}-dark`);
          }
        }

        await page.goto(`${server.baseUrl}/?tab=growth&token=${server.token}`);
        const form = page.locator('[data-testid="weight-form"]');
        await form.waitFor();
        // No colour is read halfway through a transition.
        await showScheme(page, "dark");
        assertEqual(await fieldColours(form.locator('[data-testid="weight-input"]')), FIELD_DARK, "text input in the dark theme");
        assertEqual(await fieldColours(form.locator("select").first()), FIELD_DARK, "select in the dark theme");
      } finally {
        await browser.close();
        await api(server, "DELETE", `/pets/${pet.body.id}`);
        await api(server, "DELETE", `/expenses/${expense.body.id}`);
      }
    },
  ],
  [
    "a screen opened from the bottom bar, the more sheet or the sidebar starts at its top, whatever the one before",
    async () => {
      // A journal of its own: how long each screen is must not hang on what the tests before left.
      const server = await startServer();
      const browser = await openBrowser({ viewport: { width: 360, height: 740 } });
      try {
        const off = await api(server, "POST", "/backup/reminder-config", { reminder_days: 0, disclaimer_accepted: true });
        assertEqual(off.status, 200, "reminder switched off");
        const pet = await api(server, "POST", "/pets", { name: "捲動貓", species: "cat" });
        assertEqual(pet.status, 201, "fixture pet");
        const { page } = browser;
        const ready = Object.fromEntries(PHONE_SCREENS.map((s) => [s.tab, s.ready]));
        await page.goto(`${server.baseUrl}/?tab=care&token=${server.token}`);
        await page.locator(ready.care).waitFor();
        // Care (a long screen) to settings first, as the fault was found; then every screen in turn.
        const order = ["settings", ...PHONE_SCREENS.map((s) => s.tab).filter((tab) => tab !== "settings")];
        const opened = [];
        let from = "care";
        for (const tab of order) {
          const left = await scrollMainToEnd(page);
          if (from === "care") assert(left > 0, `the care screen scrolls at 360 px (offset ${left})`);
          await phoneTab(page, tab);
          await page.locator(ready[tab]).first().waitFor();
          opened.push([`${from} → ${tab}`, await mainOffset(page)]);
          from = tab;
        }
        assertEqual(
          opened,
          opened.map(([move]) => [move, 0]),
          "offset of each screen opened from a screen left at its end",
        );

        await page.setViewportSize({ width: 1280, height: 800 });
        const wide = [];
        for (const tab of ["settings", "care", "growth"]) {
          await scrollMainToEnd(page);
          await page.locator(`aside [data-tab="${tab}"]`).click();
          await page.locator(`[data-active-tab="${tab}"]`).waitFor();
          await page.locator(ready[tab]).first().waitFor();
          wide.push([tab, await mainOffset(page)]);
        }
        assertEqual(
          wide,
          wide.map(([tab]) => [tab, 0]),
          "offset of each screen opened from the sidebar",
        );
      } finally {
        await browser.close();
        await server.stop();
      }
    },
  ],
];
