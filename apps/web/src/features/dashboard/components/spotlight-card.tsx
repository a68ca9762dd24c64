import type { LabResultRow } from "@/lib/api/get-lab-results";
import { fillTemplate } from "@/lib/i18n";
import { useLanguage } from "@/lib/i18n/language-context";
import { speciesProfile } from "@/lib/species-profiles";
import type { VitalSymptomDto } from "@/lib/types/daily";
import type { PetWithSummary } from "@/lib/types/pet";
import type { WeightLogRow } from "@/lib/types/weight";
import type { CanOpen, Navigate } from "../dashboard-nav";
import { metricName, spotlightOf, spotlightTarget } from "../dashboard-rules";
import { FigureCard } from "./figure-card";

/** Figure card 2: what the species profile puts in the spotlight. */
export function SpotlightCard({
  pet,
  weights,
  labs,
  symptoms,
  onNavigate,
  canOpen,
}: {
  pet: PetWithSummary;
  weights: WeightLogRow[];
  labs: LabResultRow[];
  symptoms: VitalSymptomDto[];
  onNavigate: Navigate;
  canOpen: CanOpen;
}) {
  const { dict } = useLanguage();
  const profile = speciesProfile(pet.species);
  const source = profile.dashboard.spotlightSource;

  if (source === "weight_count") {
    const bcs = weights[0]?.bcs_score;
    return (
      <FigureCard
        title={dict.dashboard.weightCount}
        footer={
          profile.showBcs && bcs !== null && bcs !== undefined
            ? fillTemplate(dict.dashboard.recentBcs, { score: bcs })
            : dict.dashboard.scaleTip
        }
      >
        <span className="text-2xl font-bold tabular-nums text-slate-900">{weights.length}</span>
        <span className="text-sm text-slate-500">{dict.dashboard.recordsUnit}</span>
      </FigureCard>
    );
  }

  const spot = spotlightOf(source, labs, symptoms);
  const target = spotlightTarget(spot);
  const onClick = canOpen(target) ? () => onNavigate(target) : undefined;
  if (spot.kind === "lab") {
    return (
      <FigureCard
        title={profile.dashboard.spotlightTitle}
        footer={`量測於 ${spot.lab.recorded_at}（共 ${spot.count} 筆數值）`}
        onClick={onClick}
        testId="spotlight"
      >
        <span className="truncate text-lg font-bold text-slate-900">{metricName(profile.metricPresets, spot.lab)}</span>
        <span className="text-lg font-bold tabular-nums text-teal-700">
          {spot.lab.value} {spot.lab.unit}
        </span>
      </FigureCard>
    );
  }
  if (spot.kind === "symptom") {
    const { symptom } = spot;
    return (
      <FigureCard
        title={profile.dashboard.spotlightTitle}
        footer={`${symptom.recorded_date}${symptom.notes ? `・${symptom.notes}` : `（共 ${spot.count} 筆狀態）`}`}
        onClick={onClick}
        testId="spotlight"
      >
        <span className="truncate text-lg font-bold text-slate-900">{symptom.title}</span>
      </FigureCard>
    );
  }
  return (
    <FigureCard
      title={profile.dashboard.spotlightTitle}
      footer={profile.dashboard.spotlightEmptyHint}
      onClick={onClick}
      testId="spotlight"
    >
      <span className="text-lg font-bold text-slate-900">尚無紀錄</span>
    </FigureCard>
  );
}
