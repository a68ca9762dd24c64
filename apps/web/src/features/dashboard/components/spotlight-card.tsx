import { fillTemplate } from "@/lib/i18n";
import { useLanguage } from "@/lib/i18n/language-context";
import { speciesProfile } from "@/lib/species-profiles";
import type { PetWithSummary } from "@/lib/types/pet";
import type { WeightLogRow } from "@/lib/types/weight";
import type { CanOpen, Navigate } from "../dashboard-nav";
import { FigureCard } from "./figure-card";

/** Figure card 2: what the species profile puts in the spotlight. */
export function SpotlightCard({
  pet,
  weights,
  onNavigate,
  canOpen,
}: {
  pet: PetWithSummary;
  weights: WeightLogRow[];
  onNavigate: Navigate;
  canOpen: CanOpen;
}) {
  const { dict } = useLanguage();
  const profile = speciesProfile(pet.species);

  if (profile.dashboard.spotlightSource === "weight_count") {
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
  // Lab results and symptom logs have no server yet: the card shows its empty state.
  return (
    <FigureCard
      title={profile.dashboard.spotlightTitle}
      footer={profile.dashboard.spotlightEmptyHint}
      onClick={canOpen("growth") ? () => onNavigate("growth") : undefined}
    >
      <span className="text-lg font-bold text-slate-900">尚無紀錄</span>
    </FigureCard>
  );
}
