import { CircleCheck, TriangleAlert, X } from "lucide-react";
import { useRef } from "react";
import { IconButton } from "@/components/ui/button";
import { useFloatingCard } from "@/components/ui/floating-room";
import { useFocusStaysOffBody } from "@/components/ui/screen-focus";
import { clearBackupOutcome, useBackupExport } from "@/lib/backup-export";
import { useLanguage } from "@/lib/i18n/language-context";

/**
 * The outcome of a backup export that ended while the settings screen was closed (the household went on while
 * the archive was built), shown over whatever screen is open until it is closed or the settings screen is opened.
 */
export function BackupOutcomeNotice({ hidden = false }: { hidden?: boolean }) {
  const { dict } = useLanguage();
  const { outcome, unseen } = useBackupExport();
  const shown = !hidden && unseen && outcome !== null;
  const card = useRef<HTMLDivElement>(null);
  // Stands on top of the other floating cards, as the undo toast does; its button closes it, and the focus it
  // had goes to the screen.
  useFloatingCard(card, shown, true);
  useFocusStaysOffBody(card, shown);
  if (!shown || !outcome) return null;

  return (
    <div
      ref={card}
      role={outcome.failed ? "alert" : "status"}
      className={`no-print above-floating-cards fixed right-4 z-[15] flex w-[calc(100%-2rem)] max-w-sm items-start gap-3 rounded-2xl border p-4 shadow-xl ${
        outcome.failed ? "border-rose-200 bg-rose-50 text-rose-700" : "border-teal-200 bg-teal-50 text-teal-800"
      }`}
      data-testid="backup-outcome-notice"
    >
      {outcome.failed ? (
        <TriangleAlert size={20} className="mt-0.5 shrink-0" aria-hidden="true" />
      ) : (
        <CircleCheck size={20} className="mt-0.5 shrink-0" aria-hidden="true" />
      )}
      <p className="min-w-0 flex-1 break-words text-sm">{outcome.text}</p>
      <IconButton label={dict.common.close} className="-mr-1 -mt-1" onClick={clearBackupOutcome}>
        <X size={16} />
      </IconButton>
    </div>
  );
}
