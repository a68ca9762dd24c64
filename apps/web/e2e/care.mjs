// End-to-end tests of the care screen: schedules, check-ins with their undo, snooze and the inventory.
import { api, assert, assertEqual, isApiCall, screenshot, waitForApi } from "./harness.mjs";
import { WRITE_FAILED, eachLook, localDateIn, refuseWrite, requestBody, setLocale, withPage } from "./journal.mjs";

const card = (page, title) => page.locator('[data-testid="schedule-card"]').filter({ hasText: title });
const dueChip = (page, title) => card(page, title).locator('[data-testid="due-chip"]');
const logRows = (page) => page.locator('[data-testid="care-log"]');

async function openCare(page, server, options = "") {
  await page.goto(`${server.baseUrl}/?tab=care&token=${server.token}${options}`);
  await page.locator('[data-testid="care-screen"]').waitFor();
}

async function checkIn(page, title) {
  const id = await card(page, title).getAttribute("data-schedule-id");
  const post = waitForApi(page, { method: "POST", path: `/schedules/${id}/complete` });
  await card(page, title).locator('[data-testid="check-in"]').click();
  const response = await post;
  assertEqual(response.status(), 200, `check-in of ${title}`);
  return { body: requestBody(response), result: await response.json() };
}

async function assertLowFirst(items) {
  const flags = await items.evaluateAll((els) => els.map((el) => el.getAttribute("data-low")));
  const firstHigh = flags.indexOf("false");
  assert(firstHigh === -1 || !flags.slice(firstHigh).includes("true"), `low items first: ${flags}`);
}

async function undoWith(page, button) {
  const post = waitForApi(page, { method: "POST", path: /^\/api\/v1\/care-logs\/[^/]+\/undo$/ });
  await button.click();
  const response = await post;
  assertEqual(response.status(), 200, "undo status");
  return new URL(response.url()).pathname;
}

/** Tells the page it was hidden or shown again, as a browser does when its tab is left and come back to. */
async function setVisibility(page, state) {
  await page.evaluate((visibility) => {
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => visibility });
    Object.defineProperty(document, "hidden", { configurable: true, get: () => visibility === "hidden" });
    document.dispatchEvent(new Event("visibilitychange"));
  }, state);
}

export const careTests = [
  [
    "care: plans a recurring and a one-time task, checks in with stock, undoes, snoozes and deletes",
    async (server) =>
      withPage(async (page) => {
        const today = localDateIn(0);
        const tomorrow = localDateIn(1);
        const pet = (await api(server, "POST", "/pets", { name: "可可", species: "cat" })).body;
        await openCare(page, server);

        // Stock first, so the schedule can take from it.
        await page.locator('[data-subtab="inventory"]').click();
        await page.locator('[data-testid="inventory-name"]').fill("驅蟲滴劑");
        await page.locator('[data-testid="inventory-quantity"]').fill("2");
        const postItem = waitForApi(page, { method: "POST", path: "/inventory", body: { name: "驅蟲滴劑" } });
        await page.locator('[data-testid="inventory-submit"]').click();
        const itemResponse = await postItem;
        assertEqual(itemResponse.status(), 201, "inventory create");
        const item = await itemResponse.json();
        assertEqual(
          requestBody(itemResponse),
          { name: "驅蟲滴劑", category: "medicine", quantity: 2, unit: "管", low_stock_threshold: 1, expiry_date: null },
          "inventory body",
        );
        await page.getByText("剩餘 2 管（警示線 ≤ 1）").waitFor();
        assertEqual(await page.locator('[data-testid="inventory-name"]').inputValue(), "", "name cleared after create");

        await page.locator('[data-subtab="schedules"]').click();
        const form = page.locator('[data-testid="schedule-form"]');
        // A title of blanks passes the browser's check and is refused by the server: the banner shows why.
        await form.locator('[data-testid="schedule-title"]').fill("   ");
        await form.locator('[data-testid="schedule-submit"]').click();
        await page.locator('[data-testid="care-error"]').filter({ hasText: "請輸入護理任務名稱" }).waitFor();

        await form.locator('[data-testid="schedule-target"]').selectOption(pet.id);
        await form.locator('[data-testid="schedule-title"]').fill("每月驅蟲");
        await form.locator('[data-testid="schedule-linked-item"]').selectOption(item.id);
        const postRecurring = waitForApi(page, { method: "POST", path: "/schedules", body: { title: "每月驅蟲" } });
        await form.locator('[data-testid="schedule-submit"]').click();
        const recurring = await postRecurring;
        assertEqual(recurring.status(), 201, "recurring create");
        assertEqual(
          requestBody(recurring),
          {
            pet_id: pet.id,
            title: "每月驅蟲",
            category: "deworming",
            recurrence_mode: "dynamic",
            interval_days: 30,
            is_one_time: false,
            remind_times: ["09:00"],
            next_due_date: today,
            linked_inventory_id: item.id,
            consume_quantity: 1,
            sync_to_health_record: true,
          },
          "recurring body",
        );
        assert(!(await page.locator('[data-testid="care-error"]').isVisible()), "a new submit clears the banner");
        await dueChip(page, "每月驅蟲").filter({ hasText: "今天到期" }).waitFor();
        await card(page, "每月驅蟲").getByText("扣庫：驅蟲滴劑 × 1 管").waitFor();
        await card(page, "每月驅蟲").getByText("可可").waitFor();

        await form.locator('[data-testid="schedule-target"]').selectOption("shared");
        await form.locator('[data-testid="schedule-title"]').fill("年度疫苗回診");
        await form.locator('[data-testid="schedule-one-time"]').check();
        const interval = form.locator('[data-testid="schedule-interval"]');
        assert(await interval.isDisabled(), "interval disabled for a one-time task");
        assertEqual(await interval.inputValue(), "0", "interval shown while one-time");
        await form.getByText("一次性行程").waitFor();
        await form.locator('[data-testid="schedule-due"]').fill(tomorrow);
        await form.locator('[data-testid="schedule-times"]').fill("08:00，20:00 21:00");
        const postOnce = waitForApi(page, { method: "POST", path: "/schedules", body: { title: "年度疫苗回診" } });
        await form.locator('[data-testid="schedule-submit"]').click();
        const once = await postOnce;
        assertEqual(once.status(), 201, "one-time create");
        const onceBody = requestBody(once);
        assertEqual(
          [onceBody.pet_id, onceBody.interval_days, onceBody.is_one_time, onceBody.remind_times, onceBody.linked_inventory_id],
          [null, 0, true, ["08:00", "20:00", "21:00"], null],
          "one-time body",
        );
        await dueChip(page, "年度疫苗回診")
          .filter({ hasText: `下次：${tomorrow}` })
          .waitFor();
        await card(page, "年度疫苗回診").getByText("全家庭公用").waitFor();
        await card(page, "年度疫苗回診").getByText("08:00 / 20:00 / 21:00").waitFor();
        await page.locator('[data-subtab="schedules"]').filter({ hasText: "(2)" }).waitFor();

        // Check-in takes one from the stock of two, which leaves it at the threshold: low.
        const first = await checkIn(page, "每月驅蟲");
        assertEqual(first.body, { completed_at: today, completed_via: "desktop" }, "check-in body");
        const toast = page.locator('[data-testid="undo-toast"]');
        await toast.filter({ hasText: "已完成「每月驅蟲」打卡" }).waitFor();
        assertEqual(
          await toast.locator('[data-testid="toast-low-stock"]').textContent(),
          "低庫存提醒：「驅蟲滴劑」僅剩 1 管",
          "low line",
        );
        await dueChip(page, "每月驅蟲")
          .filter({ hasText: `下次：${localDateIn(30)}` })
          .waitFor();
        await card(page, "每月驅蟲").getByText("連續 1 天").waitFor();
        await card(page, "每月驅蟲").getByText("今日已完成").waitFor();
        await logRows(page)
          .first()
          .filter({ hasText: `每月驅蟲完成日：${today}（已扣庫存 1）` })
          .waitFor();
        await screenshot(page, "care-checked-in-zh-TW-light");

        const undonePath = await undoWith(page, toast.locator('[data-testid="toast-undo"]'));
        assertEqual(undonePath, `/api/v1/care-logs/${first.result.log.id}/undo`, "toast undoes its check-in");
        await toast.waitFor({ state: "detached" });
        await logRows(page).first().filter({ hasText: "已撤銷回滾" }).waitFor();
        assertEqual(await logRows(page).first().getAttribute("data-reverted"), "true", "log marked reverted");
        await dueChip(page, "每月驅蟲").filter({ hasText: "今天到期" }).waitFor();
        const stock = (await api(server, "GET", "/inventory")).body.find((i) => i.id === item.id);
        assertEqual(stock.quantity, 2, "stock back after the undo");
      }),
  ],
  [
    "care: a second check-in replaces the toast, which then times out; undo from the log, snooze and delete",
    async (server) =>
      withPage(async (page) => {
        await openCare(page, server);
        const toast = page.locator('[data-testid="undo-toast"]');
        await card(page, "每月驅蟲").waitFor();

        // A second check-in replaces the toast; its undo is the second check-in's.
        const a = await checkIn(page, "每月驅蟲");
        await toast.filter({ hasText: "每月驅蟲" }).waitFor();
        const b = await checkIn(page, "年度疫苗回診");
        await toast.filter({ hasText: "已完成「年度疫苗回診」打卡" }).waitFor();
        assertEqual(await toast.count(), 1, "one toast at a time");
        assertEqual(await toast.locator('[data-testid="toast-low-stock"]').count(), 0, "no stock line without stock");
        const secondUndo = await undoWith(page, toast.locator('[data-testid="toast-undo"]'));
        assertEqual(secondUndo, `/api/v1/care-logs/${b.result.log.id}/undo`, "toast undoes the latest check-in");

        // The first one is undone from the log list.
        const liveRow = logRows(page)
          .filter({ has: page.locator('[data-testid="undo-log"]') })
          .first();
        await liveRow.filter({ hasText: "每月驅蟲" }).waitFor();
        assertEqual(
          await undoWith(page, liveRow.locator('[data-testid="undo-log"]')),
          `/api/v1/care-logs/${a.result.log.id}/undo`,
          "log undo",
        );
        await page.locator(`[data-log-id="${a.result.log.id}"][data-reverted="true"]`).waitFor();

        // The toast goes away on its own.
        await checkIn(page, "每月驅蟲");
        await toast.filter({ hasText: "已完成「每月驅蟲」打卡" }).waitFor();
        await toast.waitFor({ state: "detached" });

        // A check-in the server refused shows why on its own card, not at the screen's top, until the next one
        // goes through.
        await refuseWrite(page, "POST", `/schedules/${a.result.schedule.id}/complete`, {
          status: 400,
          code: "VALIDATION_ERROR",
          message: "打卡日期不可早於起始日",
        });
        const refusedCheckIn = waitForApi(page, { method: "POST", path: `/schedules/${a.result.schedule.id}/complete` });
        await card(page, "每月驅蟲").locator('[data-testid="check-in"]').click();
        assertEqual((await refusedCheckIn).status(), 400, "refused check-in");
        const checkInRefusal = card(page, "每月驅蟲").getByRole("alert").filter({ hasText: "打卡日期不可早於起始日" });
        await checkInRefusal.waitFor();
        assertEqual(await page.locator('[data-testid="care-error"]').count(), 0, "no banner at the screen's top");
        await checkIn(page, "每月驅蟲");
        await toast.filter({ hasText: "已完成「每月驅蟲」打卡" }).waitFor();
        assertEqual(await checkInRefusal.count(), 0, "the refusal once a check-in went through");
        await toast.waitFor({ state: "detached" });

        // A snooze the server could not make leaves the date, with the reason on the task's card.
        await refuseWrite(page, "POST", `/schedules/${b.result.schedule.id}/snooze`);
        const refusedSnooze = waitForApi(page, { method: "POST", path: `/schedules/${b.result.schedule.id}/snooze` });
        await card(page, "年度疫苗回診").locator('[data-testid="snooze"]').click();
        assertEqual((await refusedSnooze).status(), 500, "refused snooze");
        const snoozeRefusal = card(page, "年度疫苗回診").getByRole("alert").filter({ hasText: WRITE_FAILED });
        await snoozeRefusal.waitFor();
        await screenshot(page, "care-snooze-refused-zh-TW-light");

        // Snooze the task due tomorrow: two days from its due date.
        const snooze = waitForApi(page, { method: "POST", path: `/schedules/${b.result.schedule.id}/snooze` });
        await card(page, "年度疫苗回診").locator('[data-testid="snooze"]').click();
        assertEqual(requestBody(await snooze), { days: 2 }, "snooze body");
        await dueChip(page, "年度疫苗回診")
          .filter({ hasText: `下次：${localDateIn(3)}` })
          .waitFor();
        assertEqual(await snoozeRefusal.count(), 0, "the refusal once the task is snoozed");

        const logRow = page.locator(`[data-log-id="${a.result.log.id}"]`);
        await refuseWrite(page, "DELETE", `/care-logs/${a.result.log.id}`);
        const refusedLogDelete = waitForApi(page, { method: "DELETE", path: `/care-logs/${a.result.log.id}` });
        await logRow.getByRole("button", { name: "刪除此筆打卡紀錄" }).click();
        assertEqual((await refusedLogDelete).status(), 500, "refused log delete");
        await logRow.getByRole("alert").filter({ hasText: WRITE_FAILED }).waitFor();
        const removeLog = waitForApi(page, { method: "DELETE", path: `/care-logs/${a.result.log.id}` });
        await page.locator(`[data-log-id="${a.result.log.id}"]`).getByRole("button", { name: "刪除此筆打卡紀錄" }).click();
        assertEqual((await removeLog).status(), 204, "log delete");

        const removeSchedule = waitForApi(page, { method: "DELETE", path: `/schedules/${b.result.schedule.id}` });
        await card(page, "年度疫苗回診").locator('[data-testid="delete-schedule"]').click();
        assertEqual((await removeSchedule).status(), 204, "schedule delete");
        await card(page, "年度疫苗回診").waitFor({ state: "detached" });
        // The log of the deleted task stays, under the generic name.
        await logRows(page).filter({ hasText: "護理任務完成日" }).first().waitFor();
      }),
  ],
  [
    "care: keeps the inventory, low items first, steps quantities by one and deletes",
    async (server) => {
      const filterItem = await api(server, "POST", "/inventory", {
        name: "飲水機濾芯",
        category: "care",
        quantity: 5,
        unit: "片",
        expiry_date: "2027-06-30",
      });
      const litterItem = await api(server, "POST", "/inventory", {
        name: "豆腐砂",
        category: "litter",
        quantity: 1.5,
        unit: "包",
        low_stock_threshold: 1,
      });
      await withPage(async (page) => {
        await openCare(page, server);
        await page.locator('[data-subtab="inventory"]').click();
        const items = page.locator('[data-testid="inventory-item"]');
        await items.filter({ hasText: "飲水機濾芯" }).waitFor();
        await assertLowFirst(items);
        await items.filter({ hasText: "飲水機濾芯" }).getByText("剩餘 5 片（警示線 ≤ 1）・效期 2027-06-30").waitFor();

        const litter = items.filter({ hasText: "豆腐砂" });
        assertEqual(await litter.getAttribute("data-low"), "false", "1.5 above 1 is not low");
        const litterPath = `/inventory/${litterItem.body.id}`;
        const filterPath = `/inventory/${filterItem.body.id}`;
        const minus = waitForApi(page, { method: "PATCH", path: litterPath });
        await litter.locator('[data-testid="inventory-minus"]').click();
        // A step goes as a change of the stock the server holds, not as a count read here.
        assertEqual(requestBody(await minus), { quantity_delta: -1 }, "-1 body");
        await litter.getByText("剩餘 0.5 包", { exact: false }).waitFor();
        await litter.filter({ hasText: "低庫存" }).waitFor();
        await assertLowFirst(items);
        const minusAgain = waitForApi(page, { method: "PATCH", path: litterPath });
        await items.filter({ hasText: "豆腐砂" }).locator('[data-testid="inventory-minus"]').click();
        assertEqual(requestBody(await minusAgain), { quantity_delta: -1 }, "-1 at 0.5 body");
        await items.filter({ hasText: "豆腐砂" }).getByText("剩餘 0 包", { exact: false }).waitFor();
        assertEqual(
          (await api(server, "GET", "/inventory")).body.find((i) => i.id === litterItem.body.id).quantity,
          0,
          "-1 stops at 0",
        );
        // A change the server could not make leaves the stock, with the reason on the item.
        await refuseWrite(page, "PATCH", filterPath);
        const refusedPlus = waitForApi(page, { method: "PATCH", path: filterPath });
        await items.filter({ hasText: "飲水機濾芯" }).locator('[data-testid="inventory-plus"]').click();
        assertEqual((await refusedPlus).status(), 500, "refused +1");
        await items.filter({ hasText: "剩餘 5 片" }).getByRole("alert").filter({ hasText: WRITE_FAILED }).waitFor();
        const plus = waitForApi(page, { method: "PATCH", path: filterPath });
        await items.filter({ hasText: "飲水機濾芯" }).locator('[data-testid="inventory-plus"]').click();
        assertEqual(requestBody(await plus), { quantity_delta: 1 }, "+1 body");
        await items.filter({ hasText: "剩餘 6 片" }).waitFor();
        await screenshot(page, "care-inventory-zh-TW-light");

        // Two quick presses are two changes: the second goes out while the first is still on its way (held here).
        let openFirst;
        const firstHeld = new Promise((resolve) => (openFirst = resolve));
        let patches = 0;
        await page.route(`**/api/v1${filterPath}`, async (route) => {
          if (route.request().method() !== "PATCH" || patches++ > 0) return route.fallback();
          await firstHeld;
          await route.fallback();
        });
        const isStep = (r) => isApiCall(r, { method: "PATCH", path: filterPath, body: { quantity_delta: 1 } });
        let sent = 0;
        const secondSent = page.waitForRequest((r) => isStep(r) && ++sent === 2);
        const plusButton = items.filter({ hasText: "飲水機濾芯" }).locator('[data-testid="inventory-plus"]');
        await plusButton.click();
        await plusButton.click();
        const second = await secondSent;
        openFirst();
        assertEqual((await second.response())?.status(), 200, "the second press answered");
        await items.filter({ hasText: "剩餘 8 片" }).waitFor();
        await page.unroute(`**/api/v1${filterPath}`);
        assertEqual(
          (await api(server, "GET", "/inventory")).body.find((i) => i.id === filterItem.body.id).quantity,
          8,
          "both presses kept",
        );

        const remove = waitForApi(page, { method: "DELETE", path: filterPath });
        await items.filter({ hasText: "飲水機濾芯" }).locator('[data-testid="inventory-delete"]').click();
        assertEqual((await remove).status(), 204, "item delete");
        await items.filter({ hasText: "飲水機濾芯" }).waitFor({ state: "detached" });
      });
    },
  ],
  [
    "care: shows today's progress of a task due several times a day, in every width, theme and language",
    async (server) => {
      const daily = (
        await api(server, "POST", "/schedules", {
          title: "餵藥",
          category: "medication",
          interval_days: 1,
          next_due_date: localDateIn(0),
          remind_times: ["08:00", "14:00", "20:00"],
        })
      ).body;
      for (let i = 0; i < 2; i += 1) {
        const done = await api(server, "POST", `/schedules/${daily.id}/complete`, { completed_at: localDateIn(0) });
        assertEqual(done.status, 200, "seeded check-in");
      }
      // One browser for the four looks: the theme follows the emulated system scheme.
      await withPage(async (page) => {
        await openCare(page, server);
        await eachLook(page, async (look) => {
          await page.locator('[data-subtab="schedules"]').click();
          await card(page, "餵藥").locator('[data-testid="today-progress"]').filter({ hasText: "今日進度 2 / 3" }).waitFor();
          await dueChip(page, "餵藥").filter({ hasText: "今天到期" }).waitFor();
          await screenshot(page, `care-${look}`);
          await page.locator('[data-subtab="inventory"]').click();
          await page.locator('[data-testid="inventory-item"]').first().waitFor();
          await screenshot(page, `care-inventory-${look}`);
        });
      });
    },
  ],
  [
    "care: reads its heading and tabs from the dictionary of the chosen language",
    async (server) => {
      try {
        for (const [locale, heading, tab] of [
          ["en-US", "Dynamic Care & Inventory", "Care Schedules"],
          ["zh-CN", "动态护理与库存", "护理排程"],
        ]) {
          await setLocale(server, locale);
          await withPage(async (page) => {
            await openCare(page, server);
            await page.getByRole("heading", { name: heading, level: 1 }).waitFor();
            await page.locator('[data-subtab="schedules"]').filter({ hasText: tab }).waitFor();
            await screenshot(page, `care-${locale}-light`);
          });
        }
      } finally {
        await setLocale(server, "zh-TW").catch(() => {});
      }
    },
  ],
  [
    "care: a list whose read on return failed says why, sends no check-in pressed meanwhile, and reads again once the server answers",
    async (server) => {
      const pet = (await api(server, "POST", "/pets", { name: "Sesame", species: "cat" })).body;
      const made = await api(server, "POST", "/schedules", {
        pet_id: pet.id,
        title: "Eye drops",
        category: "medication",
        interval_days: 1,
        next_due_date: localDateIn(0),
      });
      assertEqual(made.status, 201, "schedule made");
      try {
        for (const viewport of [
          { width: 1280, height: 800 },
          { width: 390, height: 844 },
        ]) {
          await withPage(
            async (page) => {
              await openCare(page, server);
              const button = card(page, "Eye drops").getByTestId("check-in");
              await button.waitFor();
              const checkIns = [];
              page.on(
                "request",
                (r) => isApiCall(r, { method: "POST", path: `/schedules/${made.body.id}/complete` }) && checkIns.push(r),
              );
              // The server is away while the page is shown again.
              await page.route("**/api/v1/schedules", (route) =>
                route.request().method() === "GET" ? route.fulfill({ status: 503, body: "" }) : route.continue(),
              );
              const refused = waitForApi(page, { path: "/schedules" });
              const renewed = waitForApi(page, { path: "/sync/lan/status" });
              await setVisibility(page, "hidden");
              await setVisibility(page, "visible");
              assertEqual((await refused).status(), 503, "the read on return");
              // This page's token is no LAN session's: its strip's renew on return says so, and is put away.
              assertEqual((await (await renewed).json()).active, false, "no LAN session");
              const notice = page.getByTestId("companion-disconnect");
              await notice.getByRole("button", { name: "稍後再說" }).click();
              await notice.waitFor({ state: "detached" });
              // The list read before stays, with the reason its newer read failed; its button stays live.
              const reason = page.getByTestId("care-screen").getByTestId("read-failure").filter({ hasText: "請求失敗 (503)" });
              await reason.first().waitFor();
              assert(await button.isEnabled(), "check-in offered while the list reads again");
              // A press now waits for the list, which does not come: it is not sent, and the card says why.
              const tried = waitForApi(page, { path: "/schedules" });
              await button.click();
              assertEqual((await tried).status(), 503, "the read the press asked for");
              await card(page, "Eye drops").getByRole("alert").filter({ hasText: "這次按下沒有送出" }).waitFor();
              assertEqual(checkIns.length, 0, "check-ins sent from the list that could not be read");
              await reason.first().scrollIntoViewIfNeeded();
              await screenshot(page, `care-stale-list-${viewport.width}`);

              // The server answers again: the list is read without any event and its reason goes. Watched for
              // before the route is lifted, by its answer (only the server's own can be a 200), so a retry that
              // fires while the route goes is the one seen.
              const answered = page.waitForResponse((r) => isApiCall(r.request(), { path: "/schedules" }) && r.status() === 200, {
                timeout: 25_000,
              });
              await page.unroute("**/api/v1/schedules");
              await answered;
              await reason.first().waitFor({ state: "detached" });
              const done = waitForApi(page, { method: "POST", path: `/schedules/${made.body.id}/complete` });
              await button.click();
              assertEqual((await done).status(), 200, "the check-in once the list has been read");
              const logs = (await api(server, "GET", "/care-logs")).body.filter((l) => l.schedule_id === made.body.id);
              assertEqual((await api(server, "POST", `/care-logs/${logs[0].id}/undo`)).status, 200, "undone for the next look");
            },
            { viewport },
          );
        }
      } finally {
        // The tests after this one count the schedules they see.
        await api(server, "DELETE", `/schedules/${made.body.id}`);
        await api(server, "DELETE", `/pets/${pet.id}`);
      }
    },
  ],
];
