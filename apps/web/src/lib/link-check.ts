import { COMPANION_ACTIVITY_EVENT, authHeaders } from "./api-client";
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

/** A question that gets no answer this soon is asked again. */
export const LINK_CHECK_TIMEOUT_MS = 4_000;
/** How many times the question is asked before the page is taken as cut off. */
export const LINK_CHECK_ATTEMPTS = 3;
const LINK_CHECK_PAUSE_MS = 1_000;

/** The desktop window and the sandbox have nothing to check: their connection is given. */
export function needsLinkCheck(): boolean {
  return typeof window !== "undefined" && !hasDesktopBridge() && !isDemoActive();
}

/** The status reply, or null when none came within the time-out. */
async function askOnce(baseUrl: string, token: string | null): Promise<Response | null> {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), LINK_CHECK_TIMEOUT_MS);
  try {
    // Sent past the API client: its refusal is this check's answer, not a lost link to report.
    return await fetch(`${baseUrl}/api/v1/sync/lan/status`, { headers: authHeaders(token), signal: abort.signal });
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

async function runCheck(attempts = LINK_CHECK_ATTEMPTS): Promise<LinkState> {
  if (!needsLinkCheck()) return OPEN_LINK;
  const conn = await resolveConnection();
  // A phone on Wi-Fi drops a request now and then: one lost answer must not take the page out of its mode.
  let response: Response | null = null;
  for (let attempt = 0; attempt < attempts && !response; attempt += 1) {
    if (attempt > 0) await new Promise((resolve) => setTimeout(resolve, LINK_CHECK_PAUSE_MS));
    response = await askOnce(conn.baseUrl, conn.sessionToken);
  }
  if (!response) return { ...OPEN_LINK, unreachable: true };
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

/** Asked once per page load (with its retries); later callers share the answer. */
export function checkLink(): Promise<LinkState> {
  if (!check) {
    check = runCheck().then((state) => {
      outcome = state;
      if (state.kind === "open" && state.unreachable) askAgainOnFirstAnswer();
      return state;
    });
  }
  return check;
}

// No answer came at first: the first request that is answered later asks the question again, so a phone
// whose first minutes were cut off still becomes the link's phone (its poll, no backup reminder).
function askAgainOnFirstAnswer(): void {
  if (typeof window === "undefined") return;
  const onAnswer = () => {
    window.removeEventListener(COMPANION_ACTIVITY_EVENT, onAnswer);
    void runCheck(1).then((state) => {
      if (state.kind === "open" && !state.unreachable) outcome = state;
    });
  };
  window.addEventListener(COMPANION_ACTIVITY_EVENT, onAnswer);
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
