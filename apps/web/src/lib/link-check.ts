import { authHeaders } from "./api-client";
import { hasDesktopBridge } from "./bridge-types";
import { resolveConnection } from "./connection";
import { isDemoActive } from "./demo-mode";

/**
 * What a browser page learns from its first question to the server, before it draws the journal:
 * - `open`: the journal can be drawn; `lanCompanion` when the page is a phone's page of the running LAN
 *   session (served by its server), `unreachable` when no answer came;
 * - `no-token`: the server wants a token and the page has none (an address typed by hand);
 * - `refused`: the server refuses the page's token (the session it was paired with has ended).
 */
export interface OpenLink {
  kind: "open";
  lanCompanion: boolean;
  unreachable: boolean;
}
export type LinkState = OpenLink | { kind: "no-token" } | { kind: "refused" };

export const OPEN_LINK: OpenLink = { kind: "open", lanCompanion: false, unreachable: false };

let outcome: LinkState | null = null;
let check: Promise<LinkState> | null = null;

/** The desktop window and the sandbox have nothing to check: their connection is given. */
export function needsLinkCheck(): boolean {
  return typeof window !== "undefined" && !hasDesktopBridge() && !isDemoActive();
}

async function runCheck(): Promise<LinkState> {
  if (!needsLinkCheck()) return OPEN_LINK;
  const conn = await resolveConnection();
  let response: Response;
  try {
    // Sent past the API client: its refusal is this check's answer, not a lost link to report.
    response = await fetch(`${conn.baseUrl}/api/v1/sync/lan/status`, { headers: authHeaders(conn.sessionToken) });
  } catch {
    return { ...OPEN_LINK, unreachable: true };
  }
  if (response.status === 401) return { kind: conn.sessionToken ? "refused" : "no-token" };
  let status: { active?: unknown; lan_url?: unknown } | null = null;
  try {
    if (response.ok) status = (await response.json()) as { active?: unknown; lan_url?: unknown } | null;
  } catch {
    // Not the status record: nothing to learn about the session.
  }
  // The LAN server answers with its own address; the desktop's loopback server with a session elsewhere, or none.
  const lanCompanion = status?.active === true && status.lan_url === window.location.origin;
  return { ...OPEN_LINK, lanCompanion };
}

/** Asked once per page load; later callers share the answer. */
export function checkLink(): Promise<LinkState> {
  if (!check) {
    check = runCheck().then((state) => {
      outcome = state;
      return state;
    });
  }
  return check;
}

/** The answer, once known; null before. */
export function linkState(): LinkState | null {
  return outcome;
}

/** The first question found no server. */
export function startedUnreachable(): boolean {
  return outcome?.kind === "open" && outcome.unreachable;
}

/** A phone's page of the running LAN session (known once the check has answered). */
export function isLanCompanion(): boolean {
  return outcome?.kind === "open" && outcome.lanCompanion;
}

/** Test hook: forget the answer. */
export function resetLinkCheckForTests(state: LinkState | null = null): void {
  outcome = state;
  check = state ? Promise.resolve(state) : null;
}
