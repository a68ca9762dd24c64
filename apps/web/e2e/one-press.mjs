// End-to-end tests of one press, one change: a write whose answer is lost is taken as maybe saved and the page
// reads again what it shows before the same control acts; the press that brings a window back is taken; a list
// whose read failed says so and reads again once the server answers.
import { actAsDesktop, api, assert, assertEqual, isApiCall, screenshot, waitForApi } from "./harness.mjs";
import { localDateIn, requestBody, withPage } from "./journal.mjs";

const MOBILE = { width: 390, height: 844 };

const scheduleCard = (page, title) => page.locator('[data-testid="schedule-card"]').filter({ hasText: title });
const stockItem = (page, name) => page.locator('[data-testid="inventory-item"]').filter({ hasText: name });

/**
 * Lets the next `method` request to the path reach the server and be applied, then cuts its answer, as a phone's
 * Wi-Fi that drops it. Resolves once the server has answered and the page has been given no answer.
 */
async function cutAnswerOf(page, method, path) {
  let cut;
  const done = new Promise((resolve) => (cut = resolve));
  const url = new RegExp(`/api/v1${path.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`);
  let seen = false;
  await page.route(url, async (route) => {
    if (seen || route.request().method() !== method) return route.fallback();
    seen = true;
    const answer = await route.fetch();
    await route.abort("connectionreset");
    cut(answer.status());
  });
  return done;
}

/** Holds every GET of the path from now on until the returned release; other requests go through. */
async function holdReads(page, path) {
  const held = [];
  let open = false;
  const url = new RegExp(`/api/v1${path}$`);
  await page.route(url, (route) => {
    if (open || route.request().method() !== "GET") return route.fallback();
    held.push(route);
  });
  return {
    count: () => held.length,
    async release() {
      open = true;
      for (const route of held.splice(0)) await route.fallback();
      await page.unroute(url);
    },
  };
}

/** Collects the requests of one method to one path, from now on. */
function countCalls(page, method, path) {
  const seen = [];
  page.on("request", (r) => isApiCall(r, { method, path }) && seen.push(r));
  return seen;
}

async function makeDueTask(server, title) {
  const pet = (await api(server, "POST", "/pets", { name: `${title}貓`, species: "cat" })).body;
  const made = await api(server, "POST", "/schedules", {
    pet_id: pet.id,
    title,
    category: "medication",
    interval_days: 1,
    next_due_date: localDateIn(0),
  });
  assertEqual(made.status, 201, `schedule ${title} made`);
  return { pet, task: made.body };
}

/** Resolves once `n` reads matching `call` (as `waitForApi` takes it) sent from now on have been answered 503. */
function failedReads(page, call, n) {
  let seen = 0;
  return page.waitForResponse((r) => isApiCall(r.request(), call) && r.status() === 503 && ++seen === n);
}

/** Waits until nothing in the main area is drawn as loading. */
const noPlaceholder = (page) =>
  page.waitForFunction(() => document.querySelector('main [data-testid="loading-placeholder"]') === null);

const logsOf = async (server, scheduleId) =>
  (await api(server, "GET", "/care-logs")).body.filter((l) => l.schedule_id === scheduleId && l.reverted_at === null);

export const onePressTests = [
  [
    "one press: after a lost answer of − at 10 the next − stores the shown number less one",
    async (server) => {
      const item = (await api(server, "POST", "/inventory", { name: "掉線滴劑", category: "medicine", quantity: 10, unit: "瓶" }))
        .body;
      const path = `/inventory/${item.id}`;
      // A phone's page: the journal on the page's own origin with its token.
      await withPage(
        async (page) => {
          await page.goto(`${server.baseUrl}/?tab=care&token=${server.token}`);
          await page.locator('[data-subtab="inventory"]').click();
          const card = stockItem(page, "掉線滴劑");
          await card.getByText("剩餘 10 瓶", { exact: false }).waitFor();

          const cut = cutAnswerOf(page, "PATCH", path);
          await card.getByTestId("inventory-minus").click();
          assertEqual(await cut, 200, "the server's answer to the first −");
          assertEqual((await api(server, "GET", "/inventory")).body.find((i) => i.id === item.id).quantity, 9, "stored after it");
          // The page says what became of it; on a phone the link notice comes up too, and is put away.
          await card.getByRole("alert").waitFor();
          const notice = page.getByTestId("companion-disconnect");
          if ((await notice.count()) > 0) {
            await notice.getByRole("button", { name: "稍後再說" }).click();
            await notice.waitFor({ state: "detached" });
          }
          assert(
            (await card.getByRole("alert").textContent()).includes("可能已經記下"),
            `the card's words after the lost answer: ${await card.getByRole("alert").textContent()}`,
          );
          const minus = card.getByTestId("inventory-minus");
          await minus.waitFor();
          await page.waitForFunction((el) => !el.disabled, await minus.elementHandle());
          const shown = Number((await card.getByTestId("inventory-stock").textContent()).match(/剩餘 ([\d.]+) 瓶/)[1]);
          await screenshot(page, "one-press-stock-after-lost-answer-390-light");

          const second = waitForApi(page, { method: "PATCH", path, body: { quantity_delta: -1 } });
          await minus.click();
          assertEqual((await second).status(), 200, "the second −");
          const stored = (await api(server, "GET", "/inventory")).body.find((i) => i.id === item.id).quantity;
          assertEqual(stored, shown - 1, `stored after the second − pressed at ${shown}`);
          assertEqual(shown, 9, "the number shown after the lost answer");
          await card.getByText("剩餘 8 瓶", { exact: false }).waitFor();
        },
        { viewport: MOBILE },
      );
      await api(server, "DELETE", `/inventory/${item.id}`);
    },
  ],
  [
    "one press: after a lost check-in answer a second tap on the card that showed it due makes no second log",
    async (server) => {
      const { pet, task } = await makeDueTask(server, "掉線點眼");
      try {
        await withPage(async (page) => {
          await actAsDesktop(page, server);
          await page.goto(`${server.baseUrl}/?tab=care`);
          const card = scheduleCard(page, "掉線點眼");
          await card.locator('[data-due="today"]').waitFor();
          const checkIns = countCalls(page, "POST", `/schedules/${task.id}/complete`);

          const cut = cutAnswerOf(page, "POST", `/schedules/${task.id}/complete`);
          // The list the page reads again after the lost answer is held, so the second tap lands on the card that
          // still shows the task due.
          const reads = await holdReads(page, "/schedules");
          await card.getByTestId("check-in").click();
          assertEqual(await cut, 200, "the server's answer to the first check-in");
          assertEqual((await logsOf(server, task.id)).length, 1, "logs after the first tap");

          await card.locator('[data-due="today"]').waitFor();
          const secondSent = waitForApi(page, { method: "POST", path: `/schedules/${task.id}/complete` });
          await card.getByTestId("check-in").click();
          await reads.release();
          // What the second tap came to: a second check-in sent, or the card's word that it made none.
          await Promise.race([secondSent, card.getByRole("alert").filter({ hasText: "沒有再打卡" }).waitFor()]);
          assertEqual((await logsOf(server, task.id)).length, 1, "logs after the second tap");
          assertEqual(checkIns.length, 1, "check-ins the page sent");
          await card.locator('[data-due="upcoming"]').waitFor();
          await screenshot(page, "one-press-check-in-after-lost-answer-1280-light");
        });
      } finally {
        await api(server, "DELETE", `/schedules/${task.id}`);
        await api(server, "DELETE", `/pets/${pet.id}`);
      }
    },
  ],
  [
    "one press: a focus event followed at once by a click or Enter on 完成打卡 makes its check-in",
    async (server) => {
      const { pet, task } = await makeDueTask(server, "回窗餵藥");
      try {
        for (const press of ["click", "Enter"]) {
          await withPage(async (page) => {
            await actAsDesktop(page, server);
            await page.goto(`${server.baseUrl}/?tab=care`);
            const card = scheduleCard(page, "回窗餵藥");
            await card.locator('[data-due="today"]').waitFor();
            const button = card.getByTestId("check-in");
            if (press === "Enter") await button.focus();

            // The window comes back; its read of the list is held while the press comes.
            const reads = await holdReads(page, "/schedules");
            await page.evaluate(() => window.dispatchEvent(new Event("focus")));
            const checkIn = waitForApi(page, { method: "POST", path: `/schedules/${task.id}/complete` });
            if (press === "click") await button.click({ force: true });
            else await page.keyboard.press("Enter");
            await reads.release();
            assertEqual((await checkIn).status(), 200, `the check-in of the ${press} that came with the focus`);
            assertEqual(requestBody(await checkIn).completed_at, localDateIn(0), "its date");
            await card.locator('[data-due="upcoming"]').waitFor();
            await screenshot(page, `one-press-focus-${press}-1280-light`);
          });
          // The next round starts from a task due again.
          const logs = await logsOf(server, task.id);
          assertEqual(logs.length, 1, `logs after the ${press}`);
          assertEqual((await api(server, "POST", `/care-logs/${logs[0].id}/undo`)).status, 200, "undone for the next round");
        }
      } finally {
        await api(server, "DELETE", `/schedules/${task.id}`);
        await api(server, "DELETE", `/pets/${pet.id}`);
      }
    },
  ],
  [
    "one press: a list whose read fails again and then answers keeps the keyboard on 完成打卡, and Enter makes its check-in",
    async (server) => {
      const { pet, task } = await makeDueTask(server, "鍵盤點藥");
      try {
        await withPage(async (page) => {
          await actAsDesktop(page, server);
          await page.goto(`${server.baseUrl}/?tab=care`);
          const card = scheduleCard(page, "鍵盤點藥");
          await card.locator('[data-due="today"]').waitFor();
          const button = card.getByTestId("check-in");
          await button.focus();
          const focusedHere = () => button.evaluate((el) => el === document.activeElement);
          const reason = page.getByTestId("care-screen").getByTestId("read-failure");

          // The window comes back and the list's read fails: the rows read before stay, with the reason above them.
          const refuse = (route) =>
            route.request().method() === "GET" ? route.fulfill({ status: 503, body: "" }) : route.fallback();
          await page.route(/\/api\/v1\/schedules$/, refuse);
          const failed = failedReads(page, { path: "/schedules" }, 2);
          await page.evaluate(() => window.dispatchEvent(new Event("focus")));
          await failed;
          await reason.first().waitFor();
          assert(await focusedHere(), "the keyboard on 完成打卡 once the list's read failed");

          // It answers again: the reason goes, the keyboard stays.
          await page.unroute(/\/api\/v1\/schedules$/, refuse);
          const answered = waitForApi(page, { path: "/schedules" });
          await page.evaluate(() => window.dispatchEvent(new Event("focus")));
          assertEqual((await answered).status(), 200, "the list read again");
          await reason.first().waitFor({ state: "detached" });
          assert(await focusedHere(), "the keyboard on 完成打卡 once the list answered");
          const checkIn = waitForApi(page, { method: "POST", path: `/schedules/${task.id}/complete` });
          await page.keyboard.press("Enter");
          assertEqual((await checkIn).status(), 200, "the check-in of the Enter");
          await card.locator('[data-due="upcoming"]').waitFor();
        });
      } finally {
        await api(server, "DELETE", `/schedules/${task.id}`);
        await api(server, "DELETE", `/pets/${pet.id}`);
      }
    },
  ],
  [
    "one press: the ledger and the weights opened during a 503 show a reason, then their rows once the server answers",
    async (server) => {
      const pet = (await api(server, "POST", "/pets", { name: "斷線貓", species: "cat" })).body;
      const expense = await api(server, "POST", "/expenses", {
        expense_date: localDateIn(-1),
        category: "wet_food",
        item_name: "斷線罐頭",
        original_amount_minor: 9000,
        currency: "TWD",
        status: "paid",
        pet_id: pet.id,
      });
      const weight = await api(server, "POST", `/pets/${pet.id}/weights`, { weight_kg: 4.2, recorded_at: localDateIn(-1) });
      assertEqual([expense.status, weight.status], [201, 201], "expense and weight stored");
      const cases = [
        {
          name: "ledger",
          tab: "finance",
          reads: /\/api\/v1\/expenses(\/stats)?(\?.*)?$/,
          read: { path: "/expenses" },
          empty: ["精算帳本 (0)", "目前此分類無帳目紀錄", "全部 (0)"],
          row: '[data-testid="expense-row"]',
        },
        {
          name: "weights",
          tab: "growth",
          reads: new RegExp(`/api/v1/pets/${pet.id}/weights$`),
          read: { path: `/pets/${pet.id}/weights` },
          empty: ["體重 (0)"],
          row: '[data-testid="weight-row"]',
        },
      ];
      for (const c of cases) {
        await withPage(async (page) => {
          await page.route(c.reads, (route) =>
            route.request().method() === "GET" ? route.fulfill({ status: 503, body: "" }) : route.fallback(),
          );
          const failedTwice = failedReads(page, c.read, 2);
          await page.goto(`${server.baseUrl}/?tab=${c.tab}&token=${server.token}`);
          await page.locator('select[aria-label="目前檢視寵物"]:visible').first().selectOption(pet.id);
          await failedTwice;
          await noPlaceholder(page);
          const failure = page.locator(`[data-testid="read-failure"]`).filter({ hasText: "503" });
          for (const text of c.empty) {
            assertEqual(await page.getByText(text, { exact: false }).count(), 0, `"${text}" on the ${c.name} whose read failed`);
          }
          await failure.first().waitFor();
          await screenshot(page, `one-press-${c.name}-read-failed-1280-light`);

          // The server answers again: the list is read on its own and its rows come. Watched for before the route
          // is lifted, by its 200 (only the server's own answer can be one).
          const answered = page.waitForResponse((r) => isApiCall(r.request(), c.read) && r.status() === 200, {
            timeout: 25_000,
          });
          await page.unroute(c.reads);
          await answered;
          await page.locator(c.row).first().waitFor();
          assertEqual(await failure.count(), 0, `the ${c.name}'s reason once it has read`);
        });
      }
    },
  ],
  [
    "one press: a failed pets read shows its reason, no create-first-pet form and no tour",
    async (server) => {
      await api(server, "POST", "/pets", { name: "讀不到貓", species: "cat" });
      for (const viewport of [{ width: 1280, height: 800 }, MOBILE]) {
        await withPage(
          async (page) => {
            await page.route(/\/api\/v1\/pets$/, (route) =>
              route.request().method() === "GET" ? route.fulfill({ status: 503, body: "" }) : route.fallback(),
            );
            const failedTwice = failedReads(page, { path: "/pets" }, 2);
            await page.goto(`${server.baseUrl}/?tab=dashboard&token=${server.token}`);
            await failedTwice;
            await noPlaceholder(page);
            assertEqual(await page.getByText("建立第一隻寵物檔案").count(), 0, "the create-first-pet button");
            assertEqual(await page.getByRole("dialog", { name: "新手教學導覽" }).count(), 0, "the tour");
            await page.locator('[data-testid="read-failure"]').filter({ hasText: "503" }).first().waitFor();
            await screenshot(page, `one-press-pets-read-failed-${viewport.width}-light`);

            const answered = page.waitForResponse((r) => isApiCall(r.request(), { path: "/pets" }) && r.status() === 200, {
              timeout: 25_000,
            });
            await page.unroute(/\/api\/v1\/pets$/);
            await answered;
            await page.locator('[data-testid="read-failure"]').first().waitFor({ state: "detached" });
            assert((await page.getByText("建立第一隻寵物檔案").count()) === 0, "no create-first-pet once the pets are read");
          },
          { viewport, tourDone: false },
        );
      }
    },
  ],
];
