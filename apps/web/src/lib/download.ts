import { invokeNative } from "./bridge";
import { apiErrorOfReply, authHeaders, networkError } from "./api-client";
import { resolveConnection } from "./connection";
import { bytesToBase64 } from "./base64";
import { activeDemoBackend } from "./demo-mode";
import { DICTIONARIES, fillTemplate } from "./i18n";

/** The file name inside `filename="..."` of a Content-Disposition header, when there is one. */
export function filenameFromDisposition(header: string | null): string | null {
  if (!header) return null;
  const match = /filename="([^"]*)"/.exec(header);
  return match && match[1] ? match[1] : null;
}

/** Saves what `href` points at under `filename`, through a hidden link. */
export function clickDownloadLink(href: string, filename: string): void {
  const link = document.createElement("a");
  link.href = href;
  link.download = filename;
  link.rel = "noopener";
  link.style.display = "none";
  document.body.appendChild(link);
  link.click();
  link.remove();
}

export interface DownloadOptions {
  /**
   * Hand the URL itself to the browser or host instead of reading the bytes into the page. Used for the
   * full-backup archive, which can be far too large to pass through the page as one buffer.
   */
  direct?: boolean;
  /**
   * The text of a refusal whose reply gives no reason, in the screen's language; "{status}" stands for the
   * status. The server's own reason is shown as it is.
   */
  failedText?: string;
}

/**
 * Downloads an API path. Desktop: the bytes go to the native save dialog and the saved path (or null when
 * the user cancelled) comes back. Browser: a link download; the file name used comes back.
 */
export async function download(path: string, fallbackName: string, options: DownloadOptions = {}): Promise<string | null> {
  const demo = activeDemoBackend();
  if (demo) return demo.download(path, fallbackName);

  const conn = await resolveConnection();
  if (options.direct && conn.isDesktop) {
    // The host fetches the file itself and saves it natively, answering with the saved path once the file
    // has landed, or null when the save dialog was cancelled; the token rides in the query.
    const joiner = path.includes("?") ? "&" : "?";
    const token = conn.sessionToken ? `${joiner}token=${encodeURIComponent(conn.sessionToken)}` : "";
    return invokeNative("save_download_with_dialog", { url: conn.baseUrl + path + token });
  }

  // An in-page file ("data:", "blob:") is read as it is, not from the API.
  const inPage = /^(data|blob):/i.test(path);
  let response: Response;
  try {
    response = inPage ? await fetch(path) : await fetch(conn.baseUrl + path, { headers: authHeaders(conn.sessionToken) });
  } catch {
    throw networkError();
  }
  // The server's reason when it gives one (a full disk, a missing file), else the status.
  if (!response.ok) {
    const failed = fillTemplate(options.failedText ?? DICTIONARIES["zh-TW"].common.downloadFailed, { status: response.status });
    throw await apiErrorOfReply(response, failed);
  }
  const blob = await response.blob();
  const filename = filenameFromDisposition(response.headers.get("Content-Disposition")) ?? fallbackName;

  if (conn.isDesktop) {
    const bytes = new Uint8Array(await blob.arrayBuffer());
    return invokeNative("save_file_with_dialog", { defaultFilename: filename, bytesBase64: bytesToBase64(bytes) });
  }

  saveBlob(blob, filename);
  return filename;
}

/** Saves the bytes under `filename` through a link to an object address made for them. */
export function saveBlob(blob: Blob, filename: string): void {
  const objectUrl = URL.createObjectURL(blob);
  try {
    clickDownloadLink(objectUrl, filename);
  } finally {
    // Give the browser a moment to start reading the object before it goes away.
    setTimeout(() => URL.revokeObjectURL(objectUrl), 1000);
  }
}
