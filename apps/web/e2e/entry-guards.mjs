// End-to-end tests of what every screen shares: number fields that hold their grid, forms that take the
// selected pet after a reload, one request per write however fast the clicks, and lists that read as
// loading (not as empty) until their first answer.
import { api, assert, assertEqual, isApiCall, screenshot, showScheme, waitForApi } from "./harness.mjs";
import { eachLook, localDateIn, requestBody, withPage } from "./journal.mjs";

const MOBILE = { width: 390, height: 844 };

/** Collects the requests of one method to one path, from now on. */
function countCalls(page, method, path) {
  const seen = [];
  page.on("request", (r) => {
    if (isApiCall(r, { method, path })) seen.push(r);
  });
  return seen;
}

/** Clicks twice within one task, as a fast double click lands before any re-render. */
async function doubleClick(locator) {
  await locator.evaluate((el) => {
    el.click();
    el.click();
  });
}

/** The page's selected pet after a load: the sidebar picker's value once the list has answered. */
async function shownPetId(page) {
  const picker = page.locator('aside select[aria-label="目前檢視寵物"]');
  await picker.locator("option").first().waitFor({ state: "attached" });
  return picker.inputValue();
}

/** Waits until the control holds the value: a form may take the selected pet a render after the list. */
async function hasValue(page, selector, value) {
  await page.waitForFunction(([sel, want]) => document.querySelector(sel)?.value === want, [selector, value]);
}

async function choosePet(page, id) {
  await page.locator('select[aria-label="目前檢視寵物"]:visible').first().selectOption(id);
}

/**
 * Tries each bad value in the field, first through the browser's own form check and then with that check
 * switched off (the code's check alone), and finally sends the good value: the one request must carry it.
 */
async function expectOnlyGoodValueSent(page, { form, field, bad, good, submit, method, path, read }) {
  const calls = countCalls(page, method, path);
  for (const noValidate of [false, true]) {
    await form.evaluate((el, off) => {
      el.noValidate = off;
    }, noValidate);
    for (const value of bad) {
      await field.fill(value);
      await submit();
    }
    // A sent value may show up here already; the count at the end is the firm check.
    assertEqual(calls.length, 0, `requests after ${bad.join(", ")}${noValidate ? " without the browser's check" : ""}`);
  }
  await form.evaluate((el) => {
    el.noValidate = false;
  });
  await field.fill(good);
  const sent = waitForApi(page, { method, path });
  await submit();
  const response = await sent;
  assertEqual(response.status(), 201, `status for ${good}`);
  assertEqual(read(requestBody(response)), Number(good), "the value sent");
  assertEqual(calls.length, 1, `requests after ${bad.join(", ")} and ${good}`);
}

/** Holds every answer to the matching address until the returned release; the rest go through. */
async function hold(page, pattern) {
  const held = [];
  let open = false;
  await page.route(pattern, (route) => (open ? route.continue() : held.push(route)));
  return async () => {
    open = true;
    for (const route of held.splice(0)) await route.continue();
    await page.unroute(pattern);
  };
}

async function noText(page, texts, where) {
  for (const text of texts) {
    assertEqual(await page.getByText(text, { exact: false }).count(), 0, `"${text}" on ${where}`);
  }
}

const openQuickIntake = async (page) => {
  await page.locator('[data-testid="quick-log-button"]').click();
  await page.locator('[data-testid="quick-log-sheet"] [data-mode="intake"]').click();
};

/**
 * Screens opened afresh with the answers they wait for held back (`hold`): until those arrive, none of the
 * `empty` texts (what the screen says with no data) shows and each card in `busy` holds the placeholder; once
 * they arrive, the placeholders go. `open` reaches the part of the screen first; `phone` parts exist only in a
 * narrow window.
 */
const LOADING_CASES = [
  {
    name: "daily screen's day lists",
    tab: "daily",
    hold: /\/(intakes|daily-summary)\?date=/,
    empty: ["本日尚無飲食或飲水紀錄。", "（共 0 筆）"],
    busy: ["intake-list"],
  },
  {
    name: "daily screen's food and meal choices",
    tab: "daily",
    hold: /\/intakes$|\/food-matrix$/,
    busy: ["intake-form", "symptom-form"],
  },
  {
    name: "quick-log sheet's food choice",
    tab: "daily",
    phone: true,
    hold: /\/food-matrix$/,
    open: openQuickIntake,
    busy: ["quick-log-sheet"],
  },
  {
    name: "care screen's tasks and stock choice",
    tab: "care",
    hold: /\/api\/v1\/(schedules|inventory)$/,
    empty: ["尚未建立週期護理排程"],
    busy: ["care-screen", "schedule-form"],
  },
  { name: "diary timeline", tab: "diary", hold: /\/api\/v1\/diary/, empty: ["目前尚無相片日記"], busy: ["diary-screen"] },
  {
    name: "finance ledger's totals, charts and lists",
    tab: "finance",
    hold: /\/api\/v1\/(recurring-)?expenses(\/stats)?(\?.*)?$/,
    empty: ["目前此分類無帳目紀錄", "尚無已實付紀錄", "TWD 0", "精算帳本 (0)", "全部 (0)", "（0 項）"],
    busy: ["total-paid", "total-planned", "total-saved", "recurring-section", "expense-table"],
  },
  {
    name: "finance ledger's totals and pie while only the statistics load",
    tab: "finance",
    hold: /\/expenses\/stats/,
    empty: ["尚無已實付紀錄", "TWD 0"],
    busy: ["total-paid", "category-pie"],
  },
  {
    name: "finance price comparison",
    tab: "finance",
    hold: /\/price-comparisons/,
    open: (page) => page.locator('[data-subtab="compare"]').click(),
    empty: ["全部 (0)", "目前無符合此分類或排序維度的比價商品"],
    busy: ["ranking-table"],
  },
  {
    name: "calendar day card",
    tab: "calendar",
    hold: /\/api\/v1\/calendar/,
    empty: ["這一天沒有紀錄或待辦行程。", "（0 筆）"],
    busy: ["day-events"],
  },
  {
    name: "diet wiki's tab counts",
    tab: "diet-wiki",
    hold: /\/api\/v1\/(food-matrix|wiki)$/,
    empty: ["飲食紅黑榜 (0)", "養護維基 (0)", "尚無食品資料"],
    busy: ["diet-wiki-screen"],
  },
  {
    name: "settings' backup, runtime and preference cards",
    tab: "settings",
    hold: /\/api\/v1\/(settings|backup\/reminder-status|system\/info)$/,
    empty: ["尚未匯出過備份", "v0.1.0", "桌面本地單機模式"],
    busy: ["backup-card", "runtime-card"],
  },
];

/** A cat with a paid expense and a recurring one, so that every list above has something to wait for. */
const loadingPets = new WeakMap();
async function loadingPet(server) {
  if (!loadingPets.has(server)) {
    const pet = (await api(server, "POST", "/pets", { name: "載入貓", species: "cat" })).body;
    const expense = await api(server, "POST", "/expenses", {
      expense_date: localDateIn(-3),
      category: "wet_food",
      item_name: "載入罐頭",
      original_amount_minor: 12000,
      currency: "TWD",
      status: "paid",
      pet_id: pet.id,
    });
    const recurring = await api(server, "POST", "/recurring-expenses", {
      category: "medical",
      item_name: "載入保險",
      amount_minor: 50000,
      interval_days: 30,
      next_due_date: localDateIn(20),
    });
    assertEqual(
      [expense.status, recurring.status],
      [201, 201],
      `expense and recurring expense stored: ${JSON.stringify([expense.body, recurring.body])}`,
    );
    loadingPets.set(server, pet);
  }
  return loadingPets.get(server);
}

/** Pictures at 1280 px and 390 px, light and dark (a phone-only part: 390 px only). */
async function pictures(page, name, phone) {
  if (!phone) return eachLook(page, (look) => screenshot(page, `${name}-${look}`));
  for (const scheme of ["light", "dark"]) {
    await showScheme(page, scheme);
    await screenshot(page, `${name}-mobile-${scheme}`);
  }
}

async function loadingCase(server, { name, tab, phone, hold: pattern, open, empty = [], busy }) {
  const pet = await loadingPet(server);
  await withPage(
    async (page) => {
      const placeholderIn = async (id, shown, when) => {
        const selector = `[data-testid="${id}"] [data-testid="loading-placeholder"]`;
        await page
          .waitForFunction(([sel, want]) => (document.querySelector(sel) !== null) === want, [selector, shown])
          .catch(() => assert(false, `${name} ${when}: ${shown ? "no placeholder" : "a placeholder left"} in ${id}`));
      };
      const release = await hold(page, pattern);
      await page.goto(`${server.baseUrl}/?tab=${tab}&token=${server.token}`);
      if (!phone) await choosePet(page, pet.id);
      await open?.(page);
      for (const id of busy) await placeholderIn(id, true, "before its answers");
      await noText(page, empty, name);
      const shot = name.replace(/[^a-z]+/gi, "-");
      await pictures(page, `loading-${shot}`, phone);
      await release();
      for (const id of busy) await placeholderIn(id, false, "after its answers");
      await pictures(page, `loaded-${shot}`, phone);
    },
    { viewport: phone ? MOBILE : { width: 1280, height: 900 } },
  );
}

/**
 * The same screens opened with those reads answered 503: once they have failed (and been tried again), none of
 * the `empty` texts shows, nor the welcome to a first pet, and each part in `failed` says why.
 */
const FAILED_IN = {
  "daily screen's day lists": ["intake-list", "energy-ring"],
  "finance ledger's totals, charts and lists": ["finance-screen", "recurring-section", "expense-table"],
  "finance ledger's totals and pie while only the statistics load": ["finance-screen", "category-pie"],
};

async function failedReadCase(server, { name, tab, phone, hold: pattern, open, empty = [], busy }) {
  const pet = await loadingPet(server);
  await withPage(
    async (page) => {
      await page.route(pattern, (route) =>
        route.request().method() === "GET" ? route.fulfill({ status: 503, body: "" }) : route.fallback(),
      );
      await page.goto(`${server.baseUrl}/?tab=${tab}&token=${server.token}`);
      if (!phone) await choosePet(page, pet.id);
      await open?.(page);
      for (const id of FAILED_IN[name] ?? busy) {
        await page
          .locator(`[data-testid="${id}"] [data-testid="read-failure"]`)
          .filter({ hasText: "請求失敗 (503)" })
          .first()
          .waitFor()
          .catch(() => assert(false, `${name}: no reason in ${id}`));
      }
      await noText(page, [...empty, "建立第一隻寵物檔案"], `${name} whose reads failed`);
      await pictures(page, `read-failed-${name.replace(/[^a-z]+/gi, "-")}`, phone);
    },
    { viewport: phone ? MOBILE : { width: 1280, height: 900 } },
  );
}

export const entryGuardTests = [
  [
    "every screen: the quick-log sheet never sends a number off its grid or below its floor, and sends on-grid ones",
    async (server) => {
      const pet = (await api(server, "POST", "/pets", { name: "格線貓", species: "cat" })).body;
      const intakes = `/pets/${pet.id}/intakes`;
      await withPage(
        async (page) => {
          await page.goto(`${server.baseUrl}/?tab=daily&token=${server.token}`);
          await choosePet(page, pet.id);
          const sheet = page.locator('[data-testid="quick-log-sheet"]');
          const form = sheet.locator("form");
          const submit = () => sheet.locator('[data-testid="quick-submit"]').click();
          const open = async () => {
            await page.locator('[data-testid="quick-log-button"]').click();
            await sheet.locator('[data-mode="intake"]').click();
          };

          await open();
          await sheet.getByRole("button", { name: "純飲水補給" }).click();
          await expectOnlyGoodValueSent(page, {
            form,
            field: sheet.locator('[data-testid="quick-water-ml"]'),
            bad: ["12.5", "-30"],
            good: "80",
            submit,
            method: "POST",
            path: intakes,
            read: (body) => body.water_ml,
          });
          await sheet.waitFor({ state: "detached" });

          await open();
          await sheet.getByRole("button", { name: "餵食記錄" }).click();
          await expectOnlyGoodValueSent(page, {
            form,
            field: sheet.locator('[data-testid="quick-grams"]'),
            bad: ["-12.345", "12.345"],
            good: "12.3",
            submit,
            method: "POST",
            path: intakes,
            read: (body) => body.amount_grams,
          });
          await screenshot(page, "quick-log-sheet-after-save-mobile-light");
        },
        { viewport: MOBILE },
      );
    },
  ],
  [
    "every screen: the lab form never sends a value off its 0.001 grid, and sends one on it",
    async (server) => {
      const pet = (await api(server, "POST", "/pets", { name: "格線狗", species: "dog" })).body;
      await withPage(async (page) => {
        await page.goto(`${server.baseUrl}/?tab=growth&token=${server.token}`);
        await choosePet(page, pet.id);
        await page.locator('[data-subtab="labs"]').click();
        const form = page.locator('[data-testid="lab-form"] form');
        await form.locator('input[name="metric_code"]').fill("BUN");
        await form.locator('input[name="metric_name"]').fill("尿素氮");
        await form.locator('input[name="unit"]').fill("mg/dL");
        await expectOnlyGoodValueSent(page, {
          form,
          field: form.locator('input[name="value"]'),
          bad: ["0.0255"],
          good: "0.025",
          submit: () => form.getByRole("button", { name: "新增數值" }).click(),
          method: "POST",
          path: `/pets/${pet.id}/lab-results`,
          read: (body) => body.value,
        });
      });
    },
  ],
  [
    "every screen: forms opened by a reload start at the selected pet and save for it",
    async (server) => {
      await api(server, "POST", "/pets", { name: "重整貓", species: "cat" });
      // The selected pet after a load is the journal's first active one; it needs a weighing for the calculator.
      const pets = (await api(server, "GET", "/pets")).body;
      const first = pets.find((p) => p.status === "active") ?? pets[0];
      if (!first.latest_weight_kg) {
        await api(server, "POST", `/pets/${first.id}/weights`, { weight_kg: 5.35, recorded_at: localDateIn(-400) });
      }
      const weight = (await api(server, "GET", "/pets")).body.find((p) => p.id === first.id).latest_weight_kg;
      assert(String(weight) !== "4.2", "the weighing differs from the calculator's default");

      await withPage(async (page) => {
        await page.goto(`${server.baseUrl}/?tab=diary&token=${server.token}`);
        const petId = await shownPetId(page);
        assertEqual(petId, first.id, "selected pet");
        await hasValue(page, '[data-testid="diary-pet"]', petId);
        await page.locator('[data-testid="diary-caption"]').fill("重整後的日記");
        const post = waitForApi(page, { method: "POST", path: "/diary", body: { caption: "重整後的日記" } });
        await page.locator('[data-testid="diary-submit"]').click();
        assertEqual(requestBody(await post).pet_id, petId, "diary entry's pet");

        await page.goto(`${server.baseUrl}/?tab=care&token=${server.token}`);
        await shownPetId(page);
        await hasValue(page, '[data-testid="schedule-target"]', petId);
        await page.locator('[data-testid="schedule-title"]').fill("重整後的任務");
        const schedule = waitForApi(page, { method: "POST", path: "/schedules", body: { title: "重整後的任務" } });
        await page.locator('[data-testid="schedule-submit"]').click();
        assertEqual(requestBody(await schedule).pet_id, petId, "care task's pet");

        await page.goto(`${server.baseUrl}/?tab=calculators&token=${server.token}`);
        await shownPetId(page);
        await page.locator('[data-subtab="energy"]').click();
        // The field takes the weighing once the pet's data is in.
        await page
          .getByLabel("目標體重 (kg)")
          .and(page.locator(`[value="${weight}"]`))
          .waitFor();
      });
    },
  ],
  [
    "every screen: a double click on a write button within one frame sends one request",
    async (server) => {
      const pet = (await api(server, "POST", "/pets", { name: "連點貓", species: "cat" })).body;
      const task = (
        await api(server, "POST", "/schedules", {
          pet_id: pet.id,
          title: "連點驅蟲",
          category: "deworming",
          interval_days: 30,
          next_due_date: localDateIn(0),
        })
      ).body;
      await withPage(async (page) => {
        const once = async (button, method, path) => {
          const calls = countCalls(page, method, path);
          const answer = waitForApi(page, { method, path });
          await doubleClick(button);
          assertEqual((await answer).status(), path.endsWith("/complete") ? 200 : 201, `${path} status`);
          // Both clicks run in one task, so a second request would leave before the first one's answer.
          assertEqual(calls.length, 1, `requests for ${path}`);
        };

        await page.goto(`${server.baseUrl}/?tab=care&token=${server.token}`);
        const card = page.locator('[data-testid="schedule-card"]').filter({ hasText: "連點驅蟲" });
        await once(card.locator('[data-testid="check-in"]'), "POST", `/schedules/${task.id}/complete`);
        const logs = (await api(server, "GET", "/care-logs")).body.filter((l) => l.schedule_id === task.id);
        assertEqual(logs.length, 1, "check-ins stored");

        await page.goto(`${server.baseUrl}/?tab=growth&token=${server.token}`);
        await choosePet(page, pet.id);
        await page.locator('[data-subtab="health"]').click();
        const health = page.locator('[data-testid="health-form"]');
        await health.locator('input[name="title"]').fill("連點回診");
        await once(health.getByRole("button", { name: "新增" }), "POST", `/pets/${pet.id}/health-records`);

        await page.goto(`${server.baseUrl}/?tab=daily&token=${server.token}`);
        await choosePet(page, pet.id);
        await page.locator('[data-testid="intake-name"]').fill("連點罐頭");
        await once(page.locator('[data-testid="intake-submit"]'), "POST", `/pets/${pet.id}/intakes`);
        await once(
          page.locator('[data-testid="quick-water"]').getByRole("button", { name: "+30 ml" }),
          "POST",
          `/pets/${pet.id}/intakes`,
        );
        const stored = (await api(server, "GET", `/pets/${pet.id}/intakes`)).body;
        assertEqual(stored.length, 2, "intakes stored");
      });
    },
  ],
  [
    "every screen: lists not yet answered show a placeholder, never their empty text or the first-run welcome",
    async (server) => {
      const pet = (await api(server, "POST", "/pets", { name: "等待貓", species: "cat" })).body;
      await withPage(async (page) => {
        const releasePets = await hold(page, /\/api\/v1\/pets$/);
        const releaseRecords = await hold(page, /\/health-records$/);
        await page.goto(`${server.baseUrl}/?tab=dashboard&token=${server.token}`);
        await page.locator('[data-testid="loading-placeholder"]').first().waitFor();
        await noText(page, ["建立第一隻寵物檔案", "0 筆"], "the dashboard before the pet list");
        await eachLook(page, (look) => screenshot(page, `loading-dashboard-${look}`));
        await page.setViewportSize({ width: 1280, height: 900 });
        await releasePets();
        await page.locator('[data-testid="recent-health"]').waitFor();
        await page.locator('[data-testid="loading-placeholder"]').first().waitFor();
        await noText(page, ["建立第一隻寵物檔案", "0 筆", "尚無醫療紀錄"], "the dashboard before the records");
        await page.emulateMedia({ colorScheme: "dark" });
        await screenshot(page, "loading-dashboard-cards-desktop-dark");
        await page.setViewportSize(MOBILE);
        await page.emulateMedia({ colorScheme: "light" });
        await screenshot(page, "loading-dashboard-cards-mobile-light");
        await page.setViewportSize({ width: 1280, height: 900 });
        await releaseRecords();
        await page.locator('[data-testid="loading-placeholder"]').first().waitFor({ state: "detached" });
        await choosePet(page, pet.id);

        // A list whose read failed says so once it has answered, and is not drawn as empty.
        await page.route(/\/api\/v1\/care-logs$/, (route) => route.fulfill({ status: 500, body: '{"error":"down"}' }));
        await page.goto(`${server.baseUrl}/?tab=care&token=${server.token}`);
        await page.getByTestId("care-logs").getByTestId("read-failure").filter({ hasText: "請求失敗 (500)" }).waitFor();
        assertEqual(await page.getByText("尚無打卡紀錄").count(), 0, "the empty text of a list whose read failed");
      });
    },
  ],
  ...LOADING_CASES.map((c) => [
    `every screen, until its answers arrive: the ${c.name} — the placeholder, never an empty text or a zero`,
    (server) => loadingCase(server, c),
  ]),
  ...LOADING_CASES.map((c) => [
    `every screen, when its reads fail: the ${c.name} — the reason, never an empty text or a zero`,
    (server) => failedReadCase(server, c),
  ]),
];
