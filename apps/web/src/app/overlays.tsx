import type { ComponentType } from "react";
import { BackupOutcomeNotice } from "@/features/backup/components/backup-outcome-notice";
import { BackupReminderModal } from "@/features/backup/components/backup-reminder-modal";
import { RestoreWaitingNotice } from "@/features/backup/components/restore-waiting-notice";
import { CompanionBanner } from "@/features/companion/components/companion-banner";
import { CompanionDisconnectModal } from "@/features/companion/components/companion-disconnect-modal";
import { OnboardingTour } from "@/features/onboarding/components/onboarding-tour";
import { UpdateNotice } from "@/features/update-notice/components/update-notice";
import { QuickLogSheet } from "@/features/quick-log/components/quick-log-sheet";
import type { PetWithSummary } from "@/lib/types/pet";
import type { TabId } from "./tabs";

export interface TourProps {
  open: boolean;
  stepIndex: number;
  demoMode: boolean;
  onStepChange(step: number): void;
  onNavigate(tab: TabId): void;
  onFinish(): void;
  onSkip(): void;
}

/**
 * Mount points of what floats over every screen, in drawing order after the layout. Each overlay decides
 * itself when it shows; an empty slot draws nothing. `hidden` holds one back without unmounting it.
 */
export const overlaySlots: {
  companionBanner: ComponentType | null;
  restoreWaiting: ComponentType | null;
  quickLog: ComponentType<{ pet: PetWithSummary | null }> | null;
  companionDisconnect: ComponentType | null;
  tour: ComponentType<TourProps> | null;
  updateNotice: ComponentType<{ hidden: boolean }> | null;
  backupReminder: ComponentType<{ hidden: boolean }> | null;
  backupOutcome: ComponentType<{ hidden: boolean }> | null;
} = {
  companionBanner: CompanionBanner,
  restoreWaiting: RestoreWaitingNotice,
  quickLog: QuickLogSheet,
  companionDisconnect: CompanionDisconnectModal,
  tour: OnboardingTour,
  updateNotice: UpdateNotice,
  backupReminder: BackupReminderModal,
  backupOutcome: BackupOutcomeNotice,
};
