/**
 * The text a screen shows for a failed call: the error's own message (for an API error the server's
 * message, or the client's "請求失敗 (status)"), else the caller's fallback, such as "儲存失敗".
 */
export function errorMessage(err: unknown, fallback: string): string {
  return err instanceof Error && err.message.trim() !== "" ? err.message : fallback;
}

/**
 * Runs what the user started (an upload, a download) and keeps the screen's error place in step with it:
 * `report(null)` as it starts, clearing an earlier reason, and the failure's text (`errorMessage` with
 * `fallback`) when it fails. Resolves to the work's result, or undefined after a failure.
 */
export async function reportingFailure<T>(
  report: (message: string | null) => void,
  fallback: string,
  work: () => Promise<T>,
): Promise<T | undefined> {
  report(null);
  try {
    return await work();
  } catch (err) {
    report(errorMessage(err, fallback));
    return undefined;
  }
}

/** A write on one row of a list that failed: the row, and the reason shown beside it. */
export interface RowFailure {
  rowId: string;
  message: string;
}

/**
 * `reportingFailure`'s report for a write on the row `rowId`, kept in the list's one `RowFailure` state: the
 * reason stands beside that row until the next try on any row of the list starts.
 */
export function reportOnRow(set: (failure: RowFailure | null) => void, rowId: string): (message: string | null) => void {
  return (message) => set(message === null ? null : { rowId, message });
}

/** The reason shown beside the row `rowId`: its last write's failure, if that is the list's last try. */
export function failureOn(failure: RowFailure | null, rowId: string): string | null {
  return failure !== null && failure.rowId === rowId ? failure.message : null;
}
