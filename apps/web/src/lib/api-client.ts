import type { ApiRequestOptions } from "./api-types";
import { getConnection, isCompanionMode, resolveConnection } from "./connection";
import { activeDemoBackend } from "./demo-mode";
import { householdJustActed } from "./household-input";
import { uiDictionary } from "./i18n";

export type { ApiRequestOptions } from "./api-types";

export const COMPANION_DISCONNECTED_EVENT = "fernwhist:companion-disconnected";
export const COMPANION_ACTIVITY_EVENT = "fernwhist:companion-activity";
/** A renew of the LAN session succeeded: lists that may have changed elsewhere meanwhile read again. */
export const COMPANION_RENEWED_EVENT = "fernwhist:companion-renewed";

/** A reply outside 200-299; `message` is what a screen shows. */
export class ApiError extends Error {
  readonly status: number;
  readonly code: string;

  constructor(status: number, code: string, message: string) {
    super(message);
    this.name = "ApiError";
    this.status = status;
    this.code = code;
  }
}

/** Code of the error for a request that got no answer (status 0). */
export const NETWORK_ERROR = "NETWORK_ERROR";
/**
 * Code of the error of a write that got no answer, once the page has read again what it shows: the server may
 * have applied it (`useWriteMutation`).
 */
export const MAYBE_SAVED = "MAYBE_SAVED";

/** Whether a request got no answer: the server may have done what it asked, or not. */
export function answerLost(err: unknown): boolean {
  return err instanceof ApiError && (err.code === NETWORK_ERROR || err.code === MAYBE_SAVED);
}

/**
 * The header that names one press. The server applies a write it is sent again under the same key once and
 * answers the repeat with the first reply: a browser sends a request again by itself when the connection it
 * reused drops before the answer, after the server may have applied it.
 */
export const PRESS_KEY_HEADER = "Idempotency-Key";

function pressKey(): string {
  // Also on a phone's plain-http page, where crypto.randomUUID does not exist.
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

/**
 * The error of a request that got no answer, in the page's language: the browser's own text ("Failed to
 * fetch") is English whatever the page speaks.
 */
export function networkError(): ApiError {
  return new ApiError(0, NETWORK_ERROR, uiDictionary().common.connectionLost);
}

/**
 * Builds the error of a failed reply from the JSON error envelope, when the body carries one; `fallback` is the
 * message when it carries none.
 */
export function apiErrorFrom(status: number, body: unknown, fallback = `請求失敗 (${status})`): ApiError {
  const envelope = body && typeof body === "object" && "error" in body ? (body as { error: unknown }).error : undefined;
  const fields = envelope && typeof envelope === "object" ? (envelope as Record<string, unknown>) : {};
  const code = typeof fields.code === "string" && fields.code ? fields.code : "UNKNOWN_ERROR";
  const message = typeof fields.message === "string" && fields.message ? fields.message : fallback;
  return new ApiError(status, code, message);
}

/**
 * The error of a reply outside 200-299, read from its body: the envelope's message, the own words of a
 * plain-text rejection of a malformed request, else `fallback`.
 */
export async function apiErrorOfReply(response: Response, fallback = `請求失敗 (${response.status})`): Promise<ApiError> {
  const text = await response.text().catch(() => "");
  if (text === "") return apiErrorFrom(response.status, null, fallback);
  try {
    return apiErrorFrom(response.status, JSON.parse(text), fallback);
  } catch {
    return new ApiError(response.status, "UNKNOWN_ERROR", text.trim().slice(0, 300) || fallback);
  }
}

function emitCompanion(name: string, detail: Record<string, unknown>): void {
  if (!isCompanionMode()) return;
  window.dispatchEvent(new CustomEvent(name, { detail }));
}

export function authHeaders(token: string | null): Record<string, string> {
  return token ? { Authorization: `Bearer ${token}` } : {};
}

/**
 * The mark of a read the page makes on its own: the LAN server does not count it as the household's
 * activity, so a phone nobody touches lets the link close. Sent on the phone's own origin only.
 */
export function backgroundHeaders(background: boolean | undefined): Record<string, string> {
  return background && isCompanionMode() ? { "X-Fernwhist-Background": "1" } : {};
}

// Reads whose last try failed. The page reads such a list again on its own until the server answers (the failed-read
// retry); unless the household has just acted, that is the page's own background read, so a phone left on a list
// that keeps failing does not keep its LAN link open.
const failedReads = new Set<string>();

/** Sends one API request; resolves to the parsed JSON body, null for an empty body, undefined for 204. */
export async function apiRequest<T = unknown>(path: string, options: ApiRequestOptions = {}): Promise<T> {
  const demo = activeDemoBackend();
  if (demo) return (await demo.request(path, options)) as T;

  const conn = await resolveConnection();
  const method = options.method ?? "GET";
  const read = method === "GET";
  const readAgain = read && failedReads.has(path) && !householdJustActed();
  const headers: Record<string, string> = {
    ...options.headers,
    ...authHeaders(conn.sessionToken),
    ...backgroundHeaders(options.background || readAgain),
    ...(method === "GET" || method === "HEAD" ? {} : { [PRESS_KEY_HEADER]: pressKey() }),
  };
  const hasContentType = Object.keys(headers).some((k) => k.toLowerCase() === "content-type");
  if (options.body !== undefined && !(options.body instanceof FormData) && !hasContentType) {
    headers["Content-Type"] = "application/json";
  }

  let response: Response;
  try {
    response = await fetch(conn.baseUrl + path, { method, headers, body: options.body });
  } catch {
    if (read) failedReads.add(path);
    emitCompanion(COMPANION_DISCONNECTED_EVENT, { reason: "network" });
    throw networkError();
  }
  if (read) {
    if (response.ok) failedReads.delete(path);
    else failedReads.add(path);
  }

  if (response.status === 401) emitCompanion(COMPANION_DISCONNECTED_EVENT, { reason: "unauthorized" });
  // A background read kept no link alive: the strip's countdown goes on.
  if (response.ok && !options.background) emitCompanion(COMPANION_ACTIVITY_EVENT, { timestamp: Date.now() });
  if (response.status === 204) return undefined as T;
  if (!response.ok) throw await apiErrorOfReply(response);

  let text: string;
  try {
    text = await response.text();
  } catch {
    // The answer was cut off in its body: the write it answers was made.
    throw networkError();
  }
  if (text === "") return null as T;
  try {
    return JSON.parse(text) as T;
  } catch {
    throw new ApiError(response.status, "INVALID_RESPONSE", "伺服器回應格式錯誤");
  }
}

/** Serialises a record as a JSON request body. */
export function jsonBody(value: unknown): string {
  return JSON.stringify(value);
}

export function currentBaseUrl(): string {
  return getConnection().baseUrl;
}
