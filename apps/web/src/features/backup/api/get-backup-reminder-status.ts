import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";
import { backupKeys } from "@/lib/query-keys";

export interface BackupReminderStatus {
  /** 7 or 30; 0 or less means off. */
  reminder_days: number;
  last_backup_at: string | null;
  disclaimer_accepted_at: string | null;
  is_due: boolean;
}

export const getBackupReminderStatus = () => apiRequest<BackupReminderStatus>("/api/v1/backup/reminder-status");

export const backupReminderStatusQueryOptions = () =>
  queryOptions({ queryKey: backupKeys.reminderStatus(), queryFn: getBackupReminderStatus });

export function useBackupReminderStatus() {
  return useQuery(backupReminderStatusQueryOptions());
}
