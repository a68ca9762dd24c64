import { download } from "@/lib/download";

/**
 * Saves the full-backup archive; resolves to where it went, or null when the user cancelled. `failedText` as the
 * download helper takes it.
 */
export const exportBackup = (failedText?: string) =>
  download("/api/v1/backup/export", "fernwhist-backup.fernwhist", { direct: true, failedText });
