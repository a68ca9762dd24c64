import type { ReactNode } from "react";
import type { LabResultRow } from "@/lib/api/get-lab-results";
import { weightText } from "@/lib/formatters";
import { fillTemplate } from "@/lib/i18n";
import { useLanguage } from "@/lib/i18n/language-context";
import { speciesProfile } from "@/lib/species-profiles";
import type { PetWithSummary } from "@/lib/types/pet";
import type { WeightLogRow } from "@/lib/types/weight";
import { newestLength, weightChangeText } from "../dashboard-rules";
import { FigureCard } from "./figure-card";

/** Figure card 1: the latest weight and its change, or the id field for species without weights. */
export function WeightCard({ pet, weights, labs }: { pet: PetWithSummary; weights: WeightLogRow[]; labs: LabResultRow[] }) {
  const { dict } = useLanguage();
  const profile = speciesProfile(pet.species);
  const unit = pet.weight_unit || profile.defaultWeightUnit;
  const [latest, previous] = weights;

  // An insect is measured by its length until it has a weight.
  const length = profile.usesWeight && pet.species === "insect" && weights.length === 0 ? newestLength(labs) : null;
  if (length) {
    return (
      <FigureCard title="最新成蟲體長" footer={`量測於 ${length.recorded_at}`} testId="weight-card">
        <span className="text-2xl font-bold tabular-nums text-slate-900">
          {length.value} {length.unit}
        </span>
      </FigureCard>
    );
  }

  if (!profile.usesWeight) {
    return (
      <FigureCard title={profile.idFieldLabel} footer="水族缸體與水質監測管理" testId="weight-card">
        <span className="truncate text-lg font-bold text-slate-900">{pet.microchip_id || "未設定規格"}</span>
      </FigureCard>
    );
  }

  let change: ReactNode = null;
  if (latest && previous) {
    const delta = latest.weight_kg - previous.weight_kg;
    // Each tone reads at 4.5:1 or more in both themes; slate 400 would not.
    const tone = delta > 0 ? "text-emerald-700" : delta < 0 ? "text-amber-700" : "text-slate-500";
    change = (
      <span className={`text-sm font-semibold tabular-nums ${tone}`} data-testid="weight-change">
        {weightChangeText(latest.weight_kg, previous.weight_kg, unit)}
      </span>
    );
  }
  return (
    <FigureCard
      title={dict.dashboard.latestWeight}
      footer={latest ? fillTemplate(dict.dashboard.measuredOn, { date: latest.recorded_at }) : dict.dashboard.goAddFirst}
      testId="weight-card"
    >
      <span className="text-2xl font-bold tabular-nums text-slate-900" data-testid="latest-weight">
        {latest ? weightText(latest.weight_kg, unit) : dict.dashboard.noRecord}
      </span>
      {change}
    </FigureCard>
  );
}
