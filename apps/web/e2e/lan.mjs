// End-to-end tests of the LAN companion link: the desktop starts a session over the loopback API, a browser
// opens the pairing link as a phone would, and the session is stopped again.
import {
  actAsDesktop,
  api as call,
  assert,
  assertEqual,
  isApiCall,
  openBrowser,
  runSuite,
  screenshot,
  showScheme,
  waitForApi,
} from "./harness.mjs";
import { localDateIn, requestBody } from "./journal.mjs";

const PHONE = { width: 390, height: 844 };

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

/** Runs `fn` with a fresh LAN session, stopped after it whatever happens. */
async function withSession(server, fn) {
  const session = await api(server, "POST", "/api/v1/sync/lan/start");
  try {
    return await fn(session);
  } finally {
    await api(server, "POST", "/api/v1/sync/lan/stop");
  }
}

async function withPhone(options, fn) {
  const browser = await openBrowser({ viewport: PHONE, ...options });
  try {
    return await fn(browser.page);
  } finally {
    await browser.close();
  }
}

/** Tells the page it was hidden or shown again, as a phone's browser does when it is left and come back to. */
async function setVisibility(page, state) {
  await page.evaluate((visibility) => {
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => visibility });
    Object.defineProperty(document, "hidden", { configurable: true, get: () => visibility === "hidden" });
    document.dispatchEvent(new Event("visibilitychange"));
  }, state);
}

const scheduleCard = (page, title) => page.locator('[data-testid="schedule-card"]').filter({ hasText: title });
const isDisabled = (locator) => locator.evaluate((el) => el.disabled || el.getAttribute("aria-disabled") === "true");

/** Gives the window the focus again, as a desktop window the household switches back to. */
const focusWindow = (page) => page.evaluate(() => window.dispatchEvent(new Event("focus")));

/** A page of the desktop window on the loopback server, 1280 wide. */
async function withDesktop(server, fn) {
  const desktop = await openBrowser();
  try {
    await actAsDesktop(desktop.page, server);
    return await fn(desktop.page);
  } finally {
    await desktop.close();
  }
}

async function makeSchedule(server, petId, title) {
  const schedule = (
    await call(server, "POST", "/schedules", {
      pet_id: petId,
      title,
      category: "medication",
      interval_days: 1,
      next_due_date: localDateIn(0),
    })
  ).body;
  assert(schedule?.id, `schedule made: ${JSON.stringify(schedule)}`);
  return schedule;
}

async function checkInOn(page, schedule) {
  const done = waitForApi(page, { method: "POST", path: `/schedules/${schedule.id}/complete` });
  await scheduleCard(page, schedule.title).getByTestId("check-in").click();
  assertEqual((await done).status(), 200, `check-in of ${schedule.title}`);
}

/** The session's idle deadline as the desktop reads it. */
const idleDeadline = async (server) => (await api(server, "GET", "/api/v1/sync/lan/status")).expires_at;

const tests = [
  [
    "the desktop's care page reads a phone's check-in when its window gets the focus, and polls while the link runs",
    async (server) => {
      const pet = (await call(server, "POST", "/pets", { name: "Bobo", species: "dog" })).body;
      const heart = await makeSchedule(server, pet.id, "Heart pill");
      const ear = await makeSchedule(server, pet.id, "Ear drops");
      await withSession(server, async (session) =>
        withDesktop(server, async (desktop) =>
          withPhone({}, async (phone) => {
            await desktop.goto(`${server.baseUrl}/?tab=care`);
            await phone.goto(`${session.qr_payload}&tab=care`);
            for (const page of [desktop, phone]) await scheduleCard(page, "Heart pill").locator('[data-due="today"]').waitFor();

            await checkInOn(phone, heart);
            // The window comes back: the list is read again before its old row can be checked in.
            const reread = waitForApi(desktop, { path: "/schedules" });
            await focusWindow(desktop);
            assertEqual((await reread).status(), 200, "the desktop's read on the focus");
            await scheduleCard(desktop, "Heart pill").locator('[data-due="upcoming"]').waitFor();

            // With the link running, the desktop also reads the list on its own while it is shown.
            await checkInOn(phone, ear);
            const polled = waitForApi(desktop, { path: "/schedules", timeout: 45_000 });
            assertEqual((await polled).status(), 200, "the desktop's poll");
            await scheduleCard(desktop, "Ear drops").locator('[data-due="upcoming"]').waitFor();
            const stored = (await call(server, "GET", "/schedules")).body.find((s) => s.id === heart.id);
            assertEqual(stored.today_completed_count, 1, "check-ins of Heart pill today");
            await screenshot(desktop, "care-desktop-after-phone-check-in-1280");
          }),
        ),
      );
    },
  ],
  [
    "a phone's stock step keeps a restock made on the desktop, and the stock reads again on return",
    async (server) => {
      const item = (
        await call(server, "POST", "/inventory", { name: "Syringes", category: "medicine", quantity: 10, unit: "支" })
      ).body;
      const stock = (page) => page.locator('[data-testid="inventory-item"]').filter({ hasText: "Syringes" });
      await withSession(server, async (session) =>
        withDesktop(server, async (desktop) =>
          withPhone({}, async (phone) => {
            await phone.goto(`${session.qr_payload}&tab=care`);
            await phone.locator('[data-subtab="inventory"]').click();
            await stock(phone).getByText("剩餘 10 支", { exact: false }).waitFor();

            // A new box on the desktop.
            await desktop.goto(`${server.baseUrl}/?tab=care`);
            await desktop.locator('[data-subtab="inventory"]').click();
            await stock(desktop).getByText("剩餘 10 支", { exact: false }).waitFor();
            const restock = await call(server, "PATCH", `/inventory/${item.id}`, { quantity: 20 });
            assertEqual(restock.status, 200, "restock");

            const minus = waitForApi(phone, { method: "PATCH", path: `/inventory/${item.id}` });
            await stock(phone).getByTestId("inventory-minus").click();
            const response = await minus;
            assertEqual(response.status(), 200, "the phone's -1");
            assertEqual(requestBody(response), { quantity_delta: -1 }, "the phone's -1 body");
            const stored = (await call(server, "GET", "/inventory")).body.find((i) => i.id === item.id);
            assertEqual(stored.quantity, 19, "stock after the restock and the phone's -1");
            await stock(phone).getByText("剩餘 19 支", { exact: false }).waitFor();
            await screenshot(phone, "care-inventory-phone-after-restock-390");

            // The desktop's page reads the stock again when its window comes back.
            const reread = waitForApi(desktop, { path: "/inventory" });
            await focusWindow(desktop);
            assertEqual((await reread).status(), 200, "the desktop's read of the stock on the focus");
            await stock(desktop).getByText("剩餘 19 支", { exact: false }).waitFor();
          }),
        ),
      );
    },
  ],
  [
    "a phone left alone moves no idle deadline: its poll and its reads on return are background reads, a tap renews",
    async (server) => {
      const pet = (await call(server, "POST", "/pets", { name: "Kiki", species: "cat" })).body;
      await makeSchedule(server, pet.id, "Brush");
      await withSession(server, async (session) =>
        withPhone({}, async (phone) => {
          const loaded = waitForApi(phone, { path: "/schedules" });
          await phone.goto(`${session.qr_payload}&tab=care`);
          await loaded;
          await scheduleCard(phone, "Brush").locator('[data-due="today"]').waitFor();
          const marks = [];
          phone.on("request", (r) => {
            const path = new URL(r.url()).pathname;
            if (path.startsWith("/api/")) marks.push([path, r.headers()["x-fernwhist-background"] ?? null]);
          });
          const before = await idleDeadline(server);

          const polled = waitForApi(phone, { path: "/schedules", timeout: 45_000 });
          assertEqual((await polled).status(), 200, "the phone's poll");
          assertEqual((await polled).request().headers()["x-fernwhist-background"], "1", "the poll's mark");
          const renewOnReturn = waitForApi(phone, { path: "/sync/lan/status" });
          const readsOnReturn = waitForApi(phone, { path: "/care-logs" });
          await setVisibility(phone, "hidden");
          await setVisibility(phone, "visible");
          assertEqual((await renewOnReturn).request().headers()["x-fernwhist-background"], "1", "the renew on return's mark");
          assertEqual((await readsOnReturn).request().headers()["x-fernwhist-background"], "1", "the read on return's mark");
          assertEqual(
            marks.filter(([, mark]) => mark !== "1"),
            [],
            "requests of the phone left alone that count as activity",
          );
          assertEqual(await idleDeadline(server), before, "idle deadline after the phone's background reads");

          // The household's own tap on 續期 renews the link.
          const renewed = waitForApi(phone, { path: "/sync/lan/status" });
          await phone.getByTestId("companion-banner").getByRole("button", { name: "續期" }).click();
          const renewal = await renewed;
          assertEqual(renewal.request().headers()["x-fernwhist-background"], undefined, "the 續期 button's mark");
          assert((await idleDeadline(server)) > before, "idle deadline after 續期");
        }),
      );
    },
  ],
  [
    "a phone left on a list whose read fails moves no idle deadline: reading it again on its own is a background read",
    async (server) => {
      await withSession(server, async (session) =>
        withPhone({}, async (phone) => {
          // The server takes each read of the ledger and the page is told it failed, as a route that keeps failing.
          const ledger = /\/api\/v1\/expenses(\?.*)?$/;
          await phone.route(ledger, async (route) => {
            if (route.request().method() !== "GET") return route.fallback();
            await route.fetch();
            await route.fulfill({ status: 503, body: "" });
          });
          await phone.goto(`${session.qr_payload}&tab=finance`);
          await phone.getByTestId("read-failure").first().waitFor();
          const before = await idleDeadline(server);
          const marks = [];
          phone.on("request", (r) => {
            const path = new URL(r.url()).pathname;
            if (path.startsWith("/api/")) marks.push([path, r.headers()["x-fernwhist-background"] ?? null]);
          });

          const again = waitForApi(phone, { path: "/expenses", timeout: 25_000 });
          assertEqual((await again).status(), 503, "the page's own read of the ledger again");
          assertEqual((await again).request().headers()["x-fernwhist-background"], "1", "its mark");
          assertEqual(
            marks.filter(([, mark]) => mark !== "1"),
            [],
            "requests of the phone left alone that count as activity",
          );
          assertEqual(await idleDeadline(server), before, "idle deadline after the page read the ledger again");
        }),
      );
    },
  ],
  [
    "a phone whose first question about its link is lost asks again: it polls, opens no tour, and shows connecting meanwhile",
    async (server) => {
      const pet = (await call(server, "POST", "/pets", { name: "Pipi", species: "cat" })).body;
      await makeSchedule(server, pet.id, "Comb");
      await withSession(server, async (session) => {
        // Dropped once: the token's page still becomes the link's phone.
        await withPhone({ tourDone: false }, async (phone) => {
          let dropped = 0;
          await phone.route(`${session.lan_url}/api/v1/sync/lan/status`, async (route) => {
            if (dropped++ === 0) return route.abort("connectionreset");
            return route.continue();
          });
          await phone.goto(`${session.qr_payload}&tab=care`);
          await scheduleCard(phone, "Comb").waitFor();
          assert(dropped >= 2, `the first question was asked again (${dropped} asked)`);
          await phone.getByTestId("companion-banner").waitFor();
          assertEqual(await phone.getByRole("dialog").count(), 0, "dialogs on the phone");
          const polled = waitForApi(phone, { path: "/schedules", timeout: 45_000 });
          assertEqual((await polled).status(), 200, "the phone still polls");
          assertEqual(await phone.getByRole("dialog").count(), 0, "dialogs on the phone after its poll");
        });
        // Without its token and the first answer lost: no empty journal, the pairing notice once it knows.
        await withPhone({ tourDone: false, locale: "en-US" }, async (phone) => {
          let release;
          const released = new Promise((resolve) => (release = resolve));
          let asked = 0;
          await phone.route(`${session.lan_url}/api/v1/sync/lan/status`, async (route) => {
            asked += 1;
            if (asked === 1) return route.abort("connectionreset");
            if (asked === 2) await released;
            return route.continue();
          });
          await phone.goto(`${session.lan_url}/`);
          const connecting = phone.getByTestId("link-check");
          await connecting.getByText("Connecting…").waitFor();
          await screenshot(phone, "companion-connecting-390-en");
          assertEqual(await phone.locator("[data-active-tab]").count(), 0, "journal frame while connecting");
          release();
          await phone.getByTestId("pairing-needed").waitFor();
          assertEqual(await phone.getByTestId("pairing-needed").getAttribute("data-reason"), "no-token", "reason");
          assertEqual(await phone.locator("[data-active-tab]").count(), 0, "journal frame without a token");
          assertEqual(await phone.getByRole("dialog").count(), 0, "dialogs without a token");
        });
      });
    },
  ],
  [
    "a link without its token, or with one the session refuses, says how to pair and draws no journal",
    async (server) =>
      withSession(server, async (session) => {
        const cases = [
          ["no-token", `${session.lan_url}/`, "zh-TW", "這個網址少了配對驗證碼"],
          ["refused", `${session.lan_url}/?token=${"0".repeat(52)}`, "zh-TW", "這次的區網連線已結束"],
          ["no-token", `${session.lan_url}/?tab=pets`, "en-US", "This address is missing its pairing code"],
          ["refused", `${session.lan_url}/?token=${session.pair_token}x`, "zh-CN", "本次局域网连接已结束"],
        ];
        for (const [reason, url, locale, title] of cases) {
          await withPhone({ tourDone: false, locale }, async (page) => {
            const writes = [];
            page.on("request", (r) => r.method() !== "GET" && writes.push(`${r.method()} ${r.url()}`));
            const check = waitForApi(page, { path: "/sync/lan/status" });
            await page.goto(url);
            const notice = page.getByTestId("pairing-needed");
            await notice.getByRole("heading", { name: title }).waitFor();
            assertEqual(await notice.getAttribute("data-reason"), reason, `reason of ${url}`);
            assertEqual((await check).status(), 401, `the page's question with ${reason}`);
            // Nothing of the journal behind it: no frame, no tour, no welcome card, no form for a first pet.
            assertEqual(await page.locator("[data-active-tab]").count(), 0, `journal frame for ${reason}`);
            assertEqual(await page.getByRole("dialog").count(), 0, `dialogs for ${reason}`);
            assertEqual(writes, [], `writes of the ${reason} page`);
            if (locale === "zh-TW") await screenshot(page, `companion-${reason}-390-light`);
          });
        }
      }),
  ],
  [
    "a phone back on the care screen shows another phone's check-in and makes no check-in or undo from before",
    async (server) => {
      const pet = (await call(server, "POST", "/pets", { name: "Momo", species: "dog" })).body;
      const walk = (
        await call(server, "POST", "/schedules", {
          pet_id: pet.id,
          title: "Walk",
          category: "other",
          interval_days: 1,
          next_due_date: localDateIn(0),
        })
      ).body;
      assert(walk?.id, `schedule made: ${JSON.stringify(walk)}`);
      await withSession(server, async (session) =>
        withPhone({}, async (phoneA) =>
          withPhone({}, async (phoneB) => {
            for (const page of [phoneA, phoneB]) {
              await page.goto(`${session.qr_payload}&tab=care`);
              await scheduleCard(page, "Walk").locator('[data-due="today"]').waitFor();
            }
            await setVisibility(phoneA, "hidden");

            const done = waitForApi(phoneB, { method: "POST", path: `/schedules/${walk.id}/complete` });
            await scheduleCard(phoneB, "Walk").getByTestId("check-in").click();
            assertEqual((await done).status(), 200, "phone B's check-in");

            // Phone A's read on its return is held until its old list has been tried.
            let arrived;
            const held = new Promise((resolve) => (arrived = resolve));
            let release;
            const released = new Promise((resolve) => (release = resolve));
            await phoneA.route(`${session.lan_url}/api/v1/schedules`, async (route) => {
              arrived();
              await released;
              await route.continue();
            });
            const checkIns = [];
            phoneA.on(
              "request",
              (r) => isApiCall(r, { method: "POST", path: `/schedules/${walk.id}/complete` }) && checkIns.push(r.url()),
            );
            const reread = waitForApi(phoneA, { path: "/schedules" });
            const logsReread = waitForApi(phoneA, { path: "/care-logs" });
            await setVisibility(phoneA, "visible");
            await held;
            // The tap on the card read before the page was hidden is taken, and held for the list read afresh.
            const button = scheduleCard(phoneA, "Walk").getByTestId("check-in");
            assert(!(await isDisabled(button)), "check-in button of the list being read again");
            await button.click();
            await scheduleCard(phoneA, "Walk").getByTestId("held-note").waitFor();
            release();
            assertEqual((await reread).status(), 200, "phone A's read on its return");
            assertEqual((await logsReread).status(), 200, "phone A's read of the logs on its return");
            await scheduleCard(phoneA, "Walk").locator('[data-due="upcoming"]').waitFor();
            // The task was done meanwhile on phone B: the card says so, and phone A sends nothing.
            await scheduleCard(phoneA, "Walk").getByRole("alert").filter({ hasText: "這次按下沒有再打卡" }).waitFor();
            await screenshot(phoneA, "care-phone-press-after-another-phone-390");
            assertEqual(checkIns, [], "check-ins sent by phone A");
            const stored = (await call(server, "GET", "/schedules")).body.find((s) => s.id === walk.id);
            assertEqual(stored.today_completed_count, 1, "check-ins of Walk today");

            // Phone B undoes it; phone A's undo of the same check-in is refused and its row reads again.
            const log = phoneB.locator(`[data-testid="care-log"][data-reverted="false"]`).first();
            const logId = await log.getAttribute("data-log-id");
            const undone = waitForApi(phoneB, { method: "POST", path: `/care-logs/${logId}/undo` });
            await log.getByTestId("undo-log").click();
            assertEqual((await undone).status(), 200, "phone B's undo");
            const rowA = phoneA.locator(`[data-testid="care-log"][data-log-id="${logId}"]`);
            const refused = waitForApi(phoneA, { method: "POST", path: `/care-logs/${logId}/undo` });
            const logsAfter = waitForApi(phoneA, { path: "/care-logs" });
            await rowA.getByTestId("undo-log").click();
            assert((await refused).status() >= 400, "phone A's second undo is refused");
            assertEqual((await logsAfter).status(), 200, "phone A reads the logs after the refusal");
            await phoneA.locator(`[data-testid="care-log"][data-log-id="${logId}"][data-reverted="true"]`).waitFor();
            assertEqual(await rowA.getByTestId("undo-log").count(), 0, "undo button of the undone check-in");
          }),
        ),
      );
    },
  ],
  [
    "a wait for the read a pairing causes takes that read's answer, not a read the page before it left unanswered",
    async (server) => {
      await call(server, "POST", "/pets", { name: "Coco", species: "cat" });
      await withPhone({}, async (page) => {
        const first = await api(server, "POST", "/api/v1/sync/lan/start");
        await page.goto(first.qr_payload);
        await page.getByTestId("companion-banner").waitFor();
        await api(server, "POST", "/api/v1/sync/lan/stop");
        // A read of the page from before the navigation, sent late (as a busy page sends one) and never
        // answered: the navigation aborts it.
        await page.route(`${first.lan_url}/api/v1/pets`, () => {});
        await withSession(server, async (second) => {
          const left = waitForApi(page, { path: "/pets", failed: true });
          const pets = waitForApi(page, { path: "/pets" });
          await page.evaluate(
            (token) => void fetch("/api/v1/pets", { headers: { Authorization: `Bearer ${token}` } }),
            first.pair_token,
          );
          await page.goto(second.qr_payload);
          const answer = await pets;
          assertEqual(answer.status(), 200, "the read of the pairing");
          assertEqual(new URL(answer.url()).origin, second.lan_url, "the origin of the read taken");
          const aborted = await left;
          assertEqual(
            [new URL(aborted.url()).origin, aborted.failure()?.errorText],
            [first.lan_url, "net::ERR_ABORTED"],
            "the read left behind",
          );
        });
      });
    },
  ],
  [
    "pairing the phone again opens neither the tour nor the backup reminder",
    async (server) => {
      await call(server, "POST", "/pets", { name: "Nana", species: "cat" });
      assertEqual((await call(server, "POST", "/backup/reminder-config", { reminder_days: 30 })).status, 200, "reminder on");
      try {
        assertEqual((await call(server, "GET", "/backup/reminder-status")).body.is_due, true, "a backup is due");
        await withPhone({ tourDone: false }, async (page) => {
          const reminderReads = [];
          page.on("request", (r) => isApiCall(r, { path: "/backup/reminder-status" }) && reminderReads.push(r.url()));
          const origins = [];
          for (const round of [1, 2]) {
            await withSession(server, async (session) => {
              origins.push(session.lan_url);
              // The page of the pairing before may still send a read of its own until the navigation.
              const pets = waitForApi(page, { origin: session.lan_url, path: "/pets" });
              await page.goto(session.qr_payload);
              assertEqual((await pets).status(), 200, `pets on pairing ${round}`);
              await page.locator('[data-active-tab="dashboard"]').waitFor();
              await page.getByTestId("companion-banner").waitFor();
              const tour = page.getByRole("dialog", { name: "新手教學導覽" });
              if (round === 1) {
                // The phone sees whatever a first pairing shows, and puts it away.
                if ((await tour.count()) > 0) await tour.getByRole("button", { name: "跳過教學" }).first().click();
                return;
              }
              assertEqual(await tour.count(), 0, "tour on pairing again");
              assertEqual(await page.getByTestId("backup-reminder").count(), 0, "backup reminder on pairing again");
              assertEqual(reminderReads, [], "reminder reads of the phone");
            });
          }
          assert(origins[0] !== origins[1], `two pairings, two origins: ${origins}`);
        });
      } finally {
        await call(server, "POST", "/backup/reminder-config", { reminder_days: 0, disclaimer_accepted: true });
      }
    },
  ],
  [
    "a note saved on the phone keeps the breed the desktop set while the phone's form was open",
    async (server) => {
      const pet = (await call(server, "POST", "/pets", { name: "Lulu", species: "dog" })).body;
      const editButton = (page) =>
        page.locator('[data-testid="pet-card"]').filter({ hasText: "Lulu" }).getByRole("button", { name: "編輯檔案" });
      await withSession(server, async (session) =>
        withPhone({}, async (phone) => {
          await phone.goto(`${session.qr_payload}&tab=pets`);
          await editButton(phone).click();
          const phoneForm = phone.getByTestId("pet-form");
          await phoneForm.waitFor();

          const desktop = await openBrowser();
          try {
            await actAsDesktop(desktop.page, server);
            await desktop.page.goto(`${server.baseUrl}/?tab=pets`);
            await editButton(desktop.page).click();
            const form = desktop.page.getByTestId("pet-form");
            await form.getByLabel("品種 / 品系").fill("柴犬");
            const saved = waitForApi(desktop.page, { method: "PATCH", path: `/pets/${pet.id}` });
            await form.getByRole("button", { name: "儲存變更" }).click();
            const response = await saved;
            assertEqual(response.status(), 200, "desktop's edit");
            assertEqual(requestBody(response), { breed: "柴犬" }, "desktop's edit body");
          } finally {
            await desktop.close();
          }

          await phoneForm.getByLabel("備註").fill("每天散步兩次");
          const saved = waitForApi(phone, { method: "PATCH", path: `/pets/${pet.id}` });
          await phoneForm.getByRole("button", { name: "儲存變更" }).click();
          const response = await saved;
          assertEqual(response.status(), 200, "phone's edit");
          assertEqual(requestBody(response), { notes: "每天散步兩次" }, "phone's edit body");
          const stored = (await call(server, "GET", "/pets")).body.find((p) => p.id === pet.id);
          assertEqual([stored.breed, stored.notes], ["柴犬", "每天散步兩次"], "breed and notes after both edits");
        }),
      );
    },
  ],
  [
    "the disconnect notice names the settings screen, the phone card and its button as the desktop shows them, in each language",
    async (server) => {
      const shown = { "zh-TW": "設定與備份", "zh-CN": "设置与备份", "en-US": "Settings & Backup" };
      try {
        for (const [locale, screen] of Object.entries(shown)) {
          assertEqual((await call(server, "PATCH", "/settings", { settings: { locale } })).status, 200, `locale ${locale}`);
          await withSession(server, (session) =>
            withPhone({}, async (page) => {
              await page.goto(session.qr_payload);
              await page.locator(`[data-locale="${locale}"]`).waitFor();
              await page.getByTestId("companion-banner").getByTestId("companion-countdown").waitFor();
              assertEqual((await api(server, "POST", "/api/v1/sync/lan/stop")).active, false, "stopped from the desktop");
              await setVisibility(page, "hidden");
              await setVisibility(page, "visible");
              const notice = page.getByTestId("companion-disconnect");
              await notice.waitFor();
              const way = (await notice.locator("strong").allTextContents()).at(-1);
              assertEqual(
                way,
                `「${screen}」的「手機掃碼隨手記（家中同 Wi-Fi 免裝 App）」卡片按「開啟手機掃碼連線」`,
                `the way back in ${locale}`,
              );
              for (const scheme of ["light", "dark"]) {
                await showScheme(page, scheme);
                await screenshot(page, `companion-disconnected-${locale}-390-${scheme}`);
              }
            }),
          );
        }
      } finally {
        await call(server, "PATCH", "/settings", { settings: { locale: "zh-TW" } }).catch(() => {});
      }
    },
  ],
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
          // Coming back to the tab is enough: the strip stops counting and says the link is gone.
          await setVisibility(page, "hidden");
          await setVisibility(page, "visible");
          await page.locator('[data-testid="companion-banner"][data-state="ended"]').waitFor();
          assert(
            /^(已與桌機中斷連線|區網連線已結束)$/.test((await banner.locator("span.truncate").textContent()) ?? ""),
            "the strip's text once the session is gone",
          );
          assertEqual(await banner.getByTestId("companion-countdown").textContent(), "", "countdown once the session is gone");
          const notice = page.getByRole("dialog", { name: /^(已與桌機中斷連線|區網連線授權已失效)$/ });
          await notice.waitFor();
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
