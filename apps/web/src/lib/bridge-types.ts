/**
 * The page side of the desktop host's command bridge. The host injects one global object before the page
 * loads; its presence is how the front end knows it runs inside the desktop window.
 *
 * Commands and their named arguments:
 *   get_local_connection_info                                   -> { base_url, session_token, data_dir },
 *                                                                  and start_failure { reason, locale } when the
 *                                                                  host could not open the journal
 *   print_current_window                                        -> null
 *   open_external_url          { url }                          -> null
 *   send_desktop_notification  { title, body }                  -> null
 *   save_file_with_dialog      { defaultFilename, bytesBase64 } -> saved path, or null when cancelled
 *   save_download_with_dialog  { url }                          -> saved path once the API's file has landed,
 *                                                                  or null when cancelled; a refused one
 *                                                                  rejects with the server's message
 * A failed command rejects with its error text.
 */
export interface TavvikBridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    tavvikBridge?: TavvikBridge;
  }
}

export function hasDesktopBridge(): boolean {
  return typeof window !== "undefined" && typeof window.tavvikBridge?.invoke === "function";
}
