import { apiRequest } from "./api-client";

const RAW_EXTENSIONS = new Set(["cr2", "cr3", "nef", "arw", "dng", "orf", "rw2", "raf"]);
const IMAGE_EXTENSIONS = new Set(["jpg", "jpeg", "jfif", "png", "webp", "avif", "bmp", "tif", "tiff", "heic", "heif"]);
const PASS_TYPES = new Set(["application/pdf", "image/gif", "image/svg+xml"]);
const HEIC_TYPES = new Set(["image/heic", "image/heif", "image/heic-sequence", "image/heif-sequence"]);
const SERVER_EXTENSIONS = new Set(["jpg", "jpeg", "png", "webp", "gif", "pdf"]);

export const RAW_MESSAGE = "暫不支援相機 RAW 原始檔，請先轉存為 JPG、PNG 或 HEIC 後再上傳";
export const HEIC_MESSAGE = "無法解析此 HEIC/HEIF 照片，請嘗試轉存為 JPG 或 PNG 後再上傳";

export interface UploadResponse {
  filename: string;
  url: string;
}

/** The text after the last dot of the trimmed name, lower-cased; empty without a dot. */
export function fileExtension(name: string): string {
  const trimmed = name.trim();
  const dot = trimmed.lastIndexOf(".");
  return dot < 0 ? "" : trimmed.slice(dot + 1).toLowerCase();
}

export type UploadPlan = "reject-raw" | "pass" | "convert";

/** What the preprocessor does with a file, from its name and media type alone. */
export function planUpload(name: string, type: string): UploadPlan {
  const ext = fileExtension(name);
  const mime = type.toLowerCase();
  if (RAW_EXTENSIONS.has(ext)) return "reject-raw";
  if (ext === "pdf" || ext === "gif" || PASS_TYPES.has(mime)) return "pass";
  if (!mime.startsWith("image/") && !IMAGE_EXTENSIONS.has(ext)) return "pass";
  return "convert";
}

export function isHeic(name: string, type: string): boolean {
  const ext = fileExtension(name);
  return ext === "heic" || ext === "heif" || HEIC_TYPES.has(type.toLowerCase());
}

/** Size that fits within the longest side; smaller images keep theirs. Null for an empty image. */
export function fitWithin(width: number, height: number, longest: number): { width: number; height: number } | null {
  if (width <= 0 || height <= 0) return null;
  if (width <= longest && height <= longest) return { width, height };
  if (width >= height) return { width: longest, height: Math.round((height * longest) / width) };
  return { width: Math.round((width * longest) / height), height: longest };
}

export function baseName(name: string): string {
  const trimmed = name.trim();
  const dot = trimmed.lastIndexOf(".");
  const base = dot < 0 ? trimmed : trimmed.slice(0, dot);
  return base || "photo";
}

export interface PreprocessDeps {
  /** Decodes and re-encodes an image; null when the page cannot decode it or produce output. */
  reencode(source: Blob, name: string, longest: number, quality: number): Promise<File | null>;
  /** Converts a HEIC or HEIF photo to a JPEG blob. */
  convertHeic(source: Blob): Promise<Blob>;
}

/** Reduces and re-encodes photos before upload; refuses what the server would refuse anyway. */
export async function prepareUpload(
  file: File,
  longest = 1600,
  quality = 0.8,
  deps: PreprocessDeps = browserDeps,
): Promise<File> {
  const plan = planUpload(file.name, file.type);
  if (plan === "reject-raw") throw new Error(RAW_MESSAGE);
  if (plan === "pass") return file;

  try {
    const direct = await deps.reencode(file, file.name, longest, quality);
    if (direct) return direct;
  } catch {
    // Not decodable by the page itself: try the routes below.
  }

  if (isHeic(file.name, file.type)) {
    let converted: File | null;
    try {
      const jpeg = await deps.convertHeic(file);
      converted = await deps.reencode(jpeg, file.name, longest, quality);
    } catch {
      throw new Error(HEIC_MESSAGE);
    }
    if (converted) return converted;
  }

  const ext = fileExtension(file.name);
  if (!SERVER_EXTENSIONS.has(ext)) {
    throw new Error(`目前瀏覽器無法轉換 .${ext || "未知"} 格式，請先轉存為 JPG、PNG 或 WebP`);
  }
  return file;
}

function canvasBlob(canvas: HTMLCanvasElement, type: string, quality: number): Promise<Blob | null> {
  return new Promise((resolve) => canvas.toBlob(resolve, type, quality));
}

async function reencodeInPage(source: Blob, name: string, longest: number, quality: number): Promise<File | null> {
  const bitmap = await createImageBitmap(source);
  try {
    const size = fitWithin(bitmap.width, bitmap.height, longest);
    if (!size) return null;
    const canvas = document.createElement("canvas");
    canvas.width = size.width;
    canvas.height = size.height;
    const ctx = canvas.getContext("2d");
    if (!ctx) return null;
    ctx.drawImage(bitmap, 0, 0, size.width, size.height);
    const base = baseName(name);
    const webp = await canvasBlob(canvas, "image/webp", quality);
    if (webp && webp.type === "image/webp") {
      return new File([webp], `${base}.webp`, { type: "image/webp", lastModified: Date.now() });
    }
    const jpeg = await canvasBlob(canvas, "image/jpeg", Math.min(0.9, quality + 0.06));
    if (!jpeg) return null;
    return new File([jpeg], `${base}.jpg`, { type: "image/jpeg", lastModified: Date.now() });
  } finally {
    bitmap.close();
  }
}

async function convertHeicInPage(source: Blob): Promise<Blob> {
  // A large script: fetched only when a HEIC photo cannot be decoded by the page itself.
  const { default: heic2any } = await import("heic2any");
  const result = await heic2any({ blob: source, toType: "image/jpeg", quality: 0.92 });
  const first = Array.isArray(result) ? result[0] : result;
  if (!first) throw new Error("empty conversion");
  return first;
}

const browserDeps: PreprocessDeps = { reencode: reencodeInPage, convertHeic: convertHeicInPage };

/** Prepares a file and posts it as the multipart field "file"; the caller keeps the answer's `url`. */
export async function uploadFile(file: File): Promise<UploadResponse> {
  const prepared = await prepareUpload(file);
  const form = new FormData();
  form.append("file", prepared, prepared.name);
  return apiRequest<UploadResponse>("/api/v1/uploads", { method: "POST", body: form });
}

/** Uploads the files one after the other, in the order given; the first failure ends it and is thrown. */
export async function uploadFiles(files: readonly File[]): Promise<string[]> {
  const urls: string[] = [];
  for (const file of files) urls.push((await uploadFile(file)).url);
  return urls;
}
