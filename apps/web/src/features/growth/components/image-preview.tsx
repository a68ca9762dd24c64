import { Overlay } from "@/components/ui/dialog";

/** A full-screen dimmed view of one image; any click or Esc closes it. */
export function ImagePreview({ src, onClose }: { src: string; onClose(): void }) {
  return (
    <Overlay
      className="fixed inset-0 z-50 flex items-center justify-center bg-slate-900/80 p-4"
      onClose={onClose}
      onBackdrop={onClose}
      label="medical attachment preview"
      testId="image-preview"
    >
      <img
        src={src}
        alt="medical attachment preview"
        className="max-h-[85vh] max-w-[90vw] rounded-xl object-contain"
        onClick={onClose}
      />
    </Overlay>
  );
}
