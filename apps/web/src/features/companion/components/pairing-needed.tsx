import { QrCode, ShieldCheck } from "lucide-react";
import { BrandLogo } from "@/components/brand-logo";
import { useLanguage } from "@/lib/i18n/language-context";

/**
 * Stands in for the whole journal on a browser page the server will not answer: opened without the
 * pairing code (an address typed by hand), or with one whose session has ended. Nothing of the journal
 * is drawn behind it, so an empty list is never mistaken for lost entries.
 */
export function PairingNeeded({ reason }: { reason: "no-token" | "refused" }) {
  const { dict } = useLanguage();
  const t = dict.app;
  const refused = reason === "refused";
  return (
    <main
      className="h-app flex items-center justify-center overflow-y-auto bg-[#F8FAFC] px-4 py-8"
      data-testid="pairing-needed"
      data-reason={reason}
    >
      <section
        className="w-full max-w-md rounded-2xl border border-slate-200 bg-white p-6 shadow-sm"
        aria-labelledby="pairing-needed-title"
      >
        <div className="flex items-center gap-2.5">
          <BrandLogo size={36} />
          <span className="text-sm font-semibold text-slate-700">{t.name}</span>
        </div>
        <span className="mt-5 flex h-12 w-12 items-center justify-center rounded-full bg-amber-100 text-amber-700">
          <QrCode size={24} aria-hidden="true" />
        </span>
        <h1 id="pairing-needed-title" className="mt-3 text-lg font-bold text-slate-900">
          {refused ? t.linkRefusedTitle : t.linkNoTokenTitle}
        </h1>
        <p className="mt-2 text-sm leading-relaxed text-slate-600">{refused ? t.linkRefusedBody : t.linkNoTokenBody}</p>
        <p className="mt-4 flex gap-2 rounded-xl bg-slate-100 px-3 py-2.5 text-sm leading-relaxed text-slate-700">
          <ShieldCheck size={18} className="mt-0.5 shrink-0 text-teal-700" aria-hidden="true" />
          <span>{t.linkHowTo}</span>
        </p>
      </section>
    </main>
  );
}
