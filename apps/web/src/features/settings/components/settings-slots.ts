import type { ComponentType } from "react";
import type { BackupCardProps } from "@/lib/types/backup";
import type { CardMessage } from "@/lib/types/card-message";

export interface BackupReminderModalProps {
  forceDisclaimerOpen: boolean;
  onCloseExternal(): void;
}

/**
 * The cards that other modules attach to the settings screen. The shell fills them as those modules
 * arrive; an empty place draws nothing.
 */
export interface SettingsSlots {
  backupCard: ComponentType<BackupCardProps> | null;
  baseCurrency: ComponentType | null;
  lanCard: ComponentType<{ message: CardMessage | null; onMessage(message: CardMessage | null): void }> | null;
  backupReminderModal: ComponentType<BackupReminderModalProps> | null;
}

export const EMPTY_SETTINGS_SLOTS: SettingsSlots = {
  backupCard: null,
  baseCurrency: null,
  lanCard: null,
  backupReminderModal: null,
};
