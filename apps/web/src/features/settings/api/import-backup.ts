import { useQueryClient } from "@tanstack/react-query";
import { refetchAfterChange, useWriteMutation } from "@/lib/react-query";
import { ApiError, answerLost, apiRequest } from "@/lib/api-client";
import { backupKeys, isJournalKey } from "@/lib/query-keys";
import type { ImportMode } from "@/lib/types/backup";

export interface ImportSummary {
  mode: ImportMode;
  rows_applied: number;
  uploads_restored: number;
}

export const importBackup = ({ file, mode }: { file: File; mode: ImportMode }) => {
  const form = new FormData();
  form.append("file", file, file.name);
  return apiRequest<ImportSummary>(`/api/v1/backup/import?mode=${encodeURIComponent(mode)}`, { method: "POST", body: form });
};

export function useImportBackup() {
  const queryClient = useQueryClient();
  // Every table may have changed: every screen reloads. The program is the same, and its update check
  // keeps its hour.
  const reload = () => refetchAfterChange(queryClient, undefined, (query) => isJournalKey(query.queryKey));
  return useWriteMutation({
    mutationFn: importBackup,
    onSuccess: reload,
    // A server failure may come after the rows are in (photos that could not be moved into uploads wait for
    // a start): the screens read the journal again as after a success. A refusal changed no row, but photos
    // an earlier restore left waiting may have moved in before it: the strip that tells of them reads again.
    // A restore that got no answer has had the page read again already (`LostAnswers`).
    onError: (err) => {
      if (answerLost(err)) return;
      return err instanceof ApiError && err.status >= 500
        ? reload()
        : refetchAfterChange(queryClient, backupKeys.reminderStatus());
    },
  });
}
