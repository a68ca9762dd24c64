import { FolderOpen, LockKeyhole, ShieldCheck } from "lucide-react";
import { JournalStandIn } from "@/components/journal-stand-in";
import { useLanguage } from "@/lib/i18n/language-context";

/**
 * Stands in for the whole journal in a desktop window the host could not start on it, because another window or
 * tavvik-server has it open. Nothing of a journal is drawn behind it, so the window never reads as an empty
 * journal with a first-pet form and a tour.
 */
export function StartRefused({ dataDir }: { dataDir: string | null }) {
  const { dict } = useLanguage();
  const t = dict.app;
  return (
    <JournalStandIn
      name={t.name}
      icon={<LockKeyhole size={24} aria-hidden="true" />}
      title={t.startRefusedTitle}
      testId="start-refused"
      reason="data_folder_in_use"
    >
      <p className="mt-2 text-sm leading-relaxed text-slate-600">{t.startRefusedBody}</p>
      <p className="mt-4 flex gap-2 rounded-xl bg-slate-100 px-3 py-2.5 text-sm leading-relaxed text-slate-700">
        <ShieldCheck size={18} className="mt-0.5 shrink-0 text-teal-700" aria-hidden="true" />
        <span>{t.startRefusedSafe}</span>
      </p>
      {dataDir && (
        <div className="mt-4 flex gap-2 text-xs leading-relaxed text-slate-500">
          <FolderOpen size={16} className="mt-0.5 shrink-0" aria-hidden="true" />
          <div className="min-w-0">
            <div className="font-semibold text-slate-600">{t.startRefusedFolder}</div>
            <code className="block break-all font-mono" data-testid="start-refused-folder">
              {dataDir}
            </code>
          </div>
        </div>
      )}
    </JournalStandIn>
  );
}
