import { Calculator, Calendar, Plus, Scale } from "lucide-react";
import { BrandLogo } from "@/components/brand-logo";
import { SpeciesIcon } from "@/components/species-icon";
import type { PetWithSummary } from "@/lib/types/pet";
import { ageText, weightText } from "@/lib/formatters";
import { fillTemplate } from "@/lib/i18n";
import { useLanguage } from "@/lib/i18n/language-context";
import { mediaUrl } from "@/lib/media-url";
import { speciesProfile } from "@/lib/species-profiles";

type DashboardTarget = "pets" | "calculators" | "growth" | "daily";
type Navigate = (tab: DashboardTarget) => void;
/** Whether the frame has a screen for a tab yet; buttons to screens that are missing stay hidden. */
type CanOpen = (tab: DashboardTarget) => boolean;

function WelcomeCard({ onNavigate, canOpen }: { onNavigate: Navigate; canOpen: CanOpen }) {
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
          <button
            type="button"
            onClick={() => onNavigate("pets")}
            className="inline-flex items-center justify-center gap-2 rounded-xl bg-teal-700 px-5 py-2.5 text-sm font-semibold text-white shadow-sm transition hover:bg-teal-800"
          >
            <Plus size={16} />
            {dict.dashboard.createFirstPet}
          </button>
        )}
        {canOpen("calculators") && (
          <button
            type="button"
            onClick={() => onNavigate("calculators")}
            className="inline-flex items-center justify-center gap-2 rounded-xl border border-slate-200 bg-white px-5 py-2.5 text-sm font-semibold text-slate-700 transition hover:bg-slate-50"
          >
            <Calculator size={16} />
            {dict.dashboard.openCalculators}
          </button>
        )}
      </div>
    </div>
  );
}

function PetSummaryCard({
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
  const avatar = mediaUrl(pet.avatar_url);
  return (
    <div className="rounded-3xl border border-slate-200 bg-white p-5 shadow-sm md:p-6">
      <div className="flex flex-col gap-5 sm:flex-row sm:items-center">
        {avatar ? (
          <img src={avatar} alt={pet.name} className="h-20 w-20 shrink-0 rounded-2xl object-cover" />
        ) : (
          <div className="flex h-20 w-20 shrink-0 items-center justify-center rounded-2xl bg-teal-50 text-teal-700">
            <SpeciesIcon species={pet.species} size={36} />
          </div>
        )}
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
            {profile.usesWeight && pet.latest_weight_kg !== null && (
              <span className="tabular-nums">
                {dict.dashboard.latestWeight}：{weightText(pet.latest_weight_kg, pet.weight_unit || profile.defaultWeightUnit)}
              </span>
            )}
            <span>{fillTemplate(dict.dashboard.totalPets, { count: petsCount })}</span>
          </div>
        </div>
        {canOpen("growth") && (
          <button
            type="button"
            onClick={() => onNavigate("growth")}
            className="inline-flex items-center justify-center gap-2 rounded-xl bg-teal-700 px-4 py-2.5 text-sm font-semibold text-white shadow-sm transition hover:bg-teal-800"
          >
            <Scale size={16} />
            {profile.dashboard.primaryActionLabel}
          </button>
        )}
      </div>
    </div>
  );
}

export function DashboardScreen({
  pet,
  petsCount,
  onNavigate,
  canOpen = () => true,
}: {
  pet: PetWithSummary | null;
  petsCount: number;
  onNavigate: Navigate;
  canOpen?: CanOpen;
}) {
  if (!pet) return <WelcomeCard onNavigate={onNavigate} canOpen={canOpen} />;
  return (
    <div className="mx-auto max-w-5xl space-y-5">
      <PetSummaryCard pet={pet} petsCount={petsCount} onNavigate={onNavigate} canOpen={canOpen} />
    </div>
  );
}
