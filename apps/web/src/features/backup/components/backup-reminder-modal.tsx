import { useQueryClient } from "@tanstack/react-query";
import { Download, ShieldAlert, TriangleAlert } from "lucide-react";
import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Dialog } from "@/components/ui/dialog";
import { exportBackup } from "@/lib/api/export-backup";
import { FailureNote } from "@/components/ui/failure-note";
import { errorMessage, reportingFailure } from "@/lib/errors";
import { useLanguage } from "@/lib/i18n/language-context";
import { backupReminderStatusQueryOptions, useBackupReminderStatus } from "../api/get-backup-reminder-status";
import { useUpdateBackupReminderConfig } from "../api/update-backup-reminder-config";
import { reminderLine } from "../reminder-line";

export interface BackupReminderModalProps {
  /** Shows only the disclaimer (the settings screen, when the reminder is switched off there). */
  forceDisclaimerOpen?: boolean;
  onCloseExternal?(): void;
  /** Draws nothing while set; the dismissal and the view shown are kept for when it is cleared. */
  hidden?: boolean;
}

/**
 * Reminds the user to export a backup once one is due, and switches the reminder off only after the
 * local-storage disclaimer was accepted. Each mounted instance keeps its own dismissal until the page reloads.
 */
export function BackupReminderModal({ forceDisclaimerOpen = false, onCloseExternal, hidden = false }: BackupReminderModalProps) {
  const { dict } = useLanguage();
  const t = dict.backupModal;
  const queryClient = useQueryClient();
  const status = useBackupReminderStatus().data;
  const updateConfig = useUpdateBackupReminderConfig();
  const [dismissed, setDismissed] = useState(false);
  const [disclaimerOpen, setDisclaimerOpen] = useState(false);
  const [accepted, setAccepted] = useState(false);
  const [exporting, setExporting] = useState(false);
  const [exportError, setExportError] = useState<string | null>(null);
  const [disableError, setDisableError] = useState<string | null>(null);

  const closeDisclaimer = () => {
    setDisclaimerOpen(false);
    setAccepted(false);
    setDisableError(null);
    onCloseExternal?.();
  };

  // A refusal keeps the disclaimer open with the reason; the button is usable again once the request has ended.
  const confirmDisable = async () => {
    const done = await reportingFailure(setDisableError, dict.common.saveFailed, async () => {
      await updateConfig.mutateAsync({ reminder_days: 0, disclaimer_accepted: true });
      return true;
    });
    if (!done) return;
    setDismissed(true);
    closeDisclaimer();
  };

  const exportNow = async () => {
    setExporting(true);
    setExportError(null);
    try {
      const place = await exportBackup(dict.common.downloadFailed);
      if (place) {
        await queryClient.invalidateQueries({ queryKey: backupReminderStatusQueryOptions().queryKey });
        setDismissed(true);
      }
    } catch (err) {
      // The reminder stays, with the reason (a full disk, say) under the button.
      setExportError(errorMessage(err, t.exportFailed));
    } finally {
      setExporting(false);
    }
  };

  if (hidden) return null;

  if (forceDisclaimerOpen || disclaimerOpen) {
    return (
      <Dialog
        title={
          <span className="flex items-center gap-2 text-rose-700">
            <ShieldAlert size={20} aria-hidden="true" />
            {t.disclaimerTitle}
          </span>
        }
        tone="danger"
        role="alertdialog"
        onClose={closeDisclaimer}
        closeDisabled={updateConfig.isPending}
        view="disclaimer"
        testId="backup-disclaimer"
      >
        <p className="text-sm leading-relaxed text-slate-600">{t.disclaimerBody}</p>
        <label className="mt-4 flex cursor-pointer items-start gap-2.5 rounded-xl border border-rose-200 bg-rose-50 p-3 text-sm text-slate-800">
          <input
            type="checkbox"
            checked={accepted}
            onChange={(e) => setAccepted(e.target.checked)}
            className="mt-0.5 h-4 w-4 shrink-0 accent-rose-600"
          />
          <span>{t.disclaimerCheck}</span>
        </label>
        <FailureNote message={disableError} className="mt-3" inSight />
        <div className="mt-5 flex flex-col-reverse gap-2 sm:flex-row sm:justify-end">
          <Button variant="secondary" onClick={closeDisclaimer}>
            {t.keepReminder}
          </Button>
          <Button variant="danger" disabled={!accepted || updateConfig.isPending} onClick={confirmDisable}>
            {t.confirmDisable}
          </Button>
        </div>
      </Dialog>
    );
  }

  if (dismissed || !status?.is_due) return null;

  return (
    <Dialog
      title={
        <span className="flex items-center gap-2">
          <TriangleAlert size={20} className="text-amber-500" aria-hidden="true" />
          {t.reminderTitle}
        </span>
      }
      closeLabel={t.remindLater}
      onClose={() => setDismissed(true)}
      width="sm"
      view="reminder"
      testId="backup-reminder"
    >
      <p className="text-sm text-slate-600">{reminderLine(t, status)}</p>
      <div className="mt-5 flex flex-col gap-2">
        <Button size="lg" onClick={exportNow} disabled={exporting}>
          <Download size={16} aria-hidden="true" />
          {exporting ? "..." : t.exportNow}
        </Button>
        <FailureNote message={exportError} inSight />
        <div className="flex items-center justify-between gap-2">
          <button
            type="button"
            onClick={() => {
              setAccepted(false);
              setDisclaimerOpen(true);
            }}
            className="text-xs font-medium text-slate-500 underline-offset-2 hover:text-rose-600 hover:underline"
          >
            {t.neverRemind}
          </button>
          <Button variant="secondary" onClick={() => setDismissed(true)}>
            {t.remindLater}
          </Button>
        </div>
      </div>
    </Dialog>
  );
}
