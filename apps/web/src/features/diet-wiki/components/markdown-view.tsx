import { X } from "lucide-react";
import { memo, useMemo, useState, type ReactNode } from "react";
import { Overlay } from "@/components/ui/dialog";
import { mediaUrl } from "@/lib/media-url";
import { parseMarkdown, type InlinePiece, type MarkdownBlock } from "../markdown";

function Inline({ pieces }: { pieces: InlinePiece[] }) {
  return (
    <>
      {pieces.map((piece, i) =>
        piece.kind === "bold" ? (
          <strong key={i} className="font-semibold text-slate-900">
            {piece.text}
          </strong>
        ) : piece.kind === "code" ? (
          <code key={i} className="rounded bg-slate-100 px-1 py-0.5 font-mono text-[0.85em] text-rose-700">
            {piece.text}
          </code>
        ) : (
          <span key={i}>{piece.text}</span>
        ),
      )}
    </>
  );
}

function PicturePreview({ src, alt, onClose }: { src: string; alt: string; onClose(): void }) {
  return (
    <Overlay
      className="fixed inset-0 z-[60] flex items-center justify-center bg-black/85 p-4"
      onClose={onClose}
      onBackdrop={onClose}
      label={alt}
      testId="markdown-preview"
    >
      <button
        type="button"
        onClick={onClose}
        aria-label="關閉"
        title="關閉"
        className="absolute right-4 top-4 rounded-full bg-white/10 p-2 text-white transition hover:bg-white/20"
      >
        <X size={20} />
      </button>
      <img src={src} alt={alt} className="max-h-full max-w-full rounded-lg object-contain" />
    </Overlay>
  );
}

function Block({ block, onPreview }: { block: MarkdownBlock; onPreview(src: string, alt: string): void }): ReactNode {
  switch (block.kind) {
    case "gap":
      return <div className="h-2" aria-hidden="true" />;
    case "h1":
      return (
        <h3 className="mt-2 text-lg font-bold text-slate-900">
          <Inline pieces={block.inline} />
        </h3>
      );
    case "h2":
      return (
        <h4 className="mt-2 text-base font-bold text-slate-900">
          <Inline pieces={block.inline} />
        </h4>
      );
    case "h3":
      return (
        <h5 className="mt-1 text-sm font-bold text-slate-900">
          <Inline pieces={block.inline} />
        </h5>
      );
    case "bullet":
      return (
        <div className="flex items-start gap-2">
          <span className="mt-[0.55em] h-1.5 w-1.5 shrink-0 rounded-full bg-teal-500" aria-hidden="true" />
          <span className="min-w-0">
            <Inline pieces={block.inline} />
          </span>
        </div>
      );
    case "paragraph":
      return (
        <p>
          <Inline pieces={block.inline} />
        </p>
      );
    case "pictures":
      return (
        <div className="space-y-2">
          {block.inline && (
            <p>
              <Inline pieces={block.inline} />
            </p>
          )}
          <div className="flex flex-wrap gap-2">
            {block.pictures.map((picture, i) => {
              const src = mediaUrl(picture.address);
              const alt = picture.alt || "image";
              // An address the app does not load (another scheme) stays inert text.
              if (!src) return <span key={i}>{picture.raw}</span>;
              return (
                <button
                  key={i}
                  type="button"
                  onClick={() => onPreview(src, alt)}
                  className="overflow-hidden rounded-lg border border-slate-200 bg-slate-50"
                >
                  <img src={src} alt={alt} className="h-24 w-24 object-cover" loading="lazy" />
                </button>
              );
            })}
          </div>
        </div>
      );
  }
}

/** Draws one note's Markdown; the parse is kept per text, so re-renders of the list do not redo it. */
export const MarkdownView = memo(function MarkdownView({ text }: { text: string }) {
  const blocks = useMemo(() => parseMarkdown(text), [text]);
  const [preview, setPreview] = useState<{ src: string; alt: string } | null>(null);
  return (
    <div className="space-y-1 break-words text-sm leading-relaxed text-slate-700" data-testid="markdown">
      {blocks.map((block, i) => (
        <Block key={i} block={block} onPreview={(src, alt) => setPreview({ src, alt })} />
      ))}
      {preview && <PicturePreview src={preview.src} alt={preview.alt} onClose={() => setPreview(null)} />}
    </div>
  );
});
