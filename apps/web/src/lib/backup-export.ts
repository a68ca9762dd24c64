import { useSyncExternalStore } from "react";
import { exportBackup } from "@/lib/api/export-backup";
import { errorMessage } from "@/lib/errors";
import type { BackupMessage } from "@/lib/types/backup";

/**
 * The settings card's backup export, kept outside the screen: building a large journal's archive takes a while
 * before the save dialog even opens, and the household may have gone to another screen by the time the file is
 * saved or refused. `unseen` is set when the outcome arrived with no settings screen open to show it; the frame
 * then shows it wherever the household is.
 */
export interface BackupExportState {
  running: boolean;
  outcome: BackupMessage | null;
  unseen: boolean;
}

let state: BackupExportState = { running: false, outcome: null, unseen: false };
let watchers = 0;
const listeners = new Set<() => void>();

function set(next: BackupExportState): void {
  state = next;
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Saves the archive; resolves to where it went, or null when cancelled or refused (the outcome says which). */
export async function runBackupExport(failedText: string): Promise<string | null> {
  set({ running: true, outcome: null, unseen: false });
  let outcome: BackupMessage | null = null;
  let place: string | null = null;
  try {
    place = await exportBackup(failedText);
    if (place) outcome = { text: `已成功匯出備份至：${place}`, failed: false };
  } catch (err) {
    outcome = { text: errorMessage(err, "匯出備份失敗"), failed: true };
  }
  set({ running: false, outcome, unseen: outcome !== null && watchers === 0 });
  return place;
}

/** Forgets the last outcome (an import started, or the notice was closed). */
export function clearBackupOutcome(): void {
  if (state.outcome) set({ ...state, outcome: null, unseen: false });
}

/** The settings screen shows the outcome itself while it is open; opening it marks an unseen outcome seen. */
export function watchBackupExport(): () => void {
  watchers += 1;
  if (state.unseen) set({ ...state, unseen: false });
  return () => {
    watchers -= 1;
  };
}

export function backupExportState(): BackupExportState {
  return state;
}

export function useBackupExport(): BackupExportState {
  return useSyncExternalStore(subscribe, backupExportState);
}

/** Tests only: back to no export. */
export function resetBackupExportForTests(): void {
  watchers = 0;
  set({ running: false, outcome: null, unseen: false });
}
