import { QrCode, ShieldCheck } from "lucide-react";
import { JournalStandIn } from "@/components/journal-stand-in";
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
    <JournalStandIn
      name={t.name}
      icon={<QrCode size={24} aria-hidden="true" />}
      title={refused ? t.linkRefusedTitle : t.linkNoTokenTitle}
      testId="pairing-needed"
      reason={reason}
    >
      <p className="mt-2 text-sm leading-relaxed text-slate-600">{refused ? t.linkRefusedBody : t.linkNoTokenBody}</p>
      <p className="mt-4 flex gap-2 rounded-xl bg-slate-100 px-3 py-2.5 text-sm leading-relaxed text-slate-700">
        <ShieldCheck size={18} className="mt-0.5 shrink-0 text-teal-700" aria-hidden="true" />
        <span>{t.linkHowTo}</span>
      </p>
    </JournalStandIn>
  );
}
