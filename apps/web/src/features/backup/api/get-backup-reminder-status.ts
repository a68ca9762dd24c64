import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";
import { backupKeys } from "@/lib/query-keys";

/** Photos of a restore whose rows are in but that still wait to be moved into `uploads`. */
export interface RestoreWaiting {
  files: number;
  /** The first file that could not be moved, and the system's reason. */
  reason: string;
}

export interface BackupReminderStatus {
  /** 7 or 30; 0 or less means off. */
  reminder_days: number;
  last_backup_at: string | null;
  disclaimer_accepted_at: string | null;
  is_due: boolean;
  restore_waiting: RestoreWaiting | null;
}

export const getBackupReminderStatus = () => apiRequest<BackupReminderStatus>("/api/v1/backup/reminder-status");

export const backupReminderStatusQueryOptions = () =>
  queryOptions({ queryKey: backupKeys.reminderStatus(), queryFn: getBackupReminderStatus });

export function useBackupReminderStatus() {
  return useQuery(backupReminderStatusQueryOptions());
}
