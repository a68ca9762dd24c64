import type { CardMessage } from "./card-message";

/** How an imported archive meets the journal: replace everything, or add what is new. */
export type ImportMode = "overwrite" | "merge";

/** The outcome of the last export or import, as the backup card shows it. */
export type BackupMessage = CardMessage;

/** What the settings screen hands the backup card: its state and its export and import handlers. */
export interface BackupCardProps {
  message: BackupMessage | null;
  busy: boolean;
  importMode: ImportMode;
  onImportModeChange(mode: ImportMode): void;
  /** Resolves to where the archive went, or null when the save dialog was cancelled. */
  onExport(): Promise<string | null>;
  onImport(file: File): void;
  /** The user chose to switch the reminder off: the screen shows the disclaimer first. */
  onDisableReminder(): void;
}
