import { Calculator, Plus } from "lucide-react";
import { Button } from "@/components/ui/button";
import { BrandLogo } from "@/components/brand-logo";
import { useLanguage } from "@/lib/i18n/language-context";
import type { CanOpen, Navigate } from "../dashboard-nav";

/** Shown instead of the overview while no pet is selected. */
export function WelcomeCard({ onNavigate, canOpen }: { onNavigate: Navigate; canOpen: CanOpen }) {
  const { dict } = useLanguage();
  return (
    <div className="mx-auto mt-4 max-w-2xl rounded-3xl border border-slate-200 bg-white px-6 py-10 text-center shadow-sm md:mt-10 md:px-12">
      <div className="flex justify-center">
        <BrandLogo size={72} className="rounded-2xl shadow-sm" />
      </div>
      <h1 className="mt-5 text-2xl font-bold text-slate-900">{dict.dashboard.welcomeTitle}</h1>
      <p className="mx-auto mt-3 max-w-lg text-sm leading-relaxed text-slate-500">{dict.dashboard.welcomeDesc}</p>
      <div className="mt-7 flex flex-col justify-center gap-3 empty:hidden sm:flex-row">
        {canOpen("pets") && (
          <Button variant="primary" size="lg" onClick={() => onNavigate("pets")}>
            <Plus size={16} />
            {dict.dashboard.createFirstPet}
          </Button>
        )}
        {canOpen("calculators") && (
          <Button variant="secondary" size="lg" onClick={() => onNavigate("calculators")}>
            <Calculator size={16} />
            {dict.dashboard.openCalculators}
          </Button>
        )}
      </div>
    </div>
  );
}
