import type { ComponentType } from "react";
import type { ImportMode } from "../api/import-backup";

/** What the backup card is handed: the screen's state and its export and import handlers. */
export interface BackupCardProps {
  message: string | null;
  busy: boolean;
  importMode: ImportMode;
  onImportModeChange(mode: ImportMode): void;
  onExport(): void;
  onImport(file: File): void;
  /** "0" asks for the disclaimer before the reminder is switched off; other values are day counts. */
  onReminderChange(value: string): void;
}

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
  lanCard: ComponentType<{ message: string | null; onMessage(message: string | null): void }> | null;
  backupReminderModal: ComponentType<BackupReminderModalProps> | null;
  /** Sends a reminder choice other than "0"; supplied with the backup card. */
  saveReminderDays: ((days: number) => Promise<unknown>) | null;
}

export const EMPTY_SETTINGS_SLOTS: SettingsSlots = {
  backupCard: null,
  baseCurrency: null,
  lanCard: null,
  backupReminderModal: null,
  saveReminderDays: null,
};
