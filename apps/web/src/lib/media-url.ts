import { getConnection, type ConnectionState } from "./connection";

const PASS_THROUGH = ["http://", "https://", "data:image/", "blob:"];

/**
 * Absolute address for a stored media reference. Stored files ("/api/v1/files/...") get the API's base
 * address and the token; web, image-data and object addresses pass unchanged; any other scheme
 * (javascript:, data:text/html, ...) gives nothing, so it never reaches an src or href.
 */
export function mediaUrl(stored: string | null | undefined, conn: ConnectionState = getConnection()): string | null {
  const ref = stored?.trim() ?? "";
  if (!ref) return null;
  if (PASS_THROUGH.some((prefix) => ref.startsWith(prefix))) return ref;
  // "//host" and "/\\host" are read by browsers as another host: the token must never travel there.
  if (!ref.startsWith("/") || ref[1] === "/" || ref[1] === "\\") return null;
  if (!conn.sessionToken) return conn.baseUrl + ref;
  const joiner = ref.includes("?") ? "&" : "?";
  return `${conn.baseUrl}${ref}${joiner}token=${encodeURIComponent(conn.sessionToken)}`;
}
