import type { ReactNode } from "react";
import { CalendarScreen } from "@/features/calendar/components/calendar-screen";
import { CareScreen } from "@/features/care/components/care-screen";
import { CalculatorsScreen } from "@/features/calculators/components/calculators-screen";
import { DiaryScreen } from "@/features/diary/components/diary-screen";
import { FinanceScreen } from "@/features/finance/components/finance-screen";
import { DailyScreen } from "@/features/daily/components/daily-screen";
import { DashboardScreen } from "@/features/dashboard/components/dashboard-screen";
import { DietWikiScreen } from "@/features/diet-wiki/components/diet-wiki-screen";
import { GrowthScreen } from "@/features/growth/components/growth-screen";
import { VetCardPage } from "@/features/growth/components/vet-card-page";
import { PetsScreen } from "@/features/pets/components/pets-screen";
import type { PetWithSummary } from "@/lib/types/pet";
import { SettingsScreen } from "@/features/settings/components/settings-screen";
import { settingsSlots } from "./settings-slots";
import type { TabId } from "./tabs";

/** What the shell hands to every screen; each screen takes the properties it needs. */
export interface ShellContext {
  pet: PetWithSummary | null;
  pets: PetWithSummary[];
  selectedPetId: string | null;
  onSelectPet(petId: string): void;
  onNavigate(tab: TabId): void;
}

/**
 * The screens that exist. A tab without an entry stays out of the navigation, and its address opens the
 * dashboard: adding a screen is one line here.
 */
export const SCREENS: Partial<Record<TabId, (shell: ShellContext) => ReactNode>> = {
  dashboard: (s) => <DashboardScreen pet={s.pet} petsCount={s.pets.length} onNavigate={s.onNavigate} canOpen={hasScreen} />,
  pets: (s) => <PetsScreen pets={s.pets} selectedPetId={s.selectedPetId} onSelectPet={s.onSelectPet} />,
  growth: (s) => <GrowthScreen pet={s.pet} onOpenVetCard={hasScreen("vet-card") ? () => s.onNavigate("vet-card") : undefined} />,
  daily: (s) => <DailyScreen pet={s.pet} />,
  care: (s) => <CareScreen pets={s.pets} selectedPet={s.pet} />,
  calendar: (s) => <CalendarScreen pets={s.pets} />,
  diary: (s) => <DiaryScreen pets={s.pets} selectedPet={s.pet} />,
  finance: (s) => <FinanceScreen pets={s.pets} />,
  "vet-card": (s) => <VetCardPage pet={s.pet} onBack={() => s.onNavigate("growth")} />,
  settings: () => <SettingsScreen slots={settingsSlots} />,
  "diet-wiki": (s) => <DietWikiScreen pets={s.pets} pet={s.pet} />,
  calculators: (s) => <CalculatorsScreen pet={s.pet} />,
};

/** Screens that use no pet: drawn at once, without waiting for the pet list. */
export const DRAWN_WITHOUT_PETS: ReadonlySet<TabId> = new Set<TabId>(["settings"]);

export function hasScreen(tab: TabId): boolean {
  return SCREENS[tab] !== undefined;
}
