import { fillTemplate, type Dictionary } from "@/lib/i18n";
import type { BackupReminderStatus } from "./api/get-backup-reminder-status";

/**
 * The reminder's line: the period since the last backup, or, when there has been none, that no backup was
 * made (a journal is due from its first pet on, and "days since your last backup" would then be untrue).
 */
export function reminderLine(
  t: Dictionary["backupModal"],
  status: Pick<BackupReminderStatus, "reminder_days" | "last_backup_at">,
) {
  if (!status.last_backup_at) return t.noBackupYet;
  return fillTemplate(t.reminderSub, { days: status.reminder_days ?? 30 });
}
