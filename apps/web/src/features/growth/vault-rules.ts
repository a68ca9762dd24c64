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

/** The name offered when saving: the title and the file's extension ("bin" when it has none). */
export function downloadName(title: string, fileUrl: string): string {
  const name = fileUrl.slice(fileUrl.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  const extension = dot >= 0 ? name.slice(dot + 1) : "";
  return `${title}.${extension || "bin"}`;
}

/** A trimmed text, or null when nothing is left. */
export const textOrNull = (text: string): string | null => (text.trim() === "" ? null : text.trim());
