import { X } from "lucide-react";
import { mediaUrl } from "@/lib/media-url";

/** Stored photos as small square previews, each with a button that takes it off the list. */
export function PhotoThumbs({
  urls,
  size,
  alt,
  removeLabel,
  onChange,
  testId,
}: {
  urls: readonly string[];
  /** "sm" 56 px, "md" 80 px. */
  size: "sm" | "md";
  alt: string;
  removeLabel: string;
  onChange(urls: string[]): void;
  testId?: string;
}) {
  if (urls.length === 0) return null;
  const box = size === "sm" ? "h-14 w-14 rounded-lg" : "h-20 w-20 rounded-xl";
  return (
    <ul className="flex flex-wrap gap-2" data-testid={testId}>
      {urls.map((url, index) => (
        <li key={`${url}-${index}`} className={`relative overflow-hidden border border-slate-200 bg-slate-100 ${box}`}>
          <img src={mediaUrl(url) ?? undefined} alt={alt} className="h-full w-full object-cover" />
          <button
            type="button"
            aria-label={removeLabel}
            title={removeLabel}
            onClick={() => onChange(urls.filter((_, i) => i !== index))}
            className="absolute right-0.5 top-0.5 flex h-5 w-5 items-center justify-center rounded-full bg-slate-900/70 text-white"
          >
            <X size={12} aria-hidden="true" />
          </button>
        </li>
      ))}
    </ul>
  );
}
