import type { ReactNode } from "react";
import { DashboardScreen } from "@/features/dashboard/components/dashboard-screen";
import type { PetWithSummary } from "@/lib/types/pet";
import { SettingsScreen } from "@/features/settings/components/settings-screen";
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
  settings: () => <SettingsScreen />,
};

export function hasScreen(tab: TabId): boolean {
  return SCREENS[tab] !== undefined;
}
