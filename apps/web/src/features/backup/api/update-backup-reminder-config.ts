import { useQueryClient } from "@tanstack/react-query";
import { setDataAfterChange, useWriteMutation } from "@/lib/react-query";
import { apiRequest, jsonBody } from "@/lib/api-client";
import { backupReminderStatusQueryOptions, type BackupReminderStatus } from "./get-backup-reminder-status";

export interface ReminderConfigRequest {
  reminder_days: number;
  disclaimer_accepted?: boolean;
}

export const updateBackupReminderConfig = (config: ReminderConfigRequest) =>
  apiRequest<BackupReminderStatus>("/api/v1/backup/reminder-config", { method: "POST", body: jsonBody(config) });

/** The reply is the new status: it replaces the cached one without a refetch; a read still on its way is dropped. */
export function useUpdateBackupReminderConfig() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: updateBackupReminderConfig,
    onSuccess: (status) => setDataAfterChange(queryClient, backupReminderStatusQueryOptions().queryKey, status),
  });
}
