/** How an imported archive meets the journal: replace everything, or add what is new. */
export type ImportMode = "overwrite" | "merge";

/** What the settings screen hands the backup card: its state and its export and import handlers. */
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
