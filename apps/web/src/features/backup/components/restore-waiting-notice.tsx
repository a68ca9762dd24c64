import { TriangleAlert } from "lucide-react";
import { fillTemplate } from "@/lib/i18n";
import { useLanguage } from "@/lib/i18n/language-context";
import { useBackupReminderStatus } from "../api/get-backup-reminder-status";

/**
 * The strip over every screen while photos of a restore wait to be moved into uploads: how many, why, and
 * what to do. The backup status says so from the start, and again after every restore's answer.
 */
export function RestoreWaitingNotice() {
  const { dict } = useLanguage();
  const waiting = useBackupReminderStatus().data?.restore_waiting;
  if (!waiting) return null;
  const t = dict.backupModal;

  return (
    <div
      className="no-print flex shrink-0 items-start gap-2.5 border-b border-amber-200 bg-amber-50 px-3.5 py-2.5 text-sm text-amber-900 md:px-8"
      role="alert"
      data-testid="restore-waiting-notice"
    >
      <TriangleAlert size={18} className="mt-0.5 shrink-0" aria-hidden="true" />
      <div className="min-w-0 flex-1 space-y-0.5">
        <p className="font-semibold">{fillTemplate(t.restoreWaitingTitle, { count: waiting.files })}</p>
        <p className="break-words" data-testid="restore-waiting-reason">
          {fillTemplate(t.restoreWaitingReason, { reason: waiting.reason })}
        </p>
        <p>{t.restoreWaitingAction}</p>
      </div>
    </div>
  );
}
