// End-to-end tests of where the keyboard focus stands: a Tab walk of every screen never stops on a control
// that what floats over the screens (the update notice, the tour's card, the phone's bottom bar and quick-log
// button) hides whole, and the undo toast does not cover the notice; a control that goes away with the focus
// (a button of the tour, of the notice, of the undo toast, a deleted pet's card) hands it to the screen's
// heading, in view and ringed, not to the page body; a row's control that goes away with its row (or is replaced
// in it) hands it to the next row's same control, else to the list's heading; a write button keeps it while its request runs, and takes
// no second press meanwhile.
import { actAsDesktop, api, assertEqual, isApiCall, phoneTab, screenshot, showScheme, waitForApi, withPage } from "./harness.mjs";
import { localDateIn } from "./journal.mjs";
import { PHONE_SCREENS } from "./layout.mjs";
import { holdFiveSecondTimers, withJournal } from "./reach.mjs";

const WIDE = { width: 1280, height: 800 };
const PHONE = { width: 390, height: 844 };

/** What floats over the screens, each by a selector of what it draws. */
const LAYERS = {
  notice: '[data-testid="update-notice"]',
  tour: '[data-testid="onboarding-tour"] [role="dialog"]',
  "bottom bar": 'nav[aria-label="bottom"]',
  "quick-log button": '[data-testid="quick-log-button"]',
  toast: '[data-testid="undo-toast"]',
};

// A release as long as a real one's, so that the card is as tall as it gets.
const RELEASE = {
  latest_version: "9.7.0",
  published_at: "2026-12-01",
  release_notes: "修正體重表\n帳目分頁更順\n新增血檢指標",
  download_url: "https://example.com/download",
};

/** A pet with enough on every screen that each runs past the window's bottom, where the layers float. */
async function seedLongJournal(server, id) {
  const calls = [
    ...[-60, -45, -30, -21, -14, -7, -3, -1].map((days, i) =>
      api(server, "POST", `/pets/${id}/weights`, { weight_kg: 4 + i * 0.05, recorded_at: localDateIn(days) }),
    ),
    ...["vaccine", "deworming", "checkup"].map((record_type, i) =>
      api(server, "POST", `/pets/${id}/health-records`, {
        record_type,
        title: `焦點紀錄 ${i + 1}`,
        recorded_at: localDateIn(-10 - i),
      }),
    ),
    ...["CREA", "BUN", "ALT"].map((metric_code, i) =>
      api(server, "POST", `/pets/${id}/lab-results`, {
        recorded_at: localDateIn(-12),
        metric_code,
        metric_name: metric_code,
        value: 1 + i,
        unit: "mg/dL",
        ref_low: 0.5,
        ref_high: 5,
      }),
    ),
    ...[150, 160, 170].map((water_ml) =>
      api(server, "POST", `/pets/${id}/intakes`, {
        recorded_date: localDateIn(0),
        intake_type: "water",
        item_name: "飲水",
        water_ml,
      }),
    ),
    ...[38.4, 38.6].map((numeric_value, i) =>
      api(server, "POST", `/pets/${id}/symptoms`, {
        recorded_date: localDateIn(-i),
        log_kind: "temperature",
        title: "體溫",
        numeric_value,
      }),
    ),
    // Six tasks due today, as the fault was found: the later ones' buttons fall under the notice.
    ...[1, 2, 3, 4, 5, 6].map((n) =>
      api(server, "POST", "/schedules", {
        pet_id: id,
        title: `焦點任務 ${n}`,
        category: "other",
        interval_days: 7,
        next_due_date: localDateIn(0),
      }),
    ),
    ...["滴劑", "濾芯", "貓砂"].map((name) =>
      api(server, "POST", "/inventory", { name, category: "other", quantity: 3, unit: "個", low_stock_threshold: 1 }),
    ),
    ...[0, -1, -2, -3].map((days) =>
      api(server, "POST", "/diary", { pet_id: id, entry_date: localDateIn(days), caption: "曬太陽", photo_urls: [] }),
    ),
    ...[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12].map((n) =>
      api(server, "POST", "/expenses", {
        pet_id: id,
        expense_date: localDateIn(-n),
        category: "dry_food",
        item_name: `焦點飼料 ${n}`,
        original_amount_minor: 1000 * n,
      }),
    ),
    ...[1, 2, 3].map((n) =>
      api(server, "POST", "/foods", {
        species: "cat",
        brand: "苔原",
        product_name: `焦點主食罐 ${n}`,
        food_type: "wet_main",
        moisture_pct: 78,
        protein_pct: 11,
      }),
    ),
  ];
  const replies = await Promise.all(calls);
  assertEqual(
    replies.map((r) => r.status),
    replies.map(() => 201),
    "fixture records",
  );
}

/**
 * Where the focused element stands: `left` when the focus has left the page, else its name and, when nothing
 * of it shows, why ("out of sight", or the layers that cover it whole). Its rectangle is cut to the window and
 * to every ancestor that clips, then sampled on a grid; a point shows it unless what is drawn on top there
 * belongs to a layer. A layer never covers its own controls.
 */
function focusState(page) {
  return page.evaluate((layers) => {
    const el = document.activeElement;
    if (el === null || el === document.body) return { left: true };
    const label = el.getAttribute("aria-label") || el.labels?.[0]?.textContent || el.textContent || "";
    const name = `${el.tagName.toLowerCase()} "${label.replace(/\s+/g, " ").trim().slice(0, 24)}"`;
    const r = el.getBoundingClientRect();
    let box = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    const cut = (c) => {
      box = {
        left: Math.max(box.left, c.left),
        top: Math.max(box.top, c.top),
        right: Math.min(box.right, c.right),
        bottom: Math.min(box.bottom, c.bottom),
      };
    };
    cut({ left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight });
    for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) {
      const style = getComputedStyle(p);
      if (style.overflowX !== "visible" || style.overflowY !== "visible") cut(p.getBoundingClientRect());
    }
    if (box.right - box.left < 1 || box.bottom - box.top < 1) return { name, hidden: "out of sight" };
    const over = Object.entries(layers).flatMap(([layer, selector]) =>
      [...document.querySelectorAll(selector)].filter((l) => !l.contains(el)).map((l) => [layer, l]),
    );
    const steps = [0, 0.25, 0.5, 0.75, 1];
    const covering = new Set();
    for (const fx of steps) {
      for (const fy of steps) {
        const x = Math.min(box.left + (box.right - box.left) * fx, box.right - 0.5);
        const y = Math.min(box.top + (box.bottom - box.top) * fy, box.bottom - 0.5);
        const top = document.elementFromPoint(x, y);
        const on = over.filter(([, l]) => l.contains(top));
        if (on.length === 0) return { name, hidden: null };
        on.forEach(([layer]) => covering.add(layer));
      }
    }
    return { name, hidden: `under ${[...covering].join(" and ")}` };
  }, LAYERS);
}

/**
 * Tabs from the screen's heading through the rest of the page (the screen's controls, then what floats after
 * them) until the focus leaves the page, and lists each stop that shows nothing of the focused control.
 */
async function hiddenStopsOfScreen(page, tab) {
  await page.evaluate(() => {
    const heading = document.querySelector("main h1");
    heading.setAttribute("tabindex", "-1");
    heading.focus();
  });
  const hidden = [];
  for (let stop = 1; stop <= 200; stop += 1) {
    await page.keyboard.press("Tab");
    const { left, name, hidden: why } = await focusState(page);
    if (left) return hidden;
    if (why) hidden.push(`${tab} stop ${stop}: ${name} ${why}`);
  }
  hidden.push(`${tab}: the focus did not leave the page within 200 stops`);
  return hidden;
}

/**
 * Where the update notice, the undo toast and (on a phone) the quick-log button cover each other: each pair of
 * them whose rectangles meet, and each of their buttons whose centre hits something other than itself.
 */
function floatersMeet(page) {
  return page.evaluate(() => {
    const shown = Object.entries({
      notice: '[data-testid="update-notice"]',
      toast: '[data-testid="undo-toast"]',
      "quick-log button": '[data-testid="quick-log-button"]',
    })
      .map(([name, selector]) => [name, document.querySelector(selector)])
      .filter(([, el]) => el && el.getBoundingClientRect().width > 0);
    const met = [];
    shown.forEach(([a, one], i) =>
      shown.slice(i + 1).forEach(([b, other]) => {
        const r = one.getBoundingClientRect();
        const s = other.getBoundingClientRect();
        if (r.left < s.right && s.left < r.right && r.top < s.bottom && s.top < r.bottom) met.push(`${a} meets ${b}`);
      }),
    );
    for (const [name, el] of shown) {
      for (const button of el.matches("button") ? [el] : el.querySelectorAll("button")) {
        const r = button.getBoundingClientRect();
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        if (!button.contains(hit)) {
          const label = button.getAttribute("aria-label") || button.textContent.trim();
          met.push(`${name}'s ${label} under ${hit?.closest("[data-testid]")?.getAttribute("data-testid") ?? hit?.tagName}`);
        }
      }
    }
    return met;
  });
}

/** Presses Tab until the focus is on the named control, which must show. */
async function tabTo(page, name) {
  for (let i = 0; i < 10; i += 1) {
    await page.keyboard.press("Tab");
    const state = await focusState(page);
    if (state.name === name) {
      assertEqual(state.hidden, null, `${name}: what hides it`);
      return;
    }
  }
  throw new Error(`Tab did not reach ${name}`);
}

/** Screenshots of the page as it stands, light and dark. */
async function pictures(page, name) {
  for (const scheme of ["light", "dark"]) {
    await showScheme(page, scheme);
    await screenshot(page, `${name}-${scheme}`);
  }
  await showScheme(page, "light");
}

/** Opens a screen the way a user would, and waits until its lists have answered. */
async function openScreen(page, { tab, ready }, phone) {
  if (phone) await phoneTab(page, tab);
  else {
    await page.locator(`aside [data-tab="${tab}"]`).click();
    await page.locator(`[data-active-tab="${tab}"]`).waitFor();
  }
  await page.locator(ready).first().waitFor();
  await page.waitForFunction(() => document.querySelector('main [aria-busy="true"]') === null);
}

/** Restarts the tour and moves it to its last step, the settings screen. */
async function tourAtSettings(page) {
  await page.getByRole("button", { name: "重新開始新手教學" }).filter({ visible: true }).click();
  const tour = page.getByRole("dialog", { name: "新手教學導覽" });
  await tour.getByRole("button", { name: "前往第 5 步：設定與備份" }).click();
  await tour.getByRole("button", { name: "開始使用" }).waitFor();
  await page.locator('[data-active-tab="settings"]').waitFor();
  await page.locator('[data-testid="locale-select"]').waitFor();
  return tour;
}

const walkTest = (manifest, viewport, withNotice) => [
  `a Tab walk of every screen at ${viewport.width}×${viewport.height}${withNotice ? " with the update notice open" : ""}, and of the settings under the tour's card, shows each focused control; the undo toast stands clear of the notice`,
  async () => {
    try {
      manifest.set(withNotice ? RELEASE : null);
      await withJournal({}, async (server, [id]) => {
        await seedLongJournal(server, id);
        const phone = viewport.width < 768;
        await withPage({ viewport }, async (page) => {
          await holdFiveSecondTimers(page);
          await actAsDesktop(page, server);
          await page.goto(`${server.baseUrl}/?tab=dashboard`);
          if (withNotice) await page.getByTestId("update-notice").getByText(`發現新版本 v${RELEASE.latest_version}`).waitFor();
          const hidden = [];
          for (const screen of PHONE_SCREENS) {
            await openScreen(page, screen, phone);
            hidden.push(...(await hiddenStopsOfScreen(page, screen.tab)));
          }
          const tour = await tourAtSettings(page);
          hidden.push(...(await hiddenStopsOfScreen(page, "settings under the tour")));
          assertEqual(hidden, [], `focused controls hidden at ${viewport.width} px`);

          // Two walks the fault was found on, pictured: a control the focus reaches where the tour's card and the
          // notice float, scrolled clear of them with its ring.
          await page.evaluate(() => (document.querySelector("main").scrollTop = 0));
          await page.locator('[data-testid="locale-select"]').focus();
          await tabTo(page, 'button "開啟手機掃碼連線"');
          await pictures(page, `focus-clear-of-tour-${viewport.width}`);
          await page.keyboard.press("Escape");
          await tour.waitFor({ state: "detached" });

          if (!withNotice) manifest.set(RELEASE);
          await page.goto(`${server.baseUrl}/?tab=care`);
          await page.getByTestId("update-notice").getByText(`發現新版本 v${RELEASE.latest_version}`).waitFor();
          await page.getByTestId("schedule-card").nth(5).waitFor();
          await page.getByRole("button", { name: "新增排程" }).focus();
          for (let i = 0; i < 6; i += 1) await page.keyboard.press("Tab");
          const reached = await focusState(page);
          assertEqual([reached.name, reached.hidden], ['button "刪除"', null], "six Tabs after 新增排程");
          await pictures(page, `focus-clear-of-notice-${viewport.width}`);

          // A check-in's undo toast comes while the notice shows: the two stand apart, each button in reach.
          const checkIn = waitForApi(page, { method: "POST", path: /^\/api\/v1\/schedules\/[^/]+\/complete$/ });
          await page.getByTestId("schedule-card").first().getByRole("button", { name: "完成打卡" }).click();
          assertEqual((await checkIn).status(), 200, "check-in");
          await page.getByTestId("undo-toast").waitFor();
          assertEqual(await floatersMeet(page), [], `floating cards over each other at ${viewport.width} px`);
          await pictures(page, `toast-above-notice-${viewport.width}`);
        });
      });
    } finally {
      manifest.set(null);
    }
  },
];

/** Scrolls the main area to its end, so that a heading the focus goes to has to be brought into view. */
const scrollMainToEnd = (page) =>
  page.evaluate(() => {
    const main = document.querySelector("main");
    main.scrollTop = main.scrollHeight;
  });

/**
 * Where the focus stands after a step: the tab shown, "heading" when on the screen's heading or else the
 * focused element's name, whether its keyboard ring shows, and why nothing of it shows (null: it shows).
 */
async function focusAfter(page) {
  const { left, name, hidden } = await focusState(page);
  const where = await page.evaluate(() => {
    const el = document.activeElement;
    return {
      tab: document.querySelector("[data-active-tab]").getAttribute("data-active-tab"),
      heading: el === document.querySelector("main h1"),
      // Controls draw their ring as an outline, fields as a shadow.
      ring:
        el.matches(":focus-visible") &&
        (getComputedStyle(el).outlineStyle !== "none" || getComputedStyle(el).boxShadow !== "none"),
    };
  });
  return [where.tab, left ? "the page body" : where.heading ? "heading" : name, where.ring, left ? null : hidden];
}

/** Focuses a control and presses Enter on it, as a keyboard user would. */
async function enterOn(control) {
  await control.focus();
  await control.press("Enter");
}

const tourCard = (page) => page.getByRole("dialog", { name: "新手教學導覽" });

/** Opens the tour again from its "?" button and moves it to a step by its dot. */
async function restartTourAt(page, step, label) {
  await page.getByRole("button", { name: "重新開始新手教學" }).filter({ visible: true }).click();
  if (step > 1)
    await tourCard(page)
      .getByRole("button", { name: `前往第 ${step} 步：${label}` })
      .click();
  await tourCard(page).getByText(`新手教學 ${step} / 5`).waitFor();
}

/** Loads the desktop page on the care screen with the update notice showing, scrolled to the screen's end. */
async function careWithNotice(page, server) {
  await page.goto(`${server.baseUrl}/?tab=care`);
  await page.getByTestId("update-notice").getByText(`發現新版本 v${RELEASE.latest_version}`).waitFor();
  await page.getByTestId("schedule-card").nth(5).waitFor();
  await scrollMainToEnd(page);
  return page.getByTestId("update-notice");
}

// [what the keyboard user does, the step, where the focus should be after it]. The wide page runs on the
// desktop with an update on offer and a first run's tour; each step starts where the one before left.
const WIDE_STEPS = [
  [
    "上一步 on the tour's step 2, which leaves with it",
    async (page) => {
      await tourCard(page).getByRole("button", { name: "下一步" }).click();
      await enterOn(tourCard(page).getByRole("button", { name: "上一步" }));
      await tourCard(page).getByText("新手教學 1 / 5").waitFor();
    },
    ["dashboard", 'button "下一步"', true, null],
  ],
  [
    "the tour's × on step 4, with the growth screen scrolled to its end",
    async (page) => {
      await tourCard(page).getByRole("button", { name: "前往第 4 步：成長與醫療" }).click();
      await page.locator('[data-testid="weight-table"]').waitFor();
      await scrollMainToEnd(page);
      await enterOn(tourCard(page).getByRole("button", { name: "關閉新手教學" }));
      await tourCard(page).waitFor({ state: "detached" });
    },
    ["growth", "heading", true, null],
  ],
  [
    "the tour's 跳過教學 on step 3, with the daily screen scrolled to its end",
    async (page) => {
      await restartTourAt(page, 3, "飲食與飲水");
      await page.locator('[data-testid="daily-screen"]').waitFor();
      await scrollMainToEnd(page);
      await enterOn(tourCard(page).getByRole("button", { name: "跳過教學", exact: true }));
      await tourCard(page).waitFor({ state: "detached" });
    },
    ["daily", "heading", true, null],
  ],
  [
    "the tour's 開始使用 on step 5",
    async (page) => {
      await restartTourAt(page, 5, "設定與備份");
      await enterOn(tourCard(page).getByRole("button", { name: "開始使用" }));
      await tourCard(page).waitFor({ state: "detached" });
    },
    ["dashboard", "heading", true, null],
  ],
  ...["稍後", "稍後提醒", "前往下載", "略過此版本"].map((button) => [
    `the update notice's ${button}, with the care screen scrolled to its end`,
    async (page, server) => {
      const notice = await careWithNotice(page, server);
      await enterOn(notice.getByRole("button", { name: button, exact: true }));
      await notice.waitFor({ state: "detached" });
    },
    ["care", "heading", true, null],
  ]),
];

/**
 * Holds the API calls that match `call` (as waitForApi reads it) until `release()`, so that a step can act
 * while its request runs; `sent` is the first of them, once the page has sent it.
 */
async function holdApi(page, call) {
  let release;
  const held = new Promise((done) => (release = done));
  const handler = async (route) => {
    if (isApiCall(route.request(), call)) await held;
    await route.fallback();
  };
  const sent = page.waitForRequest((r) => isApiCall(r, call));
  await page.route("**/api/v1/**", handler);
  return {
    sent,
    release: async () => {
      release();
      await page.unroute("**/api/v1/**", handler);
    },
  };
}

/** Counts the forms submitted on the page from now on (its own count, read by `submits`). */
const countSubmits = (page) =>
  page.evaluate(() => {
    if (window.__submits === undefined) document.addEventListener("submit", () => (window.__submits += 1), true);
    window.__submits = 0;
  });
const submits = (page) => page.evaluate(() => window.__submits);

/**
 * Saves a weight from the growth screen's form by pressing `key` on `control` (the weight field or the form's
 * button), then tries again while the save runs: from the field, Enter with another weight, which the hooks
 * would not take for the same request; from the button, the same key on it. Only the first submits.
 */
async function saveWeightTwice(page, control, key, weight) {
  const form = page.getByTestId("weight-form");
  const field = form.getByTestId("weight-input");
  const target = control === "field" ? field : form.getByRole("button", { name: "記錄" });
  await field.fill(weight);
  await countSubmits(page);
  const hold = await holdApi(page, { method: "POST", path: /^\/api\/v1\/pets\/[^/]+\/weights$/ });
  await target.focus();
  await target.press(key);
  const saved = (await hold.sent).response();
  // A failure below closes the page; that is no second failure.
  saved.catch(() => {});
  if (control === "button") {
    // Busy, the button keeps the focus, its ring and the disabled look.
    await page.waitForFunction((el) => el.getAttribute("aria-disabled") === "true" || el.disabled, await target.elementHandle());
    assertEqual(await focusAfter(page), ["growth", 'button "記錄"', true, null], `${key} on 記錄: the focus while it saves`);
    if (key === "Enter") await pictures(page, "focus-busy-button-360");
  }
  if (control === "field") await field.fill(`${weight}1`);
  await target.press(key);
  assertEqual(await submits(page), 1, `forms submitted by ${key} on the ${control} while its save runs`);
  await hold.release();
  assertEqual((await saved).status(), 201, "weight saved");
  // The form empties its weight once the save is done.
  await page.waitForFunction(() => document.querySelector('[data-testid="weight-input"]').value === "");
}

// The same on a phone's width, in a browser with the token: a write button that waits for its request, a form
// submitted from its field, the undo toast, and a pet deleted from the end of a list that runs past the window.
const PHONE_STEPS = [
  [
    "Enter on 完成打卡 of the care screen's last task, which waits for its check-in",
    async (page, server) => {
      await page.goto(`${server.baseUrl}/?tab=care&token=${server.token}`);
      const last = page.getByTestId("schedule-card").nth(5);
      const checkIn = waitForApi(page, { method: "POST", path: /^\/api\/v1\/schedules\/[^/]+\/complete$/ });
      await enterOn(last.getByRole("button", { name: "完成打卡" }));
      assertEqual((await checkIn).status(), 200, "check-in");
      await page.getByTestId("undo-toast").waitFor();
    },
    ["care", 'button "完成打卡"', true, null],
  ],
  [
    "the undo toast's 一鍵撤銷 after that check-in",
    async (page) => {
      const toast = page.getByTestId("undo-toast");
      const undo = waitForApi(page, { method: "POST", path: /^\/api\/v1\/care-logs\/[^/]+\/undo$/ });
      await enterOn(toast.getByRole("button", { name: "一鍵撤銷" }));
      assertEqual((await undo).status(), 200, "undo");
      await toast.waitFor({ state: "detached" });
    },
    ["care", "heading", true, null],
  ],
  [
    "Enter in the growth screen's weight field, which submits its form",
    async (page, server) => {
      await page.goto(`${server.baseUrl}/?tab=growth&token=${server.token}`);
      await saveWeightTwice(page, "field", "Enter", "4.5");
    },
    ["growth", 'input "體重 (kg) *"', true, null],
  ],
  ...[
    ["Enter", "4.6"],
    ["Space", "4.7"],
  ].map(([key, weight]) => [
    `${key} on the weight form's 記錄, which waits for its save`,
    (page) => saveWeightTwice(page, "button", key, weight),
    ["growth", 'button "記錄"', true, null],
  ]),
  [
    "確定刪除 for the last pet of a list scrolled to its end",
    async (page, server) => {
      await page.goto(`${server.baseUrl}/?tab=pets&token=${server.token}`);
      const last = page.getByTestId("pet-card").last();
      await page.getByTestId("pet-card").nth(4).waitFor();
      await scrollMainToEnd(page);
      await enterOn(last.getByRole("button", { name: "刪除" }));
      const dialog = page.getByTestId("delete-pet-dialog");
      const removed = waitForApi(page, { method: "DELETE", path: /^\/api\/v1\/pets\/[^/]+$/ });
      await enterOn(dialog.getByRole("button", { name: "確定刪除" }));
      assertEqual((await removed).status(), 204, "pet deletion");
      await dialog.waitFor({ state: "detached" });
      // The dialog hands the focus on in its closing's effects, which may run after it is gone from the page.
      await page.waitForFunction(() => document.querySelector("main").contains(document.activeElement));
    },
    ["pets", "heading", true, null],
  ],
];

const bodyFocusTest = (manifest) => [
  "the focus goes to the screen's heading, in view and ringed, when the control that had it leaves with the tour, the update notice, the undo toast or a deleted pet",
  async () => {
    try {
      manifest.set(RELEASE);
      await withJournal({ pets: 5 }, async (server, [id]) => {
        await seedLongJournal(server, id);
        const found = [];
        await withPage({ viewport: WIDE, tourDone: false }, async (page) => {
          await holdFiveSecondTimers(page);
          await actAsDesktop(page, server);
          await page.goto(`${server.baseUrl}/?tab=dashboard`);
          await tourCard(page).getByText("新手教學 1 / 5").waitFor();
          for (const [what, act, expected] of WIDE_STEPS) {
            await act(page, server);
            found.push([what, await focusAfter(page), expected]);
          }
        });
        await withPage({ viewport: { width: 360, height: 740 } }, async (page) => {
          await holdFiveSecondTimers(page);
          for (const [what, act, expected] of PHONE_STEPS) {
            await act(page, server);
            found.push([what, await focusAfter(page), expected]);
            if (what.startsWith("確定刪除")) await pictures(page, "focus-heading-after-delete-360");
          }
        });
        assertEqual(
          found.map(([what, focus]) => [what, focus]),
          found.map(([what, , expected]) => [what, expected]),
          "where the focus went: [tab, element, ring shown, hidden]",
        );
      });
    } finally {
      manifest.set(null);
    }
  },
];

/**
 * Marks the control that should hold the focus once a row's own control is gone, and after the step tells where
 * the focus stands: "the marked control", "heading" (the screen's), else the focused element's name; with
 * whether its keyboard ring shows and why nothing of it shows (null: it shows).
 */
const markNext = (locator) => locator.evaluate((el) => el.setAttribute("data-e2e-next", ""));
async function focusAfterRow(page) {
  const [, where, ring, hidden] = await focusAfter(page);
  const marked = await page.evaluate(() => document.activeElement?.hasAttribute("data-e2e-next") ?? false);
  return [marked ? "the marked control" : where, ring, hidden];
}

/** Presses Enter on a row's control and waits for the answer to `call` and for `gone` to leave the page. */
async function enterAndWait(page, control, call, gone) {
  const answer = waitForApi(page, call);
  await enterOn(control);
  assertEqual((await answer).status() < 300, true, `${call.method} ${call.path}`);
  await gone.waitFor({ state: "detached" });
  // While the request runs, the list's other buttons of that kind are disabled; the focus waits for them.
  await page.waitForFunction(() => !document.querySelector("[data-e2e-next]")?.matches(":disabled"));
}

// [the list and what the keyboard user does, the step, where the focus should be after it]. Each step presses a
// control that goes away with its row (or is replaced in it) once its request is answered.
const ROW_STEPS = [
  [
    "check-in logs: 刪除此筆打卡紀錄 on the first of three logs",
    async (page, server) => {
      await page.goto(`${server.baseUrl}/?tab=care&token=${server.token}`);
      const logs = page.getByTestId("care-log");
      await logs.nth(2).waitFor();
      const id = await logs.first().getAttribute("data-log-id");
      await markNext(logs.nth(1).getByRole("button", { name: "刪除此筆打卡紀錄" }));
      await enterAndWait(
        page,
        logs.first().getByRole("button", { name: "刪除此筆打卡紀錄" }),
        { method: "DELETE", path: `/care-logs/${id}` },
        page.locator(`[data-log-id="${id}"]`),
      );
    },
    ["the marked control", true, null],
  ],
  [
    "check-in logs: 撤銷回滾 on the first log, which the row replaces by its mark",
    async (page) => {
      const logs = page.getByTestId("care-log");
      const id = await logs.first().getAttribute("data-log-id");
      await markNext(logs.nth(1).getByTestId("undo-log"));
      await enterAndWait(
        page,
        logs.first().getByTestId("undo-log"),
        { method: "POST", path: `/care-logs/${id}/undo` },
        page.locator(`[data-log-id="${id}"] [data-testid="undo-log"]`),
      );
    },
    ["the marked control", true, null],
  ],
  [
    "weights: 刪除 on the last row",
    async (page, server) => {
      await page.goto(`${server.baseUrl}/?tab=growth&token=${server.token}`);
      const rows = page.getByTestId("weight-row");
      await rows.nth(2).waitFor();
      await markNext(rows.nth(1).getByRole("button", { name: "刪除" }));
      const last = rows.nth(2);
      const date = await last.locator("td").first().textContent();
      await enterAndWait(
        page,
        last.getByRole("button", { name: "刪除" }),
        { method: "DELETE", path: /^\/api\/v1\/weights\/[^/]+$/ },
        rows.filter({ hasText: date }),
      );
    },
    ["the marked control", true, null],
  ],
  [
    "ledger: 轉為實付 on the first planned expense",
    async (page, server) => {
      await page.goto(`${server.baseUrl}/?tab=finance&token=${server.token}`);
      const planned = page.getByTestId("expense-row").filter({ has: page.getByTestId("mark-paid") });
      await planned.nth(1).waitFor();
      const id = await planned.first().getAttribute("data-expense-id");
      await markNext(planned.nth(1).getByTestId("mark-paid"));
      await enterAndWait(
        page,
        planned.first().getByTestId("mark-paid"),
        { method: "POST", path: `/expenses/${id}/mark-paid` },
        page.locator(`[data-expense-id="${id}"] [data-testid="mark-paid"]`),
      );
    },
    ["the marked control", true, null],
  ],
  [
    "daily intakes: 刪除 on the day's only intake goes to the list's heading",
    async (page, server) => {
      await page.goto(`${server.baseUrl}/?tab=daily&token=${server.token}`);
      const list = page.getByTestId("intake-list");
      await markNext(list.locator("h2"));
      await enterAndWait(
        page,
        list.getByRole("button", { name: "刪除" }),
        { method: "DELETE", path: /^\/api\/v1\/intakes\/[^/]+$/ },
        list.getByRole("button", { name: "刪除" }),
      );
    },
    ["the marked control", true, null],
  ],
  [
    "diary: 刪除 on the only entry, in a list with no heading of its own",
    async (page, server) => {
      await page.goto(`${server.baseUrl}/?tab=diary&token=${server.token}`);
      const entry = page.getByTestId("diary-entry");
      await entry.waitFor();
      await scrollMainToEnd(page);
      await enterAndWait(page, entry.getByTestId("diary-delete"), { method: "DELETE", path: /^\/api\/v1\/diary\/[^/]+$/ }, entry);
    },
    ["heading", true, null],
  ],
];

const rowFocusTest = [
  "a control that goes away with its row hands the focus to the next row's same control, else the list's heading, else the screen's, in view and ringed",
  async () => {
    await withJournal({}, async (server, [id]) => {
      // One check-in of each task: a check-in can be undone while it is its task's latest.
      for (const n of [1, 2, 3]) {
        const task = await api(server, "POST", "/schedules", {
          pet_id: id,
          title: `列焦點任務 ${n}`,
          category: "other",
          interval_days: 7,
          next_due_date: localDateIn(0),
        });
        const done = await api(server, "POST", `/schedules/${task.body.id}/complete`, { completed_at: localDateIn(-n) });
        assertEqual(done.status, 200, `check-in ${n}`);
      }
      const calls = [
        ...[-3, -2, -1].map((days, i) =>
          api(server, "POST", `/pets/${id}/weights`, { weight_kg: 4 + i / 10, recorded_at: localDateIn(days) }),
        ),
        ...[1, 2, 3].map((n) =>
          api(server, "POST", "/expenses", {
            pet_id: id,
            expense_date: localDateIn(-n),
            category: "dry_food",
            item_name: `預計飼料 ${n}`,
            original_amount_minor: 1000 * n,
            status: "planned",
          }),
        ),
        api(server, "POST", `/pets/${id}/intakes`, {
          recorded_date: localDateIn(0),
          intake_type: "water",
          item_name: "飲水",
          water_ml: 150,
        }),
        api(server, "POST", "/diary", { pet_id: id, entry_date: localDateIn(0), caption: "唯一一篇", photo_urls: [] }),
      ];
      const replies = await Promise.all(calls);
      assertEqual(
        replies.map((r) => r.status < 300),
        replies.map(() => true),
        "fixture records",
      );
      const found = [];
      await withPage({ viewport: PHONE }, async (page) => {
        for (const [what, act, expected] of ROW_STEPS) {
          await act(page, server);
          found.push([what, await focusAfterRow(page), expected]);
          if (what.startsWith("weights")) await pictures(page, "focus-next-row-390");
        }
      });
      assertEqual(
        found.map(([what, focus]) => [what, focus]),
        found.map(([what, , expected]) => [what, expected]),
        "where the focus went: [element, ring shown, hidden]",
      );
    });
  },
];

/**
 * Whether the note is in sight in the main area (inside its box, clear of the bottom room its scroll padding
 * keeps for what floats over it), and where the focus stands: its name, or "the note" when the note has it;
 * whether its ring shows and why nothing of it shows (null: it shows).
 */
async function noteAndFocus(page, note) {
  const inSight = await note.evaluate((el) => {
    const main = document.querySelector("main");
    const box = main.getBoundingClientRect();
    const bottom = box.bottom - parseFloat(getComputedStyle(main).scrollPaddingBottom || "0");
    const r = el.getBoundingClientRect();
    return r.top >= box.top && r.bottom <= bottom;
  });
  const [, where, ring, hidden] = await focusAfter(page);
  const onNote = await note.evaluate((el) => el === document.activeElement);
  return [inSight, onNote ? "the note" : where, ring, hidden];
}

// [what the keyboard user does at a phone's width, far below the screen's note, the step, the note it raises,
// where the note and the focus should be after it]. The note is drawn at the screen's top.
const NOTE_STEPS = [
  [
    "Enter in the growth screen's weight field, with a weight that fires an alert",
    async (page, server, [id]) => {
      await page.goto(`${server.baseUrl}/?tab=growth&token=${server.token}`);
      const field = page.getByTestId("weight-input");
      await page.getByTestId("weight-row").first().waitFor();
      await field.fill("5.3");
      const saved = waitForApi(page, { method: "POST", path: `/pets/${id}/weights` });
      await field.focus();
      await field.press("Enter");
      assertEqual((await saved).status(), 201, "weight");
      await page.getByTestId("alert-banner").waitFor();
    },
    (page) => page.getByTestId("alert-banner"),
    [true, "the note", true, null],
  ],
  [
    "Enter on 儲存變更 of a food whose brand is blanks",
    async (page, server) => {
      await page.goto(`${server.baseUrl}/?tab=diet-wiki&token=${server.token}`);
      await enterOn(page.getByRole("button", { name: "編輯食品與營養標示" }).first());
      const form = page.getByTestId("food-form");
      await form.getByRole("heading", { name: "編輯食品與營養標示" }).waitFor();
      await form.getByLabel("品牌 *").fill("   ");
      await enterOn(form.getByRole("button", { name: "儲存變更" }));
      await page.getByRole("alert").filter({ hasText: "請填寫品牌與產品名稱" }).waitFor();
    },
    (page) => page.getByRole("alert").filter({ hasText: "請填寫品牌與產品名稱" }),
    [true, 'button "儲存變更"', true, null],
  ],
];

const noteTest = [
  "a note a screen raises at its top for a form far below (a fired alert, a refusal) is brought into sight, and takes the focus when the form's control would leave it",
  async () => {
    await withJournal({}, async (server, ids) => {
      const [id] = ids;
      const replies = await Promise.all([
        ...[-30, -20, -10].map((days) =>
          api(server, "POST", `/pets/${id}/weights`, { weight_kg: 4.8, recorded_at: localDateIn(days) }),
        ),
        api(server, "POST", `/pets/${id}/weight-alerts`, {
          alert_mode: "fixed_gte",
          threshold_value: 5,
          window_days: 90,
          message: "體重超過 5 公斤",
        }),
        api(server, "POST", "/foods", { species: "cat", brand: "苔原", product_name: "雞肉主食罐", food_type: "wet_main" }),
      ]);
      assertEqual(
        replies.map((r) => r.status),
        replies.map(() => 201),
        "fixture records",
      );
      const found = [];
      await withPage({ viewport: PHONE }, async (page) => {
        for (const [what, act, note, expected] of NOTE_STEPS) {
          await act(page, server, ids);
          found.push([what, await noteAndFocus(page, note(page)), expected]);
          await pictures(page, `note-in-sight-${found.length}-390`);
        }
      });
      assertEqual(
        found.map(([what, where]) => [what, where]),
        found.map(([what, , expected]) => [what, expected]),
        "[the note in sight, where the focus is, ring shown, hidden]",
      );
    });
  },
];

/** Where the focus is: inside the form (by its test id), on the row's button it started from, or elsewhere. */
const focusPlace = async (page, form, rowButton) =>
  page.evaluate(
    ([formId, from]) => {
      const el = document.activeElement;
      if (el === from) return "the row's button";
      if (el?.closest(`[data-testid="${formId}"]`)) return `in ${formId}`;
      return el === null || el === document.body ? "the page body" : (el.getAttribute("aria-label") ?? el.tagName);
    },
    [form, await rowButton.elementHandle()],
  );

// [what is edited, the screen, its last row's edit button, the form, its cancel button].
const EDIT_ROWS = [
  ["a food", "diet-wiki", (page) => page.getByRole("button", { name: "編輯食品與營養標示" }).last(), "food-form"],
  [
    "a wiki note",
    "diet-wiki",
    (page) => page.getByTestId("wiki-card").last().getByRole("button", { name: "編輯筆記" }),
    "wiki-form",
    (page) => page.locator('[data-subtab="wiki"]').click(),
  ],
  ["a diary entry", "diary", (page) => page.getByTestId("diary-edit").last(), "diary-form"],
  [
    "a health record",
    "growth",
    (page) => page.getByRole("button", { name: "編輯此筆醫療紀錄" }).last(),
    "health-form",
    (page) => page.locator('[data-subtab="health"]').click(),
  ],
  [
    "a lab value",
    "growth",
    (page) => page.getByRole("button", { name: "編輯此筆血檢數值" }).last(),
    "lab-form",
    (page) => page.locator('[data-subtab="labs"]').click(),
  ],
  ["an expense", "finance", (page) => page.getByRole("button", { name: "編輯帳目" }).last(), "expense-form"],
  [
    "a compared purchase",
    "finance",
    (page) => page.getByRole("button", { name: "編輯比價商品" }).last(),
    "compare-form",
    (page) => page.locator('[data-subtab="compare"]').click(),
  ],
];

const editFormFocusTest = (manifest) => [
  "at 390×844 with the update notice, Enter on a row's edit button (a food, a wiki note, a diary entry, a health record, a lab value, an expense, a compared purchase) moves the focus into the form, in view, again when the same row is opened a second time, and leaving it puts the focus back on the button",
  async () => {
    try {
      manifest.set(RELEASE);
      await withJournal({}, async (server, [id]) => {
        const replies = await Promise.all([
          ...[1, 2, 3, 4, 5, 6].map((n) =>
            api(server, "POST", "/foods", { species: "cat", brand: "苔原", product_name: `編輯罐 ${n}`, food_type: "wet_main" }),
          ),
          ...[1, 2, 3, 4, 5, 6].map((n) =>
            api(server, "POST", "/wiki", { title: `編輯筆記 ${n}`, content_markdown: "- 飼料\n- 藥品" }),
          ),
          ...[0, -1, -2, -3, -4, -5].map((days) =>
            api(server, "POST", "/diary", { pet_id: id, entry_date: localDateIn(days), caption: "編輯日記", photo_urls: [] }),
          ),
          ...[-1, -2, -3, -4, -5, -6].map((days) =>
            api(server, "POST", `/pets/${id}/health-records`, {
              record_type: "checkup",
              title: "編輯紀錄",
              recorded_at: localDateIn(days),
            }),
          ),
          ...[1, 2, 3, 4, 5, 6].map((n) =>
            api(server, "POST", "/expenses", {
              pet_id: id,
              expense_date: localDateIn(-n),
              category: "dry_food",
              item_name: `編輯飼料 ${n}`,
              original_amount_minor: 1000 * n,
            }),
          ),
          ...[1, 2, 3, 4, 5, 6].map((n) =>
            api(server, "POST", `/pets/${id}/lab-results`, {
              recorded_at: localDateIn(-n),
              metric_code: "CREA",
              metric_name: "CREA",
              value: 1 + n / 10,
              unit: "mg/dL",
              ref_low: 0.5,
              ref_high: 5,
            }),
          ),
          ...[1, 2, 3, 4, 5, 6].map((n) =>
            api(server, "POST", "/price-comparisons", {
              category: "litter",
              product_name: `編輯砂 ${n}`,
              pack_count: n,
              unit_weight_grams: 2500,
              total_price_minor: 10000 * n,
              recorded_at: localDateIn(0),
            }),
          ),
        ]);
        assertEqual(
          replies.map((r) => r.status),
          replies.map(() => 201),
          "fixture records",
        );
        const found = [];
        await withPage({ viewport: PHONE }, async (page) => {
          await actAsDesktop(page, server);
          for (const [what, tab, rowButton, form, open] of EDIT_ROWS) {
            await page.goto(`${server.baseUrl}/?tab=${tab}`);
            await page.getByTestId("update-notice").getByText(`發現新版本 v${RELEASE.latest_version}`).waitFor();
            await open?.(page);
            const button = rowButton(page);
            await button.waitFor();
            await enterOn(button);
            const cancel = page.getByTestId(form).getByRole("button", { name: "取消編輯" });
            await cancel.waitFor();
            found.push([`Enter on 編輯 of ${what}`, await focusPlace(page, form, button), await focusedInSight(page)]);
            await pictures(page, `edit-form-focus-${form}-390`);
            // Back on the same row's button (as Shift+Tab would bring it, in view), a second opening.
            await button.focus();
            await button.evaluate((el) => el.scrollIntoView({ block: "center" }));
            await button.press("Enter");
            await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
            found.push([`Enter again on 編輯 of ${what}`, await focusPlace(page, form, button), await focusedInSight(page)]);
            await enterOn(cancel);
            await cancel.waitFor({ state: "detached" });
            found.push([`取消編輯 of ${what}`, await focusPlace(page, form, button), await focusedInSight(page)]);
          }
        });
        assertEqual(
          found.map(([step, place, [, inside, hit]]) => [step, place, inside, hit]),
          found.map(([step]) => [
            step,
            step.startsWith("Enter") ? `in ${EDIT_ROWS.find(([w]) => step.endsWith(w))[3]}` : "the row's button",
            true,
            true,
          ]),
          "[step, where the focus is, inside the window, uncovered]",
        );
      });
    } finally {
      manifest.set(null);
    }
  },
];

const DISK_FULL = "資料庫操作發生錯誤: 磁碟可用空間不足，無法寫入，請騰出至少 8 MiB 後再試";

/** Answers the next call of a path and method as a full disk does. */
const refuseOnce = (page, method, path) =>
  page.route(
    `**/api/v1${path}`,
    (route) =>
      route.request().method() === method
        ? route.fulfill({
            status: 507,
            contentType: "application/json",
            body: JSON.stringify({ error: { code: "DATABASE_ERROR", message: DISK_FULL, details: null } }),
          })
        : route.fallback(),
    { times: 1 },
  );

/**
 * Whether the note shows whole (in the window, inside the dialog or the main area around it, and nothing floats
 * over its middle), and whether the focused control shows the same way (or the note has it).
 */
const refusalInSight = (page, note) =>
  note.evaluate((el) => {
    const shows = (node) => {
      const r = node.getBoundingClientRect();
      const area = node.closest("[role='dialog'], [role='alertdialog']") ?? node.closest("main") ?? document.documentElement;
      const box = area.getBoundingClientRect();
      const padding = area.tagName === "MAIN" ? parseFloat(getComputedStyle(area).scrollPaddingBottom || "0") : 0;
      const inside =
        r.height > 0 && r.top >= Math.max(box.top, 0) - 1 && r.bottom <= Math.min(box.bottom - padding, window.innerHeight) + 1;
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return inside && hit !== null && node.contains(hit);
    };
    const focused = document.activeElement;
    const name = (node) => node.getAttribute("aria-label") || node.textContent?.trim().slice(0, 12) || node.tagName;
    return [
      shows(el),
      focused === el ? "the note" : focused === null || focused === document.body ? "the page body" : shows(focused),
      focused ? name(focused) : null,
    ];
  });

const refusedSaveTest = (manifest) => [
  "at 390×844 a save refused in a dialog or a card (the pet's edit dialog by mouse and by keyboard, the backup reminder's period under the update notice) says why in view, and the focus shows",
  async () => {
    try {
      manifest.set(RELEASE);
      await withJournal({}, async (server, [id]) => {
        const found = [];
        await withPage({ viewport: PHONE }, async (page) => {
          await actAsDesktop(page, server);
          await page.goto(`${server.baseUrl}/?tab=pets`);
          await page.getByTestId("update-notice").getByText(`發現新版本 v${RELEASE.latest_version}`).waitFor();
          await page.getByRole("button", { name: "編輯檔案" }).first().click();
          const dialog = page.getByRole("dialog", { name: /^編輯「/ });
          await dialog.getByLabel("備註").fill("怕打雷");
          const note = dialog.getByRole("alert").filter({ hasText: DISK_FULL });
          for (const how of ["mouse", "keyboard"]) {
            await refuseOnce(page, "PATCH", `/pets/${id}`);
            const save = dialog.getByRole("button", { name: "儲存變更" });
            const refused = waitForApi(page, { method: "PATCH", path: `/pets/${id}` });
            if (how === "mouse") await save.click();
            else await enterOn(save);
            assertEqual((await refused).status(), 507, `the save by ${how}`);
            await note.waitFor();
            found.push([`pet dialog by ${how}`, await refusalInSight(page, note)]);
            await pictures(page, `refused-pet-dialog-${how}-390`);
          }
          await dialog.getByRole("button", { name: "取消" }).click();
          await dialog.waitFor({ state: "detached" });

          await phoneTab(page, "settings");
          const days = page.getByTestId("backup-reminder-days");
          await refuseOnce(page, "POST", "/backup/reminder-config");
          const refused = waitForApi(page, { method: "POST", path: "/backup/reminder-config" });
          await days.selectOption("7");
          assertEqual((await refused).status(), 507, "the reminder's period");
          const reminderNote = page.getByRole("alert").filter({ hasText: DISK_FULL });
          await reminderNote.waitFor();
          found.push(["backup reminder period", await refusalInSight(page, reminderNote)]);
          await pictures(page, "refused-reminder-period-390");
        });
        assertEqual(
          found.filter(([, [note, focus]]) => !note || !(focus === true || focus === "the note")),
          [],
          "refusals out of sight, or the focus where nothing shows it: [case, [note shows, focus shows, focused]]",
        );
      });
    } finally {
      manifest.set(null);
    }
  },
];

// [mode, how to fill it, the write it sends, the refusal's text].
const QUICK_REFUSALS = [
  ["intake", async (sheet) => sheet.getByRole("spinbutton").first().fill("30"), (id) => `/pets/${id}/intakes`, DISK_FULL],
  ["symptom", async (sheet) => sheet.getByTestId("quick-symptom-title").fill("軟便"), (id) => `/pets/${id}/symptoms`, DISK_FULL],
  ["weight", async (sheet) => sheet.getByRole("spinbutton").first().fill("4.2"), (id) => `/pets/${id}/weights`, DISK_FULL],
];

const quickLogRefusalTest = [
  "on a short phone window a quick-log save the server refuses (an intake, a symptom, a weight) says why in view in the sheet, and the focus shows, by mouse and by keyboard",
  async () =>
    withJournal({}, async (server, [id]) => {
      const found = [];
      // A window as short as a phone's beside another app, where the sheet's form scrolls.
      await withPage({ viewport: { width: 390, height: 480 } }, async (page) => {
        await actAsDesktop(page, server);
        await page.goto(`${server.baseUrl}/?tab=dashboard`);
        const sheet = page.getByTestId("quick-log-sheet");
        for (const [mode, fill, path, text] of QUICK_REFUSALS) {
          for (const how of ["mouse", "keyboard"]) {
            await page.getByTestId("quick-log-button").click();
            await sheet.locator(`[data-mode="${mode}"]`).click();
            await fill(sheet);
            await refuseOnce(page, "POST", path(id));
            const refused = waitForApi(page, { method: "POST", path: path(id) });
            const save = sheet.getByTestId("quick-submit");
            if (how === "mouse") await save.click();
            else await enterOn(save);
            assertEqual((await refused).status(), 507, `${mode} by ${how}`);
            const note = sheet.getByRole("alert").filter({ hasText: text });
            await note.waitFor();
            found.push([`${mode} by ${how}`, await refusalInSight(page, note)]);
            if (how === "keyboard") await pictures(page, `refused-quick-log-${mode}-390`);
            await sheet.getByRole("button", { name: "關閉" }).click();
            await sheet.waitFor({ state: "detached" });
          }
        }
      });
      assertEqual(
        found.filter(([, [note, focus]]) => !note || !(focus === true || focus === "the note")),
        [],
        "refusals out of sight, or the focus where nothing shows it: [case, [note shows, focus shows, focused]]",
      );
    }),
];

/**
 * Where the focused control stands after a step: its test id (else its tag), whether its whole box lies inside
 * the window, and whether a pointer at its centre meets it rather than something floating over it.
 */
const focusedInSight = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (el === null || el === document.body) return ["the page body", false, false];
    const r = el.getBoundingClientRect();
    const inside = r.width > 0 && r.top >= 0 && r.left >= 0 && r.bottom <= window.innerHeight && r.right <= window.innerWidth;
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return [el.getAttribute("data-testid") ?? el.tagName.toLowerCase(), inside, hit !== null && el.contains(hit)];
  });

const liveLogsOf = async (server, id) =>
  (await api(server, "GET", "/care-logs")).body.filter((l) => l.schedule_id === id && l.reverted_at === null).length;

/** Presses a key on the focused control and waits for its own request to answer and the list to settle. */
async function pressAndWait(page, key, call) {
  const answer = waitForApi(page, call);
  await page.keyboard.press(key);
  assertEqual((await answer).status() < 300, true, `${call.method} ${call.path}`);
  await page.waitForFunction(
    () => !document.querySelector('[data-testid="check-in"]:disabled, [data-testid="check-in"][aria-disabled]'),
  );
  // Whatever the answer makes appear (the toast, the moved card) has appeared.
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}

const checkInFocusTest = (manifest, viewport, withNotice) => [
  `after a keyboard check-in, snooze, undo or delete at ${viewport.width}×${viewport.height}${withNotice ? " with the update notice" : ""} the focus is on a control in the window and uncovered, and a second Enter acts only on what shows`,
  async () => {
    try {
      manifest.set(withNotice ? RELEASE : null);
      await withJournal({}, async (server, [id]) => {
        // The first task is overdue: checked in, it moves to the list's end, below the window.
        const tasks = [];
        for (const [n, due] of [-3, 0, 0, 0, 0, 0, 1, 2].entries()) {
          const made = await api(server, "POST", "/schedules", {
            pet_id: id,
            title: `移位任務 ${n + 1}`,
            category: "other",
            interval_days: 14,
            next_due_date: localDateIn(due),
          });
          assertEqual(made.status, 201, `task ${n + 1}`);
          tasks.push(made.body.id);
        }
        const [first] = tasks;
        await withPage({ viewport }, async (page) => {
          await holdFiveSecondTimers(page);
          await actAsDesktop(page, server);
          await page.goto(`${server.baseUrl}/?tab=care`);
          if (withNotice) await page.getByTestId("update-notice").getByText(`發現新版本 v${RELEASE.latest_version}`).waitFor();
          await page.getByTestId("schedule-card").nth(7).waitFor();
          const found = [];
          const cardOf = (sid) => page.locator(`[data-testid="schedule-card"][data-schedule-id="${sid}"]`);
          const complete = (sid) => ({ method: "POST", path: `/schedules/${sid}/complete` });

          await cardOf(first).getByTestId("check-in").focus();
          await pressAndWait(page, "Enter", complete(first));
          await page.locator(`[data-testid="schedule-card"]:last-child[data-schedule-id="${first}"]`).waitFor();
          await page.getByTestId("undo-toast").waitFor();
          found.push(["Enter on the overdue task's 完成打卡", await focusedInSight(page)]);
          await pictures(page, `check-in-focus-${viewport.width}`);

          // The screen scrolled away (by the wheel) from the focused button: Enter brings it back into view and
          // checks nothing in out of sight.
          const sent = [];
          const watch = (r) => isApiCall(r, { method: "POST", path: /\/complete$/ }) && sent.push(r.url());
          page.on("request", watch);
          await page.evaluate(() => (document.querySelector("main").scrollTop = 0));
          await page.keyboard.press("Enter");
          await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
          page.off("request", watch);
          found.push(["Enter with the screen scrolled away", await focusedInSight(page)]);
          assertEqual(sent, [], "check-ins sent by an Enter out of sight");
          assertEqual(await liveLogsOf(server, first), 1, "live logs of the first task");

          await cardOf(tasks[1]).getByTestId("snooze").focus();
          await pressAndWait(page, "Enter", { method: "POST", path: `/schedules/${tasks[1]}/snooze` });
          found.push(["Enter on 推遲 2 天", await focusedInSight(page)]);

          await cardOf(tasks[2]).getByTestId("check-in").focus();
          await pressAndWait(page, "Enter", complete(tasks[2]));
          await page.getByTestId("undo-toast").filter({ hasText: "移位任務 3" }).waitFor();
          await page.getByTestId("toast-undo").focus();
          await pressAndWait(page, "Enter", { method: "POST", path: /^\/api\/v1\/care-logs\/[^/]+\/undo$/ });
          await page.getByTestId("undo-toast").waitFor({ state: "detached" });
          found.push(["Enter on the toast's 一鍵撤銷", await focusedInSight(page)]);

          await cardOf(tasks[3]).getByTestId("delete-schedule").focus();
          await pressAndWait(page, "Enter", { method: "DELETE", path: `/schedules/${tasks[3]}` });
          await cardOf(tasks[3]).waitFor({ state: "detached" });
          found.push(["Enter on 刪除", await focusedInSight(page)]);
          await pictures(page, `delete-focus-${viewport.width}`);

          assertEqual(
            found.filter(([, [, inside, hit]]) => !inside || !hit),
            [],
            "steps leaving the focus out of the window or under a floating layer: [step, [control, inside, hit]]",
          );
        });
      });
    } finally {
      manifest.set(null);
    }
  },
];

/**
 * The care list read again under a keyboard focus (another page checked the focused task in meanwhile, and the
 * page is shown again): the focused button moves with its card to the list's end, and stays the focus there in
 * the window, rather than out of sight with the screen jumped elsewhere.
 */
const refetchFocusTest = (viewport) => [
  `at ${viewport.width}×${viewport.height} a care list read again moves the keyboard-focused card, and its button stays in the window`,
  async () => {
    await withJournal({}, async (server, [id]) => {
      const tasks = [];
      for (const [n, due] of [-3, 0, 0, 0, 0, 0, 1, 2].entries()) {
        const made = await api(server, "POST", "/schedules", {
          pet_id: id,
          title: `重讀任務 ${n + 1}`,
          category: "other",
          interval_days: 14,
          next_due_date: localDateIn(due),
        });
        assertEqual(made.status, 201, `task ${n + 1}`);
        tasks.push(made.body.id);
      }
      const [first] = tasks;
      await withPage({ viewport }, async (page) => {
        await actAsDesktop(page, server);
        await page.goto(`${server.baseUrl}/?tab=care`);
        await page.getByTestId("schedule-card").nth(7).waitFor();
        const button = page.locator(`[data-testid="schedule-card"][data-schedule-id="${first}"]`).getByTestId("check-in");
        await button.focus();
        await page.keyboard.press("Shift+Tab");
        await page.keyboard.press("Tab");
        assertEqual(await focusedInSight(page), ["check-in", true, true], "the focused 完成打卡 before");
        // Another page checks the first task in; this page, hidden meanwhile, reads the list again when shown.
        assertEqual((await api(server, "POST", `/schedules/${first}/complete`, {})).status, 200, "check-in elsewhere");
        const shown = (state) =>
          page.evaluate((visibility) => {
            Object.defineProperty(document, "visibilityState", { configurable: true, get: () => visibility });
            Object.defineProperty(document, "hidden", { configurable: true, get: () => visibility === "hidden" });
            document.dispatchEvent(new Event("visibilitychange", { bubbles: true }));
          }, state);
        await shown("hidden");
        const reread = waitForApi(page, { path: "/schedules" });
        await shown("visible");
        assertEqual((await reread).status(), 200, "the list read again");
        await page.locator(`[data-testid="schedule-card"]:last-child[data-schedule-id="${first}"]`).waitFor();
        await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
        assertEqual(await focusedInSight(page), ["check-in", true, true], "the focused 完成打卡 after the list moved it");
        assertEqual(
          await page.evaluate(() =>
            document.activeElement.closest('[data-testid="schedule-card"]')?.getAttribute("data-schedule-id"),
          ),
          first,
          "the card of the focused button",
        );
      });
    });
  },
];

/**
 * One Enter on a task's button (完成打卡 first) in plain view inside the band kept clear of the floating layers (the scroll padding),
 * beside what floats there rather than under it, presses it: the guard against pressing what nobody sees does
 * not count the whole band as out of sight.
 */
const enterInBandTest = (manifest, viewport, withNotice) => [
  `at ${viewport.width}×${viewport.height}${withNotice ? " with the update notice" : ""} one Enter presses a task's button fully visible in the bottom band`,
  async () => {
    try {
      manifest.set(withNotice ? RELEASE : null);
      await withJournal({}, async (server, [id]) => {
        const tasks = [];
        for (const n of [1, 2, 3, 4, 5, 6, 7, 8]) {
          const made = await api(server, "POST", "/schedules", {
            pet_id: id,
            title: `底帶任務 ${n}`,
            category: "other",
            interval_days: 7,
            next_due_date: localDateIn(0),
          });
          assertEqual(made.status, 201, `task ${n}`);
          tasks.push(made.body.id);
        }
        await withPage({ viewport }, async (page) => {
          await actAsDesktop(page, server);
          await page.goto(`${server.baseUrl}/?tab=care`);
          if (withNotice) await page.getByTestId("update-notice").getByText(`發現新版本 v${RELEASE.latest_version}`).waitFor();
          await page.getByTestId("schedule-card").nth(7).waitFor();
          // The first button whose box, scrolled into the band, is clear of every floating layer.
          const placed = await page.evaluate((ids) => {
            const main = document.querySelector("main");
            const band = parseFloat(getComputedStyle(main).scrollPaddingBottom);
            const floating = [
              ...document.querySelectorAll(
                'nav[aria-label="bottom"], [data-testid="quick-log-button"], [data-testid="update-notice"]',
              ),
            ]
              .map((el) => el.getBoundingClientRect())
              .filter((r) => r.width > 0 && r.height > 0);
            const bottom = Math.min(main.getBoundingClientRect().bottom, window.innerHeight);
            for (const [sid, testId] of ids.flatMap((sid) => ["check-in", "snooze", "delete-schedule"].map((t) => [sid, t]))) {
              const button = document.querySelector(`[data-schedule-id="${sid}"] [data-testid="${testId}"]`);
              // Its bottom 4 px above the first layer under it, else 4 px above the main area's end.
              const r0 = button.getBoundingClientRect();
              const under = floating.filter((f) => f.left < r0.right && f.right > r0.left).map((f) => f.top);
              const floor = Math.min(bottom, ...under) - 4;
              if (floor - r0.height <= bottom - band) continue;
              main.scrollTop += r0.bottom - floor;
              const r = button.getBoundingClientRect();
              const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
              if (r.top < bottom - band || !button.contains(hit)) continue;
              button.focus({ preventScroll: true });
              button.addEventListener("click", () => (window.__pressed = true), { once: true });
              return [sid, testId, Math.round(r.top), Math.round(r.bottom), Math.round(bottom - band)];
            }
            return null;
          }, tasks);
          assertEqual(placed !== null, true, "a card's button fully visible and uncovered inside the band");
          const [sid, testId] = placed;
          const done = waitForApi(
            page,
            testId === "delete-schedule"
              ? { method: "DELETE", path: `/schedules/${sid}` }
              : { method: "POST", path: `/schedules/${sid}/${testId === "check-in" ? "complete" : "snooze"}` },
          );
          await page.keyboard.press("Enter");
          assertEqual(
            [placed.slice(1), await page.evaluate(() => window.__pressed === true)],
            [placed.slice(1), true],
            "[[button, its top, bottom, band top], pressed by the first Enter]",
          );
          assertEqual((await done).status() < 300, true, `the ${testId} answered`);
        });
      });
    } finally {
      manifest.set(null);
    }
  },
];

/**
 * Scrolls the main area so that the button stands where `place` (given its box, the notice's and the band's top
 * and bottom) says, then names what a pointer at its centre meets, and whether it lies whole inside the band.
 * The button gets the focus (without scrolling) and a mark when it is pressed.
 */
const placeInBand = (button, place) =>
  button.evaluate((el, where) => {
    const main = document.querySelector("main");
    const band = parseFloat(getComputedStyle(main).scrollPaddingBottom);
    const bottom = Math.min(main.getBoundingClientRect().bottom, window.innerHeight);
    const notice = document.querySelector('[data-testid="update-notice"]').getBoundingClientRect();
    const r0 = el.getBoundingClientRect();
    const target = where === "beside" ? bottom - 8 : (notice.top + notice.bottom + r0.height) / 2;
    main.scrollTop += r0.bottom - target;
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    el.focus({ preventScroll: true });
    window.__pressed = false;
    el.addEventListener("click", () => (window.__pressed = true), { once: true });
    return [
      hit === null
        ? "nothing"
        : el.contains(hit)
          ? "itself"
          : hit.closest('[data-testid="update-notice"]')
            ? "the notice"
            : hit.tagName,
      r.top >= bottom - band && r.bottom <= bottom,
    ];
  }, place);

const pressedYet = (page) => page.evaluate(() => window.__pressed === true);

const enterBesideNoticeTest = (manifest) => [
  "at 1280×800 with the update notice, one Enter presses a pet card's 編輯檔案 in plain view beside the notice in the bottom band, and Enter on a 完成打卡 the notice covers whole brings it into view first",
  async () => {
    try {
      manifest.set(RELEASE);
      await withJournal({ pets: 12 }, async (server, ids) => {
        const tasks = [];
        for (const n of [1, 2, 3, 4, 5, 6]) {
          const made = await api(server, "POST", "/schedules", {
            pet_id: ids[0],
            title: `寬螢幕任務 ${n}`,
            category: "other",
            interval_days: 7,
            next_due_date: localDateIn(0),
          });
          assertEqual(made.status, 201, `task ${n}`);
          tasks.push(made.body.id);
        }
        await withPage({ viewport: WIDE }, async (page) => {
          await actAsDesktop(page, server);
          await page.goto(`${server.baseUrl}/?tab=pets`);
          await page.getByTestId("update-notice").getByText(`發現新版本 v${RELEASE.latest_version}`).waitFor();
          // The first column's card of the third row: the notice stands over the last column.
          const edit = page.getByTestId("pet-card").nth(6).getByRole("button", { name: "編輯檔案" });
          await edit.waitFor();
          assertEqual(
            await placeInBand(edit, "beside"),
            ["itself", true],
            "編輯檔案 beside the notice: [its centre meets, inside the band]",
          );
          await page.keyboard.press("Enter");
          assertEqual(await pressedYet(page), true, "編輯檔案 in plain view pressed by the first Enter");
          const dialog = page.getByRole("dialog", { name: /^編輯「/ });
          await dialog.waitFor();
          await dialog.getByRole("button", { name: "取消" }).click();
          await dialog.waitFor({ state: "detached" });

          await page.locator('aside [data-tab="care"]').click();
          const checkIn = page.locator(`[data-schedule-id="${tasks[2]}"] [data-testid="check-in"]`);
          await checkIn.waitFor();
          assertEqual(
            await placeInBand(checkIn, "under"),
            ["the notice", true],
            "完成打卡 under the notice: [its centre meets, inside the band]",
          );
          await page.keyboard.press("Enter");
          const seen = await checkIn.evaluate((el) => {
            const r = el.getBoundingClientRect();
            return el.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
          });
          assertEqual([await pressedYet(page), seen], [false, true], "after the first Enter on it: [pressed, in view]");
          const done = waitForApi(page, { method: "POST", path: `/schedules/${tasks[2]}/complete` });
          await page.keyboard.press("Enter");
          assertEqual((await done).status(), 200, "the check-in by the second Enter");
        });
      });
    } finally {
      manifest.set(null);
    }
  },
];

export const focusTests = (manifest) => [
  walkTest(manifest, WIDE, true),
  walkTest(manifest, PHONE, false),
  bodyFocusTest(manifest),
  rowFocusTest,
  noteTest,
  checkInFocusTest(manifest, WIDE, true),
  checkInFocusTest(manifest, PHONE, false),
  refetchFocusTest(WIDE),
  refetchFocusTest(PHONE),
  enterInBandTest(manifest, PHONE, false),
  enterBesideNoticeTest(manifest),
  refusedSaveTest(manifest),
  editFormFocusTest(manifest),
  quickLogRefusalTest,
];
