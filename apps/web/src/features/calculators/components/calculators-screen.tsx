import { Calculator, Flame, Repeat } from "lucide-react";
import { useState } from "react";
import { Tabs } from "@/components/ui/tabs";
import { useLanguage } from "@/lib/i18n/language-context";
import type { PetWithSummary } from "@/lib/types/pet";
import { DmbCalculator } from "./dmb-calculator";
import { EnergyCalculator } from "./energy-calculator";
import { TransitionCalculator } from "./transition-calculator";

type CalculatorId = "dmb" | "transition" | "energy";

/** Three diet calculators that run in the page; nothing is sent or stored. */
export function CalculatorsScreen({ pet }: { pet: PetWithSummary | null }) {
  const { dict } = useLanguage();
  const [active, setActive] = useState<CalculatorId>("dmb");
  return (
    <div className="mx-auto max-w-5xl space-y-4" data-testid="calculators-screen">
      <header>
        <h1 className="text-2xl font-bold text-slate-900">{dict.calculators.title}</h1>
        <p className="mt-1 text-sm text-slate-500">{dict.calculators.subtitle}</p>
      </header>
      <Tabs
        label={dict.calculators.title}
        active={active}
        onChange={setActive}
        tabs={[
          { id: "dmb", icon: Calculator, label: dict.calculators.tabDmb },
          { id: "transition", icon: Repeat, label: dict.calculators.tabTransition },
          { id: "energy", icon: Flame, label: dict.calculators.tabEnergy },
        ]}
      />
      {/* Each calculator keeps its inputs while another is shown. */}
      <div hidden={active !== "dmb"}>
        <DmbCalculator />
      </div>
      <div hidden={active !== "transition"}>
        <TransitionCalculator />
      </div>
      <div hidden={active !== "energy"}>
        <EnergyCalculator pet={pet} />
      </div>
    </div>
  );
}
