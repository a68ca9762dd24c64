// Rules of the clinic book and document folder that do not draw anything.

/** The document kinds with their labels, in the order of the kind selector. */
export const DOC_KINDS = [
  ["insurance", "寵物保單"],
  ["microchip", "晶片登記證"],
  ["vaccine_cert", "疫苗／狂犬病證明"],
  ["pedigree", "血統證書"],
  ["lab_report", "健檢報告 PDF"],
  ["other", "其他重要文件"],
] as const;

const KIND_LABELS = new Map<string, string>(DOC_KINDS);

/** A kind's label; an unknown kind shows as its raw text. */
export function docKindLabel(docType: string): string {
  return KIND_LABELS.get(docType) ?? docType;
}

/**
 * Whether a stored file address is one of the API's own uploads ("/api/v1/files/NAME"). Documents arrive
 * from peers and archives too; any other address is shown as text and never loaded or downloaded.
 */
export function isApiFile(fileUrl: string): boolean {
  return /^\/api\/v1\/files\/[^/\\?#%]+$/.test(fileUrl) && !fileUrl.includes("..");
}

export function isPdf(fileUrl: string): boolean {
  return fileUrl.toLowerCase().endsWith(".pdf");
}

/** Whether the reference holds the file itself ("data:") or names an object the page made ("blob:"). */
export function isInPageFile(fileUrl: string): boolean {
  return /^(data|blob):/i.test(fileUrl);
}

/** The media type a "data:" reference declares, in lower case; null for any other reference. */
export function dataUrlType(fileUrl: string): string | null {
  const match = /^data:([^;,]*)[;,]/i.exec(fileUrl);
  return match ? (match[1] ?? "").trim().toLowerCase() : null;
}

export type ViewKind = "pdf" | "image" | "text";

/**
 * How the viewer shows a stored file. The API's own uploads and in-page pictures and PDFs are loaded; any
 * other address (from a peer or an archive) stays text. An object address carries no type of its own, so
 * `objectType` is the type read from it, when known.
 */
export function viewKind(fileUrl: string, objectType: string | null = null): ViewKind {
  if (isApiFile(fileUrl)) return isPdf(fileUrl) ? "pdf" : "image";
  const declared = dataUrlType(fileUrl);
  if (declared !== null) {
    if (declared === "application/pdf") return "pdf";
    return declared.startsWith("image/") ? "image" : "text";
  }
  if (/^blob:/i.test(fileUrl)) return objectType === "application/pdf" ? "pdf" : "image";
  return "text";
}

/** A file extension for a media type: "image/svg+xml" gives "svg", "image/jpeg" gives "jpg". */
function extensionOfType(type: string | null): string {
  const subtype = /^[a-z]+\/([a-z0-9.-]+)/.exec(type ?? "")?.[1] ?? "";
  return subtype === "jpeg" ? "jpg" : subtype;
}

/**
 * The name offered when saving: the title and the file's extension ("bin" when it has none). An in-page
 * reference has no file name, so its extension comes from its media type.
 */
export function downloadName(title: string, fileUrl: string, objectType: string | null = null): string {
  let extension: string;
  if (isInPageFile(fileUrl)) {
    extension = extensionOfType(dataUrlType(fileUrl) ?? objectType);
  } else {
    const name = fileUrl.slice(fileUrl.lastIndexOf("/") + 1);
    const dot = name.lastIndexOf(".");
    extension = dot >= 0 ? name.slice(dot + 1) : "";
  }
  return `${title}.${extension || "bin"}`;
}

/** A trimmed text, or null when nothing is left. */
export const textOrNull = (text: string): string | null => (text.trim() === "" ? null : text.trim());
