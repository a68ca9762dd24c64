import { useQueryClient } from "@tanstack/react-query";
import { useRef, useState } from "react";
import { Download, HardDriveDownload, Upload } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { FailureNote } from "@/components/ui/failure-note";
import { reportingFailure } from "@/lib/errors";
import { inputClass } from "@/components/ui/field";
import { useLanguage } from "@/lib/i18n/language-context";
import type { BackupCardProps, ImportMode } from "@/lib/types/backup";
import { backupReminderStatusQueryOptions, useBackupReminderStatus } from "../api/get-backup-reminder-status";
import { useUpdateBackupReminderConfig } from "../api/update-backup-reminder-config";
import { LoadingField, LoadingFigure } from "@/components/ui/loading-placeholder";
import { readState, refetchAfterChange } from "@/lib/react-query";
import { ReadFailure } from "@/components/ui/read-failure";

// At most the card's width: the English overwrite option is wider than a 360-pixel phone's card.
const selectClass = `${inputClass} !w-auto max-w-full`;

/** Export and import of the whole journal, the last backup's date and the reminder period. */
export function BackupCard({
  message,
  busy,
  importMode,
  onImportModeChange,
  onExport,
  onImport,
  onDisableReminder,
}: BackupCardProps) {
  const { dict } = useLanguage();
  const t = dict.settings;
  const queryClient = useQueryClient();
  const statusQuery = useBackupReminderStatus();
  const status = statusQuery.data;
  // Until the status answers, neither "never backed up" nor a made-up period shows; nor when its read failed.
  const statusRead = readState(statusQuery);
  const statusLoading = statusRead.loading;
  const statusUnread = statusRead.failure !== null && !statusRead.answered;
  const updateConfig = useUpdateBackupReminderConfig();
  const [reminderError, setReminderError] = useState<string | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const exportNow = async () => {
    const place = await onExport();
    // The button works before the status first answers, and that answer may have been read before the export.
    if (place) void refetchAfterChange(queryClient, backupReminderStatusQueryOptions().queryKey);
  };

  const onReminderChange = (value: string) => {
    const days = Number(value);
    if (days === 0) {
      onDisableReminder();
      return;
    }
    // A refusal says why under the select, which keeps showing the stored period.
    void reportingFailure(setReminderError, dict.common.saveFailed, () => updateConfig.mutateAsync({ reminder_days: days }));
  };

  return (
    <Card
      title={t.backupTitle}
      icon={<HardDriveDownload size={18} className="text-teal-700" aria-hidden="true" />}
      testId="backup-card"
    >
      <p className="text-sm leading-relaxed text-slate-600">{t.backupDesc}</p>
      {message && (
        // A refusal reads as the screens' other errors do; a success keeps the calm teal note.
        <div
          className={`mt-3 rounded-xl border px-3 py-2 text-sm ${
            message.failed ? "border-rose-200 bg-rose-50 text-rose-700" : "border-teal-200 bg-teal-50 text-teal-800"
          }`}
          role={message.failed ? "alert" : "status"}
          data-testid="backup-message"
        >
          {message.text}
        </div>
      )}
      <div className="mt-4 flex flex-wrap items-center gap-2">
        <Button onClick={exportNow} disabled={busy} data-testid="backup-export">
          <Download size={16} aria-hidden="true" />
          {t.exportBackup}
        </Button>
        <select
          value={importMode}
          onChange={(e) => onImportModeChange(e.target.value as ImportMode)}
          className={selectClass}
          aria-label={t.importModeLabel}
          data-testid="backup-import-mode"
        >
          <option value="overwrite">{t.modeOverwrite}</option>
          <option value="merge">{t.modeMerge}</option>
        </select>
        {/* A button opens the hidden input, so the import is reached by Tab and opened by Enter or Space. */}
        <Button variant="secondary" disabled={busy} onClick={() => fileInput.current?.click()} data-testid="backup-import">
          <Upload size={16} aria-hidden="true" />
          {t.importBackup}
        </Button>
        <input
          ref={fileInput}
          type="file"
          accept=".fernwhist,.tavvik,.zip"
          className="hidden"
          disabled={busy}
          data-testid="backup-import-file"
          onChange={(e) => {
            const file = e.target.files?.[0];
            // Emptied so that choosing the same file again starts another import.
            e.target.value = "";
            if (file) onImport(file);
          }}
        />
      </div>
      <div className="mt-4 flex flex-wrap items-center justify-between gap-3 border-t border-slate-100 pt-3 text-sm text-slate-600">
        <span data-testid="backup-last">
          {t.lastBackup}：
          {statusLoading ? (
            <LoadingFigure className="inline-flex h-5 w-24 align-middle" />
          ) : statusUnread ? (
            "—"
          ) : status?.last_backup_at ? (
            status.last_backup_at.slice(0, 10)
          ) : (
            t.neverBackedUp
          )}
        </span>
        <label className="flex items-center gap-2">
          <span>{t.reminderLabel}</span>
          {statusLoading ? (
            <LoadingField className="h-[38px] w-32" />
          ) : statusUnread ? (
            "—"
          ) : (
            <select
              value={String(status?.reminder_days ?? 30)}
              onChange={(e) => onReminderChange(e.target.value)}
              className={selectClass}
              data-testid="backup-reminder-days"
            >
              <option value="7">{t.remind7}</option>
              <option value="30">{t.remind30}</option>
              <option value="0">{t.remindOff}</option>
            </select>
          )}
        </label>
      </div>
      {statusRead.failure !== null && <ReadFailure reason={statusRead.failure} className="mt-2" />}
      <FailureNote message={reminderError} className="mt-2" inSight />
    </Card>
  );
}
