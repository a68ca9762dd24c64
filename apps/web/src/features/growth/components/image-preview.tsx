/** A full-screen dimmed view of one image; any click closes it. */
export function ImagePreview({ src, onClose }: { src: string; onClose(): void }) {
  return (
    <div
      className="no-print fixed inset-0 z-50 flex items-center justify-center bg-slate-900/80 p-4"
      onClick={onClose}
      data-testid="image-preview"
    >
      <img src={src} alt="medical attachment preview" className="max-h-[85vh] max-w-[90vw] rounded-xl object-contain" />
    </div>
  );
}
