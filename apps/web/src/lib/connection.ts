import { invokeNative } from "./bridge";
import { hasDesktopBridge } from "./bridge-types";
import { isDemoActive } from "./demo-mode";
import { normaliseLocale, type Locale } from "./i18n";

/**
 * A desktop start the host refused before the page loaded: another window or tavvik-server has the journal open.
 * The page says so, in `locale` (the journal's language, else the system's), in place of the journal.
 */
export interface StartRefusal {
  reason: "data_folder_in_use";
  locale: Locale;
}

export interface ConnectionState {
  baseUrl: string;
  sessionToken: string | null;
  dataDir: string | null;
  isDesktop: boolean;
  /** Only on a desktop page whose start was refused. */
  startRefusal?: StartRefusal;
}

export const LAN_TOKEN_KEY = "fernwhist_lan_token";

const initialState: ConnectionState = { baseUrl: "", sessionToken: null, dataDir: null, isDesktop: false };
let current: ConnectionState = initialState;
let resolution: Promise<ConnectionState> | null = null;

/**
 * Reads a companion token from a page address. A present, non-blank `token` is taken (trimmed) and the
 * address is given back without it; a blank one is ignored and left in place.
 */
export function takeTokenFromAddress(href: string): { token: string | null; cleaned: string | null } {
  const url = new URL(href);
  const raw = url.searchParams.get("token");
  const token = raw?.trim() ?? "";
  if (!token) return { token: null, cleaned: null };
  url.searchParams.delete("token");
  return { token, cleaned: url.pathname + url.search + url.hash };
}

// The bridge's few lines come with the first visit: the first API call waits on this answer, and a chunk of
// its own would add a file fetch before it.
async function resolveDesktop(): Promise<ConnectionState> {
  const info = await invokeNative("get_local_connection_info", {});
  const state: ConnectionState = {
    baseUrl: info.base_url,
    sessionToken: info.session_token,
    dataDir: info.data_dir,
    isDesktop: true,
  };
  const startRefusal = startRefusalOf(info.start_failure);
  return startRefusal ? { ...state, startRefusal } : state;
}

// Only the reasons this page can say; another (from a newer host) leaves the page as it was.
function startRefusalOf(failure: unknown): StartRefusal | undefined {
  if (typeof failure !== "object" || failure === null) return undefined;
  const { reason, locale } = failure as { reason?: unknown; locale?: unknown };
  return reason === "data_folder_in_use" ? { reason, locale: normaliseLocale(locale) } : undefined;
}

function resolveBrowser(): ConnectionState {
  let token: string | null = null;
  try {
    const taken = takeTokenFromAddress(window.location.href);
    if (taken.token) {
      token = taken.token;
      try {
        window.sessionStorage.setItem(LAN_TOKEN_KEY, taken.token);
      } catch {
        // Without storage the token still serves this page load.
      }
      if (taken.cleaned !== null) window.history.replaceState(window.history.state, "", taken.cleaned);
    } else {
      token = window.sessionStorage.getItem(LAN_TOKEN_KEY);
    }
  } catch {
    // Unreadable address or storage: the token read so far stands.
  }
  return { baseUrl: "", sessionToken: token, dataDir: null, isDesktop: false };
}

/** Resolves once per page load; concurrent and later callers share the first outcome, failure included. */
export function resolveConnection(): Promise<ConnectionState> {
  if (!resolution) {
    resolution = (async () => {
      const next = hasDesktopBridge() ? await resolveDesktop() : resolveBrowser();
      current = next;
      return next;
    })();
  }
  return resolution;
}

/** The connection as known right now, without waiting. */
export function getConnection(): ConnectionState {
  return current;
}

/** Whether the connection is known: a browser page's at once, a desktop window's once its host has answered. */
export function connectionKnown(): boolean {
  return !hasDesktopBridge() || current.isDesktop;
}

export function isCompanionMode(): boolean {
  return !current.isDesktop && !isDemoActive() && !!current.sessionToken;
}

/** Test hook: forget the resolution so a test can set up another page. */
export function resetConnectionForTests(state: ConnectionState = initialState): void {
  current = state;
  resolution = state === initialState ? null : Promise.resolve(state);
}
