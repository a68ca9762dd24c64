import { FolderOpen, LockKeyhole, ShieldCheck } from "lucide-react";
import { BrandLogo } from "@/components/brand-logo";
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
    <main className="h-app flex items-center justify-center overflow-y-auto bg-[#F8FAFC] px-4 py-8" data-testid="start-refused">
      <section
        className="w-full max-w-lg rounded-2xl border border-slate-200 bg-white p-6 shadow-sm"
        aria-labelledby="start-refused-title"
      >
        <div className="flex items-center gap-2.5">
          <BrandLogo size={36} />
          <span className="text-sm font-semibold text-slate-700">{t.name}</span>
        </div>
        <span className="mt-5 flex h-12 w-12 items-center justify-center rounded-full bg-amber-100 text-amber-700">
          <LockKeyhole size={24} aria-hidden="true" />
        </span>
        <h1 id="start-refused-title" className="mt-3 text-lg font-bold text-slate-900">
          {t.startRefusedTitle}
        </h1>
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
      </section>
    </main>
  );
}
