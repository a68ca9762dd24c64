import { COMPANION_ACTIVITY_EVENT, COMPANION_DISCONNECTED_EVENT, COMPANION_RENEWED_EVENT, authHeaders } from "@/lib/api-client";
import { isCompanionMode, resolveConnection } from "@/lib/connection";

/** The desktop closes an idle LAN session after 30 minutes. */
export const IDLE_PERIOD_MS = 30 * 60 * 1000;
/** From here on the banner warns. */
export const WARNING_SECONDS = 180;

export type DisconnectReason = "network" | "unauthorized";

export function raiseDisconnected(reason: DisconnectReason): void {
  window.dispatchEvent(new CustomEvent(COMPANION_DISCONNECTED_EVENT, { detail: { reason } }));
}

export function raiseActivity(): void {
  window.dispatchEvent(new CustomEvent(COMPANION_ACTIVITY_EVENT, { detail: { timestamp: Date.now() } }));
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
export async function directGet(path: string): Promise<Response> {
  const conn = await resolveConnection();
  return fetch(conn.baseUrl + path, { headers: authHeaders(conn.sessionToken) });
}

/**
 * Asks the desktop whether the LAN session still runs. An answer keeps the desktop's session open, and
 * success restarts the banner's countdown; a refusal or no answer opens the disconnect notice.
 */
export async function renewSession(): Promise<void> {
  if (!isCompanionMode()) return;
  let response: Response;
  try {
    response = await directGet("/api/v1/sync/lan/status");
  } catch {
    raiseDisconnected("network");
    return;
  }
  if (response.status === 401) return raiseDisconnected("unauthorized");
  if (!response.ok) return raiseDisconnected("network");
  let active: unknown = undefined;
  try {
    active = ((await response.json()) as { active?: unknown } | null)?.active;
  } catch {
    // A body that is not JSON still proves the desktop answered.
  }
  if (active === false) return raiseDisconnected("network");
  raiseActivity();
  window.dispatchEvent(new CustomEvent(COMPANION_RENEWED_EVENT));
}
