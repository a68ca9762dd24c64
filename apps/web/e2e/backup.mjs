// End-to-end tests of the backup reminder modal and the backup card of the settings screen.
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  actAsDesktop,
  assert,
  assertEqual,
  assertFitsWindow,
  isApiCall,
  withPage,
  screenshot,
  showScheme,
  startServer,
  uploadPicture,
  waitForApi,
} from "./harness.mjs";
import { setLocale } from "./journal.mjs";

async function api(server, method, path, body) {
  const res = await fetch(`${server.baseUrl}${path}`, {
    method,
    headers: {
      Authorization: `Bearer ${server.token}`,
      ...(body === undefined ? {} : { "Content-Type": "application/json" }),
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  assert(res.ok, `${method} ${path} answered ${res.status}: ${text}`);
  return text ? JSON.parse(text) : null;
}

const reminderStatus = (server) => api(server, "GET", "/api/v1/backup/reminder-status");

const BROKEN_ARCHIVE = { name: "broken.fernwhist", mimeType: "application/octet-stream", buffer: Buffer.from("not a zip") };

/** The journal's archive as the export endpoint gives it, ready for a file chooser. */
async function exportedArchive(server) {
  const res = await fetch(`${server.baseUrl}/api/v1/backup/export`, { headers: { Authorization: `Bearer ${server.token}` } });
  assert(res.ok, `export answered ${res.status}`);
  return { name: "journal.fernwhist", mimeType: "application/zip", buffer: Buffer.from(await res.arrayBuffer()) };
}

/**
 * Holds the answer to the first request that `call` matches (as `waitForApi` matches) until `release()`. The
 * answer is read from the server at once, so it says what held before the steps taken while it is held;
 * `read` resolves once the server has answered. Later requests go through.
 */
async function holdFirstAnswer(page, call) {
  let answered;
  const read = new Promise((r) => (answered = r));
  let release;
  const released = new Promise((r) => (release = r));
  let taken = false;
  await page.route(`**/api/v1${call.path}`, async (route) => {
    if (taken || !isApiCall(route.request(), call)) return route.fallback();
    taken = true;
    const response = await route.fetch();
    answered();
    await released;
    await route.fulfill({ response });
  });
  return { read, release };
}

// An export the server refuses for a full disk, as it answers it.
const NO_ROOM = "建立 ZIP 失敗: 磁碟可用空間不足，尚缺 120 MiB";
const REFUSED_EXPORT = {
  status: 400,
  contentType: "application/json",
  body: JSON.stringify({ error: { code: "VALIDATION_ERROR", message: NO_ROOM, details: null } }),
};

export const backupTests = [
  [
    "the backup reminder shows while a backup is due, switches off only with the disclaimer, and exports",
    async (server) => {
      // The suite keeps the reminder off; this test needs it due: a pet and no backup yet.
      await api(server, "POST", "/api/v1/backup/reminder-config", { reminder_days: 30 });
      await api(server, "POST", "/api/v1/pets", { name: "提醒貓", species: "cat" });
      const due = await reminderStatus(server);
      if (due.last_backup_at !== null) throw new Error("a backup was exported before this test: it needs a journal without one");
      assertEqual(due.is_due, true, "due before the test");
      try {
        await withPage({}, async (page) => {
          await page.goto(`${server.baseUrl}/?token=${server.token}`);
          const reminder = page.getByTestId("backup-reminder");
          // No backup yet: the reminder says so rather than counting from one.
          await reminder.getByText("尚未匯出過任何備份").waitFor();
          await reminder.getByText("定期備份提醒").waitFor();
          await screenshot(page, "backup-reminder-1280-light");

          // Later: hidden until the page loads again.
          await reminder.getByRole("button", { name: "稍後提醒" }).last().click();
          await reminder.waitFor({ state: "detached" });
          await page.reload();
          await reminder.waitFor();

          // Never again: the disclaimer, whose cancel goes back to the reminder.
          await reminder.getByRole("button", { name: "永久不再提醒" }).click();
          const disclaimer = page.getByTestId("backup-disclaimer");
          await disclaimer.getByText("本機儲存資料風險與免責聲明").waitFor();
          const confirm = disclaimer.getByRole("button", { name: "確認永久關閉提醒" });
          assert(await confirm.isDisabled(), "confirm is disabled before the box is ticked");
          await screenshot(page, "backup-disclaimer-1280-light");
          await disclaimer.getByRole("button", { name: "取消（保留提醒）" }).click();
          await reminder.waitFor();

          // Ticked and confirmed: switched off on the server, and gone.
          await reminder.getByRole("button", { name: "永久不再提醒" }).click();
          assert(await confirm.isDisabled(), "the box is unticked again when the disclaimer reopens");
          await disclaimer.getByRole("checkbox").check();
          const sent = waitForApi(page, { method: "POST", path: "/backup/reminder-config" });
          await confirm.click();
          assertEqual(
            JSON.parse((await sent).request().postData() ?? "null"),
            { reminder_days: 0, disclaimer_accepted: true },
            "config body",
          );
          await disclaimer.waitFor({ state: "detached" });
          assertEqual(await reminder.count(), 0, "no reminder after switching off");
          const off = await reminderStatus(server);
          assertEqual(
            [off.reminder_days, off.is_due, typeof off.disclaimer_accepted_at],
            [0, false, "string"],
            "status after switching off",
          );
        });

        // On again: the export saves the archive and ends the due state.
        await api(server, "POST", "/api/v1/backup/reminder-config", { reminder_days: 30 });
        await withPage({ colorScheme: "dark", viewport: { width: 390, height: 844 } }, async (page) => {
          await page.goto(`${server.baseUrl}/?token=${server.token}`);
          const reminder = page.getByTestId("backup-reminder");
          await reminder.waitFor();
          await screenshot(page, "backup-reminder-390-dark");

          // A refused export keeps the reminder and says why, in the server's words.
          await page.route("**/api/v1/backup/export", (route) => route.fulfill(REFUSED_EXPORT), { times: 1 });
          await reminder.getByRole("button", { name: "立即匯出備份" }).click();
          await reminder.getByRole("alert").getByText(NO_ROOM, { exact: true }).waitFor();
          await assertFitsWindow(page, "the reminder with a refused export");
          await screenshot(page, "backup-reminder-refused-390-dark");

          const download = page.waitForEvent("download");
          await reminder.getByRole("button", { name: "立即匯出備份" }).click();
          const file = await download;
          assert(/^fernwhist-backup-\d{4}-\d{2}-\d{2}\.fernwhist$/.test(file.suggestedFilename()), file.suggestedFilename());
          await reminder.waitFor({ state: "detached" });
          const after = await reminderStatus(server);
          assertEqual(after.is_due, false, "due after the export");
          assert(after.last_backup_at !== null, "last_backup_at after the export");
        });
      } finally {
        await api(server, "POST", "/api/v1/backup/reminder-config", { reminder_days: 0, disclaimer_accepted: true });
      }
    },
  ],
  [
    "the backup card exports, imports in merge and overwrite mode, and sets the reminder period",
    async (server) => {
      const folder = mkdtempSync(join(tmpdir(), "tavvik-e2e-backup-"));
      try {
        const pet = await api(server, "POST", "/api/v1/pets", { name: "備份前的貓", species: "cat" });
        await withPage({}, async (page) => {
          await page.goto(`${server.baseUrl}/?tab=settings&token=${server.token}`);
          const card = page.getByTestId("backup-card");
          await card.getByText(".fernwhist 全量備份與跨裝置遷移").waitFor();

          // A refused export shows the server's reason, not only its status.
          await page.route("**/api/v1/backup/export", (route) => route.fulfill(REFUSED_EXPORT), { times: 1 });
          await card.getByRole("button", { name: "一鍵匯出 .fernwhist 備份" }).click();
          await card.locator('[data-testid="backup-message"][role="alert"]').getByText(NO_ROOM, { exact: true }).waitFor();
          await screenshot(page, "settings-backup-refused-1280-light");

          // Export: a plain download in a browser, then the new last-backup date.
          const download = page.waitForEvent("download");
          await card.getByRole("button", { name: "一鍵匯出 .fernwhist 備份" }).click();
          const file = await download;
          const archive = join(folder, file.suggestedFilename());
          await file.saveAs(archive);
          await card
            .locator('[data-testid="backup-message"][role="status"]')
            .getByText(`已成功匯出備份至：${file.suggestedFilename()}`)
            .waitFor();
          const exported = await reminderStatus(server);
          await card.getByText(`上次備份時間：${exported.last_backup_at.slice(0, 10)}`).waitFor();
          await screenshot(page, "settings-backup-1280-light");

          // The reminder period (not due: the backup is fresh): 7 is sent at once; 0 asks for the disclaimer first.
          const period = card.getByTestId("backup-reminder-days");
          const seven = waitForApi(page, { method: "POST", path: "/backup/reminder-config", body: { reminder_days: 7 } });
          await period.selectOption("7");
          assertEqual((await seven).status(), 200, "period 7 status");
          await page.waitForFunction(() => document.querySelector('[data-testid="backup-reminder-days"]')?.value === "7");
          assertEqual((await reminderStatus(server)).reminder_days, 7, "period after choosing 7");
          await period.selectOption("0");
          const disclaimer = page.getByTestId("backup-disclaimer");
          await disclaimer.waitFor();
          assertEqual(await period.inputValue(), "7", "the select keeps the stored period while the disclaimer is open");
          await disclaimer.getByRole("button", { name: "取消（保留提醒）" }).click();
          await disclaimer.waitFor({ state: "detached" });
          assertEqual((await reminderStatus(server)).reminder_days, 7, "period after cancelling");
          await period.selectOption("0");
          await disclaimer.getByRole("checkbox").check();
          const off = waitForApi(page, { method: "POST", path: "/backup/reminder-config", body: { reminder_days: 0 } });
          await disclaimer.getByRole("button", { name: "確認永久關閉提醒" }).click();
          assertEqual((await off).status(), 200, "period 0 status");
          await disclaimer.waitFor({ state: "detached" });
          await page.waitForFunction(() => document.querySelector('[data-testid="backup-reminder-days"]')?.value === "0");
          assertEqual((await reminderStatus(server)).reminder_days, 0, "period after the disclaimer");

          // The pet goes after the export; a merge keeps the newer deletion, an overwrite brings it back.
          await api(server, "DELETE", `/api/v1/pets/${pet.id}`);
          const names = async () => (await api(server, "GET", "/api/v1/pets")).map((p) => p.name);
          const input = card.getByTestId("backup-import-file");
          await card.getByTestId("backup-import-mode").selectOption("merge");
          const merged = waitForApi(page, { method: "POST", path: "/backup/import", query: { mode: "merge" } });
          await input.setInputFiles(archive);
          assertEqual((await merged).status(), 200, "merge import status");
          await card.getByText(/^還原成功 \(merge\)：套用 \d+ 筆紀錄、還原 \d+ 個附件檔$/).waitFor();
          assert(!(await names()).includes("備份前的貓"), "the merge kept the newer deletion");

          await card.getByTestId("backup-import-mode").selectOption("overwrite");
          const overwritten = waitForApi(page, { method: "POST", path: "/backup/import", query: { mode: "overwrite" } });
          // The same file again: the input was emptied after the first choice.
          await input.setInputFiles(archive);
          assertEqual((await overwritten).status(), 200, "overwrite import status");
          await card.getByText(/^還原成功 \(overwrite\)：套用 \d+ 筆紀錄、還原 \d+ 個附件檔$/).waitFor();
          assert((await names()).includes("備份前的貓"), "the overwrite brought the pet back");

          // A broken archive: the server's own message.
          await input.setInputFiles({
            name: "broken.fernwhist",
            mimeType: "application/octet-stream",
            buffer: Buffer.from("not a zip"),
          });
          await card
            .getByTestId("backup-message")
            .getByText(/^無效的 \.fernwhist \/ \.tavvik 備份檔格式/)
            .waitFor();
        });
      } finally {
        rmSync(folder, { recursive: true, force: true });
        await api(server, "POST", "/api/v1/backup/reminder-config", { reminder_days: 0, disclaimer_accepted: true });
      }
    },
  ],
  [
    "the import is reached by Tab and opened by Enter or Space, beside a mode list named as such, in every language",
    async (server) => {
      const cases = [
        ["zh-TW", "Enter", "匯入模式", "選擇 .fernwhist 匯入", { width: 1280, height: 800 }, "light"],
        ["zh-CN", "Space", "导入模式", "选择 .fernwhist 导入", { width: 390, height: 844 }, "dark"],
        ["en-US", "Enter", "Import mode", "Import .fernwhist", { width: 360, height: 740 }, "light"],
      ];
      try {
        for (const [locale, key, modeName, importName, viewport, scheme] of cases) {
          await setLocale(server, locale);
          await withPage({ viewport, colorScheme: scheme }, async (page) => {
            // Listened for from the start: a chooser opened before the listening reached the browser is missed.
            const chooser = page.waitForEvent("filechooser", { timeout: 30_000 });
            chooser.catch(() => {});
            await page.goto(`${server.baseUrl}/?tab=settings&token=${server.token}`);
            await page.locator(`[data-locale="${locale}"]`).waitFor();
            const card = page.getByTestId("backup-card");
            const mode = card.getByTestId("backup-import-mode");
            await mode.waitFor();

            const focused = () => page.evaluate(() => document.activeElement?.textContent?.trim() ?? "");
            await card.getByTestId("backup-export").focus();
            await page.keyboard.press("Tab");
            assert(
              await mode.evaluate((el) => el === document.activeElement),
              `${locale}: Tab from the export reaches the mode list`,
            );
            await mode.selectOption("merge");
            await page.keyboard.press("Tab");
            assertEqual(await focused(), importName, `${locale}: focus after the mode list`);
            // A screen reader announces the list as what it is, not as the import.
            assertEqual(
              [
                await card.getByRole("combobox", { name: modeName, exact: true }).count(),
                await card.getByRole("combobox", { name: importName }).count(),
              ],
              [1, 0],
              `${locale}: lists named "${modeName}" and "${importName}"`,
            );

            await page.keyboard.press(key);
            const files = await chooser;
            const sent = waitForApi(page, { method: "POST", path: "/backup/import", query: { mode: "merge" } });
            await files.setFiles(BROKEN_ARCHIVE);
            assertEqual((await sent).status(), 400, `${locale}: import of a broken archive`);
            await card
              .getByTestId("backup-message")
              .getByText(/^無效的 \.fernwhist \/ \.tavvik 備份檔格式/)
              .waitFor();
            // The button that started the import waits for it, disabled, and keeps the focus rather than dropping it
            // to the page body.
            await page.waitForFunction(() => {
              const button = document.querySelector('[data-testid="backup-import"]');
              return !button.disabled && !button.hasAttribute("aria-disabled");
            });
            assertEqual(await focused(), importName, `${locale}: focus after the import`);
            await card.getByTestId("backup-export").scrollIntoViewIfNeeded();
            await screenshot(page, `settings-backup-keyboard-${locale}-${viewport.width}-${scheme}`);
            // The longest option, English, at the narrowest phone width.
            await assertFitsWindow(page, `${locale} settings`);
          });
        }
      } finally {
        await setLocale(server, "zh-TW").catch(() => {});
      }
    },
  ],
  [
    "an import refreshes the journal on screen but leaves the update check to its hour",
    async (server) => {
      const archive = await exportedArchive(server);
      await withPage({}, async (page) => {
        await actAsDesktop(page, server);
        // The first reads answered, so that the reads waited for below are the import's refresh.
        const firstReads = ["/system/update-check", "/pets", "/backup/reminder-status"].map((path) => waitForApi(page, { path }));
        await page.goto(`${server.baseUrl}/?tab=settings`);
        await Promise.all(firstReads);
        const card = page.getByTestId("backup-card");

        const checks = [];
        page.on("request", (r) => isApiCall(r, { path: "/system/update-check" }) && checks.push(r.url()));
        const imported = waitForApi(page, { method: "POST", path: "/backup/import", query: { mode: "merge" } });
        const pets = waitForApi(page, { path: "/pets" });
        const status = waitForApi(page, { path: "/backup/reminder-status" });
        await card.getByTestId("backup-import-mode").selectOption("merge");
        await card.getByTestId("backup-import-file").setInputFiles(archive);
        assertEqual((await imported).status(), 200, "merge import status");
        // The refresh asks for every query it covers at once: by these answers any update check was sent too.
        assertEqual([(await pets).status(), (await status).status()], [200, 200], "journal reads after the import");
        await card.getByText(/^還原成功 \(merge\)：/).waitFor();
        assertEqual(checks, [], "update checks after the import");
      });
    },
  ],
  [
    "the backup card at phone width and in the dark theme",
    async (server) => {
      for (const [width, height, scheme] of [
        [1280, 800, "dark"],
        [390, 844, "light"],
        [390, 844, "dark"],
      ]) {
        await withPage({ viewport: { width, height }, colorScheme: scheme }, async (page) => {
          await page.goto(`${server.baseUrl}/?tab=settings&token=${server.token}`);
          await page.getByTestId("backup-card").getByText("上次備份時間：").waitFor();
          await screenshot(page, `settings-backup-${width}-${scheme}`);
        });
      }
    },
  ],
  [
    "on the desktop the export reports only a path the save dialog returned; a cancel shows and re-reads nothing",
    async (server) => {
      await withPage({}, async (page) => {
        // A stand-in for the host's bridge whose save dialog answers from a list.
        await page.addInitScript(
          ({ baseUrl, token }) => {
            window.__saves = [];
            window.__saveAnswers = [null, "/home/me/備份/fernwhist-backup.fernwhist"];
            window.tavvikBridge = {
              invoke: async (command, args) => {
                if (command === "get_local_connection_info")
                  return { base_url: baseUrl, session_token: token, data_dir: "/journal" };
                if (command === "save_download_with_dialog") {
                  window.__saves.push(args.url);
                  return window.__saveAnswers.shift();
                }
                return null;
              },
            };
          },
          { baseUrl: server.baseUrl, token: server.token },
        );
        let statusReads = 0;
        page.on("request", (r) => {
          if (isApiCall(r, { path: "/backup/reminder-status" })) statusReads += 1;
        });
        // The label can show before the first status request goes out: the count starts once it has answered.
        const firstRead = waitForApi(page, { path: "/backup/reminder-status" });
        await page.goto(`${server.baseUrl}/?tab=settings`);
        const card = page.getByTestId("backup-card");
        await card.getByText("上次備份時間：").waitFor();
        await firstRead;
        const button = card.getByRole("button", { name: "一鍵匯出 .fernwhist 備份" });
        const readsBefore = statusReads;

        await button.click();
        await page.waitForFunction(() => window.__saves.length === 1);
        // Busy, the clicked button keeps the focus, disabled by aria-disabled rather than natively.
        await page.waitForFunction(() => {
          const exporting = document.querySelector('[data-testid="backup-export"]');
          return !exporting.disabled && !exporting.hasAttribute("aria-disabled");
        });
        assertEqual(await card.getByTestId("backup-message").count(), 0, "message after a cancelled dialog");
        assertEqual(statusReads, readsBefore, "reminder reads after a cancelled dialog");

        const reread = waitForApi(page, { path: "/backup/reminder-status" });
        await button.click();
        await card
          .getByTestId("backup-message")
          .getByText("已成功匯出備份至：/home/me/備份/fernwhist-backup.fernwhist")
          .waitFor();
        await reread;
        const urls = await page.evaluate(() => window.__saves);
        assertEqual(
          urls.map((u) => u.replace(/token=[0-9a-f]+$/, "token=T")),
          Array(2).fill(`${server.baseUrl}/api/v1/backup/export?token=T`),
          "addresses handed to the host",
        );
      });
    },
  ],
  [
    "a fresh journal's first pet brings a reminder that no backup was made, not a claim of one 30 days old",
    async () => {
      // A journal of its own, as just installed, in English.
      const server = await startServer();
      try {
        await setLocale(server, "en-US");
        await api(server, "POST", "/api/v1/pets", { name: "First", species: "cat" });
        await withPage({}, async (page) => {
          await page.goto(`${server.baseUrl}/?token=${server.token}`);
          const reminder = page.getByTestId("backup-reminder");
          await reminder.getByText("Scheduled Backup Reminder").waitFor();
          const line = (await reminder.locator("p").first().innerText()).trim();
          assertEqual(line, "No backup has been made yet", "the reminder of a journal never backed up");
        });
      } finally {
        await server.stop();
      }
    },
  ],
  [
    'an overwrite restore of a fresh backup counts as a backup: no reminder, no "never backed up"',
    async () => {
      const server = await startServer();
      try {
        await setLocale(server, "en-US");
        await api(server, "POST", "/api/v1/pets", { name: "Moved", species: "cat" });
        // A backup of a moment ago, restored over the journal as on a new computer.
        const archive = await exportedArchive(server);
        await withPage({ viewport: { width: 390, height: 844 } }, async (page) => {
          await page.goto(`${server.baseUrl}/?tab=settings&token=${server.token}`);
          const card = page.getByTestId("backup-card");
          await card
            .getByTestId("backup-last")
            .filter({ hasText: /^Last Backup：\d{4}-/ })
            .waitFor();
          await card.getByTestId("backup-import-mode").selectOption("overwrite");
          const imported = waitForApi(page, { method: "POST", path: "/backup/import", query: { mode: "overwrite" } });
          const reread = waitForApi(page, { path: "/backup/reminder-status" });
          await card.getByTestId("backup-import-file").setInputFiles(archive);
          const summary = await (await imported).json();
          const status = await (await reread).json();
          assertEqual(
            [status.last_backup_at, status.is_due],
            [summary.exported_at, false],
            "the status after restoring the archive",
          );
          await card.getByText(/^還原成功 \(overwrite\)：/).waitFor();
          await card
            .getByTestId("backup-last")
            .filter({ hasText: `Last Backup：${summary.exported_at.slice(0, 10)}` })
            .waitFor();
          assertEqual(await page.getByTestId("backup-reminder").count(), 0, "a reminder after the restore");
          await screenshot(page, "backup-restored-390-en-US-light");
        });
      } finally {
        await server.stop();
      }
    },
  ],
  [
    "photos of a restore that wait to move into uploads are told after its 500, which re-reads the journal, and at a start",
    async () => {
      // A journal of its own, started twice on the same folder.
      const dataDir = mkdtempSync(join(tmpdir(), "tavvik-e2e-waiting-"));
      let server = await startServer(dataDir);
      try {
        const photo = (await uploadPicture(server)).filename;
        const archive = await exportedArchive(server);
        await api(server, "POST", "/api/v1/pets", { name: "匯出後的貓", species: "cat" });
        // A folder takes the photo's name in uploads: the restore's rows go in, its photo cannot follow.
        rmSync(join(dataDir, "uploads", photo));
        mkdirSync(join(dataDir, "uploads", photo, "inside"), { recursive: true });
        const reason = `${photo}: Is a directory`;
        await withPage({}, async (page) => {
          await page.goto(`${server.baseUrl}/?tab=settings&token=${server.token}`);
          // The pet picker names it.
          await page.locator("option", { hasText: "匯出後的貓" }).first().waitFor({ state: "attached" });
          const card = page.getByTestId("backup-card");
          await card.getByTestId("backup-import-mode").selectOption("overwrite");
          const imported = waitForApi(page, { method: "POST", path: "/backup/import", query: { mode: "overwrite" } });
          const pets = waitForApi(page, { path: "/pets" });
          await card.getByTestId("backup-import-file").setInputFiles(archive);
          assertEqual((await imported).status(), 500, "restore status");
          await card
            .getByTestId("backup-message")
            .getByText(/^還原的資料已寫入，但有 1 個附件未能移入 uploads/)
            .waitFor();
          // The rows are in: the screens show the restored journal, without the pet added after the export.
          assertEqual((await pets).status(), 200, "pets read after the 500");
          await page.waitForFunction(() => [...document.querySelectorAll("option")].every((o) => o.textContent !== "匯出後的貓"));
          const notice = page.getByTestId("restore-waiting-notice");
          await notice.getByText("有 1 個還原的附件仍在等待移入 uploads 資料夾").waitFor();
          await notice.getByText(`原因：${reason}`, { exact: true }).waitFor();
          await screenshot(page, "restore-waiting-1280-light");
        });

        // A fresh start tells it on the first screen, in the journal's language.
        await server.stop();
        server = await startServer(dataDir);
        const starts = [
          ["zh-TW", "有 1 個還原的附件仍在等待移入 uploads 資料夾", "原因：", { width: 1280, height: 800 }, "dark"],
          [
            "en-US",
            "Restored attachments waiting to move into the uploads folder: 1",
            "Reason: ",
            { width: 390, height: 844 },
            "light",
          ],
          ["zh-CN", "有 1 个还原的附件仍在等待移入 uploads 文件夹", "原因：", { width: 390, height: 844 }, "dark"],
        ];
        for (const [locale, title, reasonLabel, viewport, scheme] of starts) {
          await setLocale(server, locale);
          await withPage({ viewport, colorScheme: scheme }, async (page) => {
            const status = waitForApi(page, { path: "/backup/reminder-status" });
            await page.goto(`${server.baseUrl}/?token=${server.token}`);
            assertEqual((await status).status(), 200, `${locale}: status at start`);
            const notice = page.getByTestId("restore-waiting-notice");
            await notice.getByText(title, { exact: true }).waitFor();
            await notice.getByText(`${reasonLabel}${reason}`, { exact: true }).waitFor();
            await assertFitsWindow(page, `${locale}: the waiting notice`);
            await screenshot(page, `restore-waiting-start-${locale}-${viewport.width}-${scheme}`);
          });
        }
      } finally {
        await server.stop();
        rmSync(dataDir, { recursive: true, force: true });
      }
    },
  ],
  [
    "photos that wait and that a refused restore first moves in leave the strip at once; a 503 of a restore keeps the screens",
    async () => {
      const server = await startServer();
      try {
        const photo = (await uploadPicture(server)).filename;
        const archive = await exportedArchive(server);
        // A folder takes the photo's name: the restore's rows go in, its photo waits.
        const taken = join(server.dataDir, "uploads", photo);
        rmSync(taken);
        mkdirSync(join(taken, "inside"), { recursive: true });
        const form = new FormData();
        form.append("file", new Blob([archive.buffer]), archive.name);
        const first = await fetch(`${server.baseUrl}/api/v1/backup/import?mode=overwrite`, {
          method: "POST",
          headers: { Authorization: `Bearer ${server.token}` },
          body: form,
        });
        assertEqual(first.status, 500, "the restore whose photo waits");
        await api(server, "POST", "/api/v1/pets", { name: "還原後的貓", species: "cat" });

        // The phone width and the dark theme: the other test of the strip looks at 1280 px and the light one.
        await withPage({ viewport: { width: 390, height: 844 }, colorScheme: "dark" }, async (page) => {
          await page.goto(`${server.baseUrl}/?tab=settings&token=${server.token}`);
          const notice = page.getByTestId("restore-waiting-notice");
          await notice.getByText("有 1 個還原的附件仍在等待移入 uploads 資料夾").waitFor();
          const card = page.getByTestId("backup-card");
          await page.locator("option", { hasText: "還原後的貓" }).first().waitFor({ state: "attached" });

          // The holding room turns the restore away (nothing changed): the screens keep the journal.
          await page.route("**/api/v1/backup/import**", (route) => route.fulfill({ status: 503, body: "" }), {
            times: 1,
          });
          const held = waitForApi(page, { method: "POST", path: "/backup/import", query: { mode: "merge" } });
          const reread = waitForApi(page, { path: "/pets" });
          await card.getByTestId("backup-import-mode").selectOption("merge");
          await card.getByTestId("backup-import-file").setInputFiles(archive);
          assertEqual((await held).status(), 503, "the held restore");
          assertEqual((await reread).status(), 200, "pets read after the 503");
          await card.getByTestId("backup-message").getByText("請求失敗 (503)").waitFor();
          await page.locator("option", { hasText: "還原後的貓" }).first().waitFor({ state: "attached" });
          await notice.waitFor();
          await screenshot(page, "restore-waiting-after-503-390-dark");

          // The folder is mended. A restore of a damaged archive first moves the waiting photo in, then
          // is refused: the strip goes, as the status now says.
          rmSync(taken, { recursive: true });
          const damaged = Buffer.from(archive.buffer);
          const db = damaged.indexOf("tavvik.db");
          damaged[db + "tavvik.db".length + 200] ^= 0xff;
          const refused = waitForApi(page, { method: "POST", path: "/backup/import" });
          const status = waitForApi(page, { path: "/backup/reminder-status" });
          await card.getByTestId("backup-import-file").setInputFiles({ ...archive, buffer: damaged });
          assertEqual((await refused).status(), 400, "the damaged archive");
          assertEqual((await status).status(), 200, "the status read after the refusal");
          await notice.waitFor({ state: "detached" });
          const served = await fetch(`${server.baseUrl}/api/v1/files/${photo}?token=${server.token}`);
          assertEqual(served.status, 200, "the photo, moved in");
          await page.locator("option", { hasText: "還原後的貓" }).first().waitFor({ state: "attached" });
          await card
            .getByTestId("backup-message")
            .getByText(/^(讀取 tavvik\.db 失敗|備份檔 SHA-256 完整性校驗失敗)/)
            .waitFor();
          await screenshot(page, "restore-waiting-gone-after-refusal-390-dark");
        });
      } finally {
        await server.stop();
      }
    },
  ],
  [
    "an export made while the status's first answer is on its way ends with the card showing the new backup time",
    async () => {
      // A journal of its own, never backed up: the status read before the export says so.
      const server = await startServer();
      try {
        await api(server, "POST", "/api/v1/backup/reminder-config", { reminder_days: 0, disclaimer_accepted: true });
        await withPage({}, async (page) => {
          const first = await holdFirstAnswer(page, { path: "/backup/reminder-status" });
          await page.goto(`${server.baseUrl}/?tab=settings&token=${server.token}`);
          const card = page.getByTestId("backup-card");
          await card.getByText("上次備份時間：").waitFor();
          await first.read;

          const exported = waitForApi(page, { path: "/backup/export" });
          const reread = waitForApi(page, { path: "/backup/reminder-status" });
          await card.getByRole("button", { name: "一鍵匯出 .fernwhist 備份" }).click();
          assertEqual((await exported).status(), 200, "export status");
          // The card asks for the status again before this message is drawn; only then does the old answer land.
          await card
            .getByTestId("backup-message")
            .getByText(/^已成功匯出備份至：fernwhist-backup-/)
            .waitFor();
          first.release();
          const after = await reminderStatus(server);
          await card.getByText(`上次備份時間：${after.last_backup_at.slice(0, 10)}`).waitFor();
          assertEqual((await reread).status(), 200, "status read after the export");

          await screenshot(page, "settings-backup-exported-1280-light");
          await showScheme(page, "dark");
          await screenshot(page, "settings-backup-exported-1280-dark");
          await page.setViewportSize({ width: 390, height: 844 });
          await card.scrollIntoViewIfNeeded();
          await screenshot(page, "settings-backup-exported-390-dark");
          await showScheme(page, "light");
          await screenshot(page, "settings-backup-exported-390-light");
        });
      } finally {
        await server.stop();
      }
    },
  ],
];
