import {
  COMPANION_ACTIVITY_EVENT,
  COMPANION_DISCONNECTED_EVENT,
  COMPANION_RENEWED_EVENT,
  authHeaders,
  backgroundHeaders,
} from "@/lib/api-client";
import { isCompanionMode, resolveConnection } from "@/lib/connection";

/** The desktop closes an idle LAN session after 30 minutes. */
export const IDLE_PERIOD_MS = 30 * 60 * 1000;
/** From here on the banner warns. */
export const WARNING_SECONDS = 180;

export type DisconnectReason = "network" | "unauthorized";

export function raiseDisconnected(reason: DisconnectReason): void {
  window.dispatchEvent(new CustomEvent(COMPANION_DISCONNECTED_EVENT, { detail: { reason } }));
}

/** The link was used: the strip counts from now, or from `deadline` (the server's) when a background renew kept it. */
export function raiseActivity(deadline?: number): void {
  window.dispatchEvent(new CustomEvent(COMPANION_ACTIVITY_EVENT, { detail: { timestamp: Date.now(), deadline } }));
}

/** Whole seconds left until the deadline, never below 0. */
export function secondsLeft(deadline: number, now: number): number {
  return Math.max(0, Math.ceil((deadline - now) / 1000));
}

/** Seconds as MM:SS. */
export function countdownText(seconds: number): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${pad(Math.floor(seconds / 60))}:${pad(seconds % 60)}`;
}

/**
 * GET with the bearer token straight through fetch, past the API client: these calls report on the
 * link themselves, so the client's own events must not fire for them as well.
 */
export async function directGet(path: string, background = false): Promise<Response> {
  const conn = await resolveConnection();
  return fetch(conn.baseUrl + path, { headers: { ...authHeaders(conn.sessionToken), ...backgroundHeaders(background) } });
}

/**
 * Asks the desktop whether the LAN session still runs. Asked by the household (the 續期 button), the answer
 * keeps the desktop's session open and restarts the banner's countdown; asked in the background (on return,
 * at zero) it keeps nothing open, and the countdown follows the deadline the desktop gives. A refusal or no
 * answer opens the disconnect notice.
 */
export async function renewSession({ background = false }: { background?: boolean } = {}): Promise<void> {
  if (!isCompanionMode()) return;
  let response: Response;
  try {
    response = await directGet("/api/v1/sync/lan/status", background);
  } catch {
    raiseDisconnected("network");
    return;
  }
  if (response.status === 401) return raiseDisconnected("unauthorized");
  if (!response.ok) return raiseDisconnected("network");
  let status: { active?: unknown; expires_at?: unknown } | null = null;
  try {
    status = (await response.json()) as { active?: unknown; expires_at?: unknown } | null;
  } catch {
    // A body that is not JSON still proves the desktop answered.
  }
  if (status?.active === false) return raiseDisconnected("network");
  const deadline = typeof status?.expires_at === "string" ? Date.parse(status.expires_at) : Number.NaN;
  raiseActivity(background && Number.isFinite(deadline) ? deadline : undefined);
  window.dispatchEvent(new CustomEvent(COMPANION_RENEWED_EVENT));
}
