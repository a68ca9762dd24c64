import { mediaUrl } from "@/lib/media-url";

/** The photo enlarged over a dark backdrop; a click anywhere closes it. */
export function PhotoLightbox({ url, onClose }: { url: string; onClose(): void }) {
  return (
    <div
      className="no-print fixed inset-0 z-50 flex cursor-zoom-out items-center justify-center bg-black/90 p-4"
      onClick={onClose}
      data-testid="diary-lightbox"
    >
      <img src={mediaUrl(url) ?? undefined} alt="diary full" className="max-h-full max-w-full rounded-lg object-contain" />
    </div>
  );
}
