import { invokeNative } from "./bridge";
import { resolveConnection } from "./connection";

const ALLOWED_PREFIXES = ["https://", "http://", "tel:", "mailto:"];

/** The trimmed link when its scheme is one we open (case-sensitive, as the desktop host checks), else null. */
export function allowedExternalUrl(url: string | null | undefined): string | null {
  const trimmed = url?.trim() ?? "";
  if (!trimmed) return null;
  return ALLOWED_PREFIXES.some((prefix) => trimmed.startsWith(prefix)) ? trimmed : null;
}

/** Opens a link outside the app; links of other schemes are refused in the browser as on the desktop. */
export async function openLink(url: string | null | undefined): Promise<boolean> {
  const target = allowedExternalUrl(url);
  if (!target) return false;
  const conn = await resolveConnection();
  if (conn.isDesktop) {
    await invokeNative("open_external_url", { url: target });
  } else {
    window.open(target, "_blank", "noopener,noreferrer");
  }
  return true;
}
