// End-to-end tests that what floats over the screens leaves them usable: a due backup reminder opens once,
// answers the mouse and the keyboard and keeps the focus in the view it shows, a dismissal outlasts the tour,
// the update notice leaves every screen's last controls and the quick-log button in reach, the more sheet
// stands above whatever floats on the page (the care screen's undo toast too), a reminder that opened by itself
// leaves the focus on the screen's heading, and a wide table's empty message reads whole in a phone's window.
// Each test runs on a journal of its own, so that what it shows does not depend on what the tests before it left.
import { actAsDesktop, api, assertEqual, withPage, showScheme, screenshot, startServer, waitForApi } from "./harness.mjs";

const PHONE = { width: 390, height: 844 };
const WIDE = { width: 1280, height: 800 };

/** A fresh server and journal with the given pets; the backup reminder stays off unless `reminder` is set. */
export async function withJournal({ pets = 1, reminder = false }, fn) {
  const server = await startServer();
  try {
    if (!reminder) {
      const off = await api(server, "POST", "/backup/reminder-config", { reminder_days: 0, disclaimer_accepted: true });
      assertEqual(off.status, 200, "reminder switched off");
    }
    const ids = [];
    for (let i = 1; i <= pets; i += 1) {
      const pet = await api(server, "POST", "/pets", { name: `可達貓${i}`, species: "cat" });
      assertEqual(pet.status, 201, `fixture pet ${i}`);
      ids.push(pet.body.id);
    }
    return await fn(server, ids);
  } finally {
    await server.stop();
  }
}

/**
 * Scrolls the main area to its end and the control sideways into its own scroller, then names what a pointer
 * at the control's centre would hit: "itself" when the control (or a part of it) takes the click.
 */
function hitAtEnd(locator) {
  return locator.evaluate((el) => {
    const main = document.querySelector("main");
    main.scrollTop = main.scrollHeight;
    el.scrollIntoView({ block: "nearest", inline: "nearest" });
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    if (hit && el.contains(hit)) return "itself";
    return hit ? (hit.closest("[data-testid]")?.getAttribute("data-testid") ?? hit.tagName) : "nothing";
  });
}

/**
 * What the user sees at the centre and the four quarter points of each tile of the open more sheet, and at the
 * centre of each floating element: the topmost element drawn there. Inert parts of the page are counted too:
 * they cover what lies under them, although a tap passes through them to it. A tile reads "itself" when it is
 * on top at all five points; a floating element reads "more-sheet" when the sheet (panel or backdrop) covers it.
 */
function drawnOverMoreSheet(page, floaters) {
  return page.evaluate((selectors) => {
    const sheet = document.querySelector('[data-testid="more-sheet"]');
    const name = (el) => (el ? (el.closest("[data-testid]")?.getAttribute("data-testid") ?? el.tagName) : "nothing");
    const inert = [...document.querySelectorAll("[inert]")];
    inert.forEach((el) => el.removeAttribute("inert"));
    try {
      const tiles = {};
      for (const tile of sheet.querySelectorAll("[data-tab]")) {
        const r = tile.getBoundingClientRect();
        const points = [
          [0.5, 0.5],
          [0.25, 0.25],
          [0.75, 0.25],
          [0.25, 0.75],
          [0.75, 0.75],
        ];
        const tops = points.map(([fx, fy]) => document.elementFromPoint(r.left + r.width * fx, r.top + r.height * fy));
        const cover = tops.find((el) => !tile.contains(el));
        tiles[tile.getAttribute("data-tab")] = cover === undefined ? "itself" : name(cover);
      }
      const covered = {};
      for (const [what, selector] of Object.entries(selectors)) {
        const el = document.querySelector(selector);
        if (!el) {
          covered[what] = "absent";
          continue;
        }
        const r = el.getBoundingClientRect();
        const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        covered[what] = sheet.contains(top) ? "more-sheet" : name(top);
      }
      return { tiles, covered };
    } finally {
      inert.forEach((el) => el.setAttribute("inert", ""));
    }
  }, floaters);
}

/**
 * Keeps the page's 5-second timers (the undo toast's) from running out, so that a busy machine cannot take the
 * toast away between the steps that look at it.
 */
export const holdFiveSecondTimers = (page) =>
  page.addInitScript(() => {
    const start = window.setTimeout;
    window.setTimeout = (fn, ms, ...rest) => (ms === 5000 ? 0 : start.call(window, fn, ms, ...rest));
  });

const MORE_TILES = ["pets", "care", "diary", "finance", "diet-wiki", "calculators", "settings"];

/** Where the focus is: "here" when on the element, else the focused element's tag and text. */
function focusOn(locator) {
  return locator.evaluate((el) => {
    const active = document.activeElement;
    return active === el ? "here" : `${active?.tagName} ${active?.textContent?.trim().slice(0, 20) ?? ""}`.trim();
  });
}

/** Lets the page draw twice, so that whatever a step makes appear has appeared. */
const twoFrames = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

/** Where a text stands against the part of its table that the window shows (left gap, right gap, in px). */
function placeInTable(locator) {
  return locator.evaluate((el) => {
    const range = document.createRange();
    range.selectNodeContents(el);
    const text = range.getBoundingClientRect();
    let box = el;
    while (box && !box.querySelector("table") && box.tagName !== "TABLE") box = box.parentElement;
    const table = box.tagName === "TABLE" ? box : box.querySelector("table");
    let scroller = table.parentElement;
    while (!["auto", "scroll"].includes(getComputedStyle(scroller).overflowX)) scroller = scroller.parentElement;
    const t = table.getBoundingClientRect();
    const s = scroller.getBoundingClientRect();
    const left = Math.max(t.left, s.left, 0);
    const right = Math.min(t.right, s.right, window.innerWidth);
    return { leftGap: Math.round(text.left - left), rightGap: Math.round(right - text.right) };
  });
}

export const reachTests = (manifest) => [
  [
    "a due backup reminder opens once on the settings screen and the dashboard, and closes by mouse and keyboard",
    async () =>
      withJournal({ reminder: true }, async (server) => {
        const status = await api(server, "GET", "/backup/reminder-status");
        assertEqual([status.body.reminder_days, status.body.is_due], [30, true], "a fresh journal with a pet is due");
        await withPage({}, async (page) => {
          const later = (reminder) => reminder.getByRole("button", { name: "稍後提醒", exact: true });
          const cases = [
            ["settings", "a click on 稍後提醒", (r) => later(r).last().click()],
            ["settings", "a click on the ×", (r) => later(r).first().click()],
            ["settings", "Enter on 稍後提醒", (r) => later(r).last().press("Enter")],
            ["dashboard", "Space on 稍後提醒", (r) => later(r).last().press("Space")],
          ];
          for (const [tab, how, close] of cases) {
            await page.goto(`${server.baseUrl}/?tab=${tab}&token=${server.token}`);
            await page.locator(`[data-active-tab="${tab}"]`).waitFor();
            const reminder = page.getByTestId("backup-reminder");
            await reminder.first().getByText("定期備份提醒").waitFor();
            // The settings screen is drawn once its card is; any copy of its own would be there by then.
            if (tab === "settings") await page.getByTestId("backup-card").waitFor({ state: "attached" });
            assertEqual(await reminder.count(), 1, `reminders on ${tab}`);
            if (tab === "settings" && how.startsWith("a click on 稍")) {
              for (const viewport of [WIDE, PHONE]) {
                await page.setViewportSize(viewport);
                for (const scheme of ["light", "dark"]) {
                  await showScheme(page, scheme);
                  await screenshot(page, `reach-settings-reminder-${viewport.width}-${scheme}`);
                }
              }
              await page.setViewportSize(WIDE);
              await showScheme(page, "light");
            }
            await close(reminder);
            await reminder.waitFor({ state: "detached" });
            assertEqual(await page.locator("[inert]").count(), 0, `inert parts left after ${how} on ${tab}`);
          }
        });
      }),
  ],
  [
    "the due reminder moves the focus into each view it switches to, and gives it back to its opener when it closes",
    async () =>
      withJournal({ reminder: true }, async (server) => {
        await withPage({ tourDone: false }, async (page) => {
          await page.goto(`${server.baseUrl}/?tab=dashboard&token=${server.token}`);
          const tour = page.getByRole("dialog", { name: "新手教學導覽" });
          await tour.waitFor();
          // The reminder waits for the tour; what has the focus when the tour goes opens it.
          const opener = page.locator("aside").getByRole("button", { name: "重新開始新手教學" });
          await opener.focus();
          await page.keyboard.press("Escape");
          await tour.waitFor({ state: "detached" });

          const reminder = page.getByRole("dialog", { name: "定期備份提醒" });
          const disclaimer = page.getByRole("alertdialog", { name: "本機儲存資料風險與免責聲明" });
          const never = reminder.getByRole("button", { name: "永久不再提醒" });
          const keep = disclaimer.getByRole("button", { name: "取消（保留提醒）" });
          // The first control of each view, where the focus goes when the view opens (the disclaimer's check
          // box, as when the settings screen opens it).
          const exportNow = reminder.getByRole("button", { name: "立即匯出備份" });
          const check = disclaimer.getByRole("checkbox", { name: "我已了解本機儲存特性，並自行承擔未備份導致的資料遺失風險" });
          await exportNow.waitFor();
          const switches = [
            ["Enter on 永久不再提醒", () => never.press("Enter"), check],
            ["Esc in the disclaimer", () => page.keyboard.press("Escape"), exportNow],
            ["a click on 永久不再提醒", () => never.click(), check],
            ["a click on 取消（保留提醒）", () => keep.click(), exportNow],
            ["Space on 永久不再提醒", () => never.press(" "), check],
            ["Enter on 取消（保留提醒）", () => keep.press("Enter"), exportNow],
          ];
          for (const [how, act, first] of switches) {
            await act();
            await first.waitFor();
            assertEqual(await focusOn(first), "here", `focus after ${how}`);
            if (how === "Enter on 永久不再提醒" || how === "Esc in the disclaimer") {
              for (const scheme of ["light", "dark"]) {
                await showScheme(page, scheme);
                await screenshot(page, `reach-reminder-${first === check ? "disclaimer" : "view"}-1280-${scheme}`);
              }
              await showScheme(page, "light");
            }
          }
          await page.keyboard.press("Escape");
          await reminder.waitFor({ state: "detached" });
          assertEqual(await focusOn(opener), "here", "focus after Esc in the reminder view");
          assertEqual(await page.locator("[inert]").count(), 0, "inert parts left after the reminder closed");
        });
      }),
  ],
  [
    "a reminder that opened by itself hands the focus to the screen's heading when it closes, at page load or after the tour",
    async () =>
      withJournal({ reminder: true }, async (server) => {
        const later = (reminder) => reminder.getByRole("button", { name: "稍後提醒", exact: true });
        const closers = {
          "a click on 稍後提醒": (reminder) => later(reminder).last().click(),
          "a click on the ×": (reminder) => later(reminder).first().click(),
          "Enter on 稍後提醒": (reminder) => later(reminder).last().press("Enter"),
          Esc: (reminder, page) => page.keyboard.press("Escape"),
        };
        // [window, tab in the address, whether the first-run tour comes first (ended by its 跳過教學), closer]
        const cases = [
          [WIDE, "settings", false, "a click on 稍後提醒"],
          [PHONE, "care", false, "Esc"],
          [WIDE, "dashboard", true, "Enter on 稍後提醒"],
          [PHONE, "dashboard", true, "a click on the ×"],
        ];
        for (const [viewport, tab, tourFirst, how] of cases) {
          const what = `${tab} at ${viewport.width} px${tourFirst ? " after the tour" : ""}, closed by ${how}`;
          await withPage({ viewport, tourDone: !tourFirst }, async (page) => {
            await page.goto(`${server.baseUrl}/?tab=${tab}&token=${server.token}`);
            if (tourFirst) {
              // The skip button is the reminder's opener, and it leaves with the tour.
              const tour = page.getByRole("dialog", { name: "新手教學導覽" });
              await tour.getByRole("button", { name: "跳過教學", exact: true }).click();
              await tour.waitFor({ state: "detached" });
            }
            const reminder = page.getByRole("dialog", { name: "定期備份提醒" });
            await reminder.getByRole("button", { name: "立即匯出備份" }).waitFor();
            await closers[how](reminder, page);
            await reminder.waitFor({ state: "detached" });
            const heading = page.locator(`[data-active-tab="${tab}"] main h1`).first();
            assertEqual(await focusOn(heading), "here", `focus (${what})`);
          });
        }
      }),
  ],
  [
    "a dismissed reminder and update notice stay dismissed through a restarted tour until the page is reloaded",
    async () => {
      try {
        manifest.set({ latest_version: "9.5.0", download_url: "https://example.com/download" });
        await withJournal({ reminder: true }, async (server) => {
          const tourCard = (page) => page.getByRole("dialog", { name: "新手教學導覽" });
          const endings = {
            跳過教學: (page) => tourCard(page).getByRole("button", { name: "跳過教學", exact: true }).click(),
            Esc: (page) => page.keyboard.press("Escape"),
            開始使用: async (page) => {
              for (const step of [2, 3, 4, 5]) {
                await tourCard(page).getByRole("button", { name: "下一步" }).click();
                await tourCard(page).getByText(`新手教學 ${step} / 5`).waitFor();
              }
              await tourCard(page).getByRole("button", { name: "開始使用" }).click();
            },
          };
          // [window, the notice's button that closes it (null: left open), how the tour ends]
          const cases = [
            [WIDE, "稍後", "跳過教學"],
            [PHONE, "稍後提醒", "開始使用"],
            [PHONE, null, "Esc"],
          ];
          for (const [viewport, noticeClose, ending] of cases) {
            const what = `${viewport.width} px, notice ${noticeClose ?? "left open"}, tour ended by ${ending}`;
            await withPage({ viewport }, async (page) => {
              await actAsDesktop(page, server);
              await page.goto(`${server.baseUrl}/?tab=dashboard`);
              const reminder = page.getByTestId("backup-reminder");
              const notice = page.getByTestId("update-notice");
              await reminder.getByRole("button", { name: "稍後提醒", exact: true }).last().click();
              await reminder.waitFor({ state: "detached" });
              await notice.getByText("發現新版本 v9.5.0").waitFor();
              if (noticeClose) {
                await notice.getByRole("button", { name: noticeClose, exact: true }).click();
                await notice.waitFor({ state: "detached" });
              }

              await page.getByRole("button", { name: "重新開始新手教學" }).filter({ visible: true }).click();
              await tourCard(page).getByText("新手教學 1 / 5").waitFor();
              assertEqual(
                [await reminder.count(), await notice.count()],
                [0, 0],
                `reminders and notices while the tour is open (${what})`,
              );
              await endings[ending](page);
              await tourCard(page).waitFor({ state: "detached" });
              if (noticeClose) await twoFrames(page);
              else await notice.getByText("發現新版本 v9.5.0").waitFor();
              assertEqual(
                [await reminder.count(), await notice.count()],
                [0, noticeClose ? 0 : 1],
                `reminders and notices after the tour (${what})`,
              );
              assertEqual(await page.locator("[inert]").count(), 0, `inert parts after the tour (${what})`);

              await page.reload();
              await reminder.getByText("定期備份提醒").waitFor();
              await notice.getByText("發現新版本 v9.5.0").waitFor();
            });
          }
        });
      } finally {
        manifest.set(null);
      }
    },
  ],
  [
    "with an update on offer the last controls of the ledger and the pets screen and the quick-log button take clicks",
    async () => {
      try {
        // Notes make the card as tall as a real release's.
        manifest.set({
          latest_version: "9.3.0",
          published_at: "2026-12-01",
          release_notes: "修正體重表\n帳目分頁更順\n新增血檢指標",
          download_url: "https://example.com/download",
        });
        await withJournal({ pets: 7 }, async (server) => {
          for (let day = 1; day <= 12; day += 1) {
            const expense = await api(server, "POST", "/expenses", {
              expense_date: `2026-03-${String(day).padStart(2, "0")}`,
              category: "dry_food",
              item_name: `可達飼料 ${day}`,
              original_amount_minor: 1000 * day,
            });
            assertEqual(expense.status, 201, `fixture expense ${day}`);
          }
          const screens = [
            {
              tab: "finance",
              ready: (page) => page.getByTestId("page-footer").getByText("第 1 / 2 頁・共 12 筆").waitFor(),
              controls: (page) => {
                const last = page.getByTestId("expense-row").last();
                return {
                  編輯帳目: last.getByRole("button", { name: "編輯帳目" }),
                  刪除: last.getByRole("button", { name: "刪除" }),
                  上一頁: page.getByRole("button", { name: "上一頁" }),
                  下一頁: page.getByRole("button", { name: "下一頁" }),
                };
              },
            },
            {
              tab: "pets",
              ready: (page) => page.getByTestId("pet-card").nth(6).waitFor(),
              controls: (page) => {
                const last = page.getByTestId("pet-card").last();
                return {
                  編輯檔案: last.getByRole("button", { name: "編輯檔案" }),
                  彩虹橋歸檔: last.getByRole("button", { name: "彩虹橋歸檔" }),
                  刪除: last.getByRole("button", { name: "刪除" }),
                  // A click on the card's figures selects the pet.
                  選取: last.locator("dl"),
                };
              },
            },
          ];
          for (const viewport of [PHONE, WIDE]) {
            await withPage({ viewport }, async (page) => {
              await actAsDesktop(page, server);
              for (const { tab, ready, controls } of screens) {
                await page.goto(`${server.baseUrl}/?tab=${tab}`);
                await page.getByTestId("update-notice").getByText("發現新版本 v9.3.0").waitFor();
                await ready(page);
                const hits = {};
                for (const [name, control] of Object.entries(controls(page))) hits[name] = await hitAtEnd(control);
                const all = Object.fromEntries(Object.keys(hits).map((name) => [name, "itself"]));
                assertEqual(hits, all, `what the last controls of ${tab} at ${viewport.width} px hit`);
                if (tab === "finance") {
                  for (const scheme of ["light", "dark"]) {
                    await showScheme(page, scheme);
                    await screenshot(page, `reach-ledger-end-with-notice-${viewport.width}-${scheme}`);
                  }
                  await showScheme(page, "light");
                }
                if (viewport === PHONE) {
                  const button = page.getByTestId("quick-log-button");
                  assertEqual(await hitAtEnd(button), "itself", `what the quick-log button on ${tab} hits`);
                }
              }
            });
          }
        });
      } finally {
        manifest.set(null);
      }
    },
  ],
  // [window, what floats beside the quick-log button]: a test each, so that none opens its seven screens
  // several times over within one time limit.
  ...[
    [{ width: 390, height: 844 }, "notice"],
    [{ width: 390, height: 664 }, "notice"],
    [{ width: 360, height: 740 }, "notice"],
    [{ width: 390, height: 844 }, "nothing"],
    [{ width: 360, height: 740 }, "nothing"],
    [{ width: 390, height: 844 }, "tour"],
  ].map(([viewport, floats]) => [
    `an open more sheet at ${viewport.width}×${viewport.height} stands above the ${floats === "nothing" ? "quick-log button" : `${floats} and the quick-log button`}, and each tile opens its screen`,
    async () => {
      try {
        manifest.set({
          latest_version: "9.4.0",
          published_at: "2026-12-01",
          release_notes: "修正體重表\n帳目分頁更順\n新增血檢指標",
          download_url: "https://example.com/download",
        });
        await withJournal({}, async (server) => {
          const floaters = {
            notice: '[data-testid="update-notice"]',
            quickLog: '[data-testid="quick-log-button"]',
            tour: '[data-testid="onboarding-tour"] [role="dialog"]',
          };
          const what = `${floats} at ${viewport.width}×${viewport.height}`;
          await withPage({ viewport, tourDone: floats !== "tour" }, async (page) => {
            await actAsDesktop(page, server);
            // The version skipped: the check answers, but no notice shows.
            if (floats === "nothing")
              await page.addInitScript(() => localStorage.setItem("fernwhist_dismissed_update_version", "9.4.0"));
            const checked = waitForApi(page, { path: "/system/update-check" });
            await page.goto(`${server.baseUrl}/?tab=dashboard`);
            await page.getByTestId("quick-log-button").waitFor();
            if (floats === "notice") await page.getByTestId("update-notice").getByText("發現新版本 v9.4.0").waitFor();
            if (floats === "nothing") assertEqual((await checked).status(), 200, "update check status");
            if (floats === "tour") await page.getByRole("dialog", { name: "新手教學導覽" }).waitFor();

            const bar = page.locator('nav[aria-label="bottom"]');
            const sheet = page.getByTestId("more-sheet");
            await bar.getByRole("button", { name: "更多" }).click();
            await sheet.waitFor();
            const tabs = await sheet.locator("[data-tab]").evaluateAll((tiles) => tiles.map((t) => t.dataset.tab));
            assertEqual(tabs.length, 7, `tiles (${what})`);
            const { tiles, covered } = await drawnOverMoreSheet(page, floaters);
            assertEqual(tiles, Object.fromEntries(tabs.map((tab) => [tab, "itself"])), `what is drawn over the tiles (${what})`);
            const expected = { notice: "absent", quickLog: "more-sheet", tour: "absent" };
            if (floats !== "nothing") expected[floats] = "more-sheet";
            assertEqual(covered, expected, `what is drawn over the floating elements (${what})`);
            if (floats === "notice" && viewport.height !== 664) {
              for (const scheme of ["light", "dark"]) {
                await showScheme(page, scheme);
                await screenshot(page, `reach-more-sheet-with-notice-${viewport.width}-${scheme}`);
              }
              await showScheme(page, "light");
            }

            // A tap at the centre of each tile opens its screen.
            for (const tab of tabs) {
              if (!(await sheet.isVisible())) await bar.getByRole("button", { name: "更多" }).click();
              const box = await sheet.locator(`[data-tab="${tab}"]`).boundingBox();
              await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
              await page.locator(`[data-active-tab="${tab}"]`).waitFor();
              await sheet.waitFor({ state: "detached" });
            }
          });
        });
      } finally {
        manifest.set(null);
      }
    },
  ]),
  [
    "the care screen's undo toast stays under an open more sheet, hides none of its tiles and undoes once the sheet closes",
    async () =>
      withJournal({}, async (server) => {
        const item = await api(server, "POST", "/inventory", {
          name: "驅蟲滴劑",
          category: "medicine",
          quantity: 2,
          unit: "管",
          low_stock_threshold: 1,
        });
        assertEqual(item.status, 201, "fixture item");
        // Twelve characters, and a check-in that leaves the stock low: the toast at its widest and tallest.
        const title = "每月體內外驅蟲與滴劑補充";
        const schedule = await api(server, "POST", "/schedules", {
          title,
          category: "deworming",
          interval_days: 30,
          next_due_date: "2026-12-01",
          linked_inventory_id: item.body.id,
          consume_quantity: 1,
        });
        assertEqual(schedule.status, 201, "fixture schedule");
        for (const viewport of [{ width: 360, height: 740 }, PHONE]) {
          const what = `${viewport.width}×${viewport.height}`;
          await withPage({ viewport }, async (page) => {
            await holdFiveSecondTimers(page);
            await page.goto(`${server.baseUrl}/?tab=care&token=${server.token}`);
            const checkIn = waitForApi(page, { method: "POST", path: `/schedules/${schedule.body.id}/complete` });
            await page.getByTestId("schedule-card").filter({ hasText: title }).getByRole("button", { name: "完成打卡" }).click();
            const checked = await checkIn;
            assertEqual(checked.status(), 200, `check-in (${what})`);
            const logId = (await checked.json()).log.id;
            const toast = page.getByTestId("undo-toast").filter({ hasText: `已完成「${title}」打卡` });
            await toast.getByTestId("toast-low-stock").waitFor();

            const bar = page.locator('nav[aria-label="bottom"]');
            const sheet = page.getByTestId("more-sheet");
            await bar.getByRole("button", { name: "更多" }).click();
            await sheet.waitFor();
            const { tiles, covered } = await drawnOverMoreSheet(page, {
              toast: '[data-testid="undo-toast"]',
              undo: '[data-testid="toast-undo"]',
            });
            assertEqual(
              tiles,
              Object.fromEntries(MORE_TILES.map((tab) => [tab, "itself"])),
              `what is drawn over the tiles (${what})`,
            );
            assertEqual(covered, { toast: "more-sheet", undo: "more-sheet" }, `what is drawn over the toast (${what})`);
            if (viewport.width === 360) {
              for (const scheme of ["light", "dark"]) {
                await showScheme(page, scheme);
                await screenshot(page, `reach-more-sheet-with-toast-360-${scheme}`);
              }
              await showScheme(page, "light");
            }

            // Closed again within the toast's time, the sheet gives the toast back, and its button undoes.
            await bar.getByRole("button", { name: "更多" }).click();
            await sheet.waitFor({ state: "detached" });
            const undo = waitForApi(page, { method: "POST", path: `/care-logs/${logId}/undo` });
            await toast.getByRole("button", { name: "一鍵撤銷" }).click();
            assertEqual((await undo).status(), 200, `undo from the toast (${what})`);
            await toast.waitFor({ state: "detached" });
            assertEqual(await page.locator('[data-active-tab="care"]').count(), 1, `still on the care screen (${what})`);
          });
        }
      }),
  ],
  [
    "the empty weight, lab and food tables show their message whole in a phone's window",
    async () =>
      withJournal({}, async (server) => {
        const tables = [
          ["weights", "growth", null, "尚無體重紀錄"],
          ["labs", "growth", '[data-subtab="labs"]', "尚無血檢數值紀錄"],
          ["foods", "diet-wiki", null, "尚無食品資料，請從上方新增"],
        ];
        await withPage({ viewport: PHONE }, async (page) => {
          for (const [name, tab, subtab, message] of tables) {
            await page.goto(`${server.baseUrl}/?tab=${tab}&token=${server.token}`);
            if (subtab) await page.locator(subtab).click();
            const text = page.getByText(message, { exact: true });
            await text.waitFor();
            const { leftGap, rightGap } = await placeInTable(text);
            // Whole in the visible part, and centred there rather than against an edge.
            assertEqual(
              [leftGap >= 0, rightGap >= 0, Math.abs(leftGap - rightGap) <= 8],
              [true, true, true],
              `${name}: "${message}" ${leftGap} px from the visible part's left and ${rightGap} px from its right`,
            );
            if (name === "labs") {
              await text.evaluate((el) => el.scrollIntoView({ block: "center" }));
              for (const scheme of ["light", "dark"]) {
                await showScheme(page, scheme);
                await screenshot(page, `reach-empty-labs-390-${scheme}`);
              }
              await showScheme(page, "light");
            }
          }
        });
      }),
  ],
];
