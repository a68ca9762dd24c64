import type { ComponentType } from "react";
import type { ImportMode } from "../api/import-backup";

/** What the backup card is handed: the screen's state and its export and import handlers. */
export interface BackupCardProps {
  message: string | null;
  busy: boolean;
  importMode: ImportMode;
  onImportModeChange(mode: ImportMode): void;
  /** Resolves to where the archive went, or null when the save dialog was cancelled. */
  onExport(): Promise<string | null>;
  onImport(file: File): void;
  /** The user chose to switch the reminder off: the screen shows the disclaimer first. */
  onDisableReminder(): void;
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
}

export const EMPTY_SETTINGS_SLOTS: SettingsSlots = {
  backupCard: null,
  baseCurrency: null,
  lanCard: null,
  backupReminderModal: null,
};
