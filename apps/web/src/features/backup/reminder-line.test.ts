import { describe, expect, it } from "vitest";
import { DICTIONARIES, LOCALES } from "@/lib/i18n";
import { reminderLine } from "./reminder-line";

describe("the backup reminder's line", () => {
  const never = { reminder_days: 30, last_backup_at: null };
  const old = { reminder_days: 7, last_backup_at: "2026-01-01T00:00:00.000Z" };

  it.each<[string, string, string]>([
    ["zh-TW", "尚未匯出過任何備份", "已達設定的每 7 天備份週期"],
    ["zh-CN", "尚未导出过任何备份", "已达设定的每 7 天备份周期"],
    ["en-US", "No backup has been made yet", "It has been 7 days since your last backup"],
  ])("%s: says that no backup was made until there is one, then counts from it", (locale, none, since) => {
    const t = DICTIONARIES[locale as (typeof LOCALES)[number]].backupModal;
    expect([reminderLine(t, never), reminderLine(t, old)]).toEqual([none, since]);
  });
});
