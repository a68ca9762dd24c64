import { Calculator, Calendar, ClipboardList, Droplets, Scale } from "lucide-react";
import { Button } from "@/components/ui/button";
import { PetAvatar } from "@/components/pet-avatar";
import { ageText } from "@/lib/formatters";
import { fillTemplate } from "@/lib/i18n";
import { useLanguage } from "@/lib/i18n/language-context";
import { speciesProfile } from "@/lib/species-profiles";
import type { PetWithSummary } from "@/lib/types/pet";
import type { CanOpen, Navigate } from "../dashboard-nav";

export function ProfileCard({
  pet,
  petsCount,
  onNavigate,
  canOpen,
}: {
  pet: PetWithSummary;
  petsCount: number;
  onNavigate: Navigate;
  canOpen: CanOpen;
}) {
  const { dict, locale } = useLanguage();
  const profile = speciesProfile(pet.species);
  const secondaryTab = profile.dashboard.secondaryActionTab;
  return (
    <div className="rounded-3xl border border-slate-200 bg-white p-5 shadow-sm md:p-6" data-testid="pet-profile-card">
      <div className="flex flex-col gap-5 sm:flex-row sm:items-center">
        <PetAvatar avatarUrl={pet.avatar_url} species={pet.species} name={pet.name} size="lg" />
        <div className="min-w-0 flex-1">
          <div className="flex flex-wrap items-center gap-2">
            <h1 className="truncate text-2xl font-bold text-slate-900">{pet.name}</h1>
            <span className="rounded-full bg-slate-100 px-2.5 py-0.5 text-xs font-medium text-slate-600">
              {profile.label}
              {pet.breed ? `・${pet.breed}` : ""}
            </span>
            {profile.showNeutered && pet.neutered === 1 && (
              <span className="rounded-full bg-emerald-50 px-2.5 py-0.5 text-xs font-medium text-emerald-700">
                {dict.dashboard.neutered}
              </span>
            )}
          </div>
          <div className="mt-2 flex flex-wrap items-center gap-x-4 gap-y-1 text-sm text-slate-500">
            <span className="inline-flex items-center gap-1.5">
              <Calendar size={14} />
              {dict.dashboard.age}：{ageText(pet.birth_date, undefined, locale)}
            </span>
            {pet.adoption_date && <span>到家日：{pet.adoption_date}</span>}
            {pet.microchip_id && (
              <span>
                {profile.idFieldLabel}：{pet.microchip_id}
              </span>
            )}
            <span>{fillTemplate(dict.dashboard.totalPets, { count: petsCount })}</span>
          </div>
        </div>
        <div className="flex shrink-0 flex-col gap-2 empty:hidden sm:items-stretch">
          {canOpen("growth") && (
            <Button variant="primary" size="md" onClick={() => onNavigate("growth")}>
              {profile.usesWeight ? <Scale size={16} /> : <Droplets size={16} />}
              {profile.dashboard.primaryActionLabel}
            </Button>
          )}
          {canOpen(secondaryTab) && (
            <Button variant="secondary" size="md" onClick={() => onNavigate(secondaryTab)}>
              {secondaryTab === "calculators" ? <Calculator size={16} /> : <ClipboardList size={16} />}
              {profile.dashboard.secondaryActionLabel}
            </Button>
          )}
        </div>
      </div>
    </div>
  );
}
