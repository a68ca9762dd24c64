// The native commands of the desktop host; a page without the host never calls them.
import { hasDesktopBridge } from "./bridge-types";

export interface LocalConnectionInfo {
  base_url: string;
  session_token: string;
  data_dir: string;
  /** Present when the host's start was refused before the page loaded (the journal is open elsewhere). */
  start_failure?: { reason?: unknown; locale?: unknown };
}

export interface NativeCommands {
  get_local_connection_info: { args: Record<string, never>; result: LocalConnectionInfo };
  print_current_window: { args: Record<string, never>; result: null };
  open_external_url: { args: { url: string }; result: null };
  send_desktop_notification: { args: { title: string; body: string }; result: null };
  save_file_with_dialog: { args: { defaultFilename: string; bytesBase64: string }; result: string | null };
  save_download_with_dialog: { args: { url: string }; result: string | null };
}

export async function invokeNative<C extends keyof NativeCommands>(
  command: C,
  args: NativeCommands[C]["args"],
): Promise<NativeCommands[C]["result"]> {
  if (!hasDesktopBridge() || !window.tavvikBridge) throw new Error("桌面橋接不可用");
  try {
    return (await window.tavvikBridge.invoke(command, args)) as NativeCommands[C]["result"];
  } catch (err) {
    // The host rejects with a plain text; give callers an Error with that text as its message.
    if (err instanceof Error) throw err;
    throw new Error(typeof err === "string" ? err : String(err));
  }
}
