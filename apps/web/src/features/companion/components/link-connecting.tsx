import { Loader2 } from "lucide-react";
import { BrandLogo } from "@/components/brand-logo";
import { useLanguage } from "@/lib/i18n/language-context";

/**
 * Stands in for the journal while a browser page asks the server what it is (a phone of the LAN session, a
 * page without its pairing code), or a desktop window waits for its host's answer: nothing of the journal, no
 * first-pet form and no tour before it knows.
 */
export function LinkConnecting() {
  const { dict } = useLanguage();
  return (
    <main
      className="h-app flex flex-col items-center justify-center gap-3 bg-[#F8FAFC] px-4"
      aria-busy="true"
      data-testid="link-check"
    >
      <BrandLogo size={36} />
      <p className="flex items-center gap-2 text-sm font-medium text-slate-600" role="status">
        <Loader2 size={16} className="animate-spin text-teal-700" aria-hidden="true" />
        {dict.app.linkConnecting}
      </p>
    </main>
  );
}
