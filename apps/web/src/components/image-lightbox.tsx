import { Overlay } from "@/components/ui/dialog";
import { mediaUrl } from "@/lib/media-url";

/** A stored image enlarged over a dark full-window backdrop; a click anywhere or Esc closes it. */
export function ImageLightbox({ url, alt, onClose }: { url: string; alt: string; onClose(): void }) {
  return (
    <Overlay
      className="fixed inset-0 z-50 flex cursor-zoom-out items-center justify-center bg-black/85 p-4"
      onClose={onClose}
      onBackdrop={onClose}
      label={alt}
      testId="image-lightbox"
    >
      <img
        src={mediaUrl(url) ?? undefined}
        alt={alt}
        className="max-h-[85vh] max-w-[90vw] rounded-lg object-contain"
        onClick={onClose}
      />
    </Overlay>
  );
}
