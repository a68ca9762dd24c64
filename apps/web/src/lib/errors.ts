/**
 * The text a screen shows for a failed call: the error's own message (for an API error the server's
 * message, or the client's "請求失敗 (status)"), else the caller's fallback, such as "儲存失敗".
 */
export function errorMessage(err: unknown, fallback: string): string {
  return err instanceof Error && err.message.trim() !== "" ? err.message : fallback;
}
