import { Paperclip } from "lucide-react";
import { mediaUrl } from "@/lib/media-url";
import { attachmentKind, isPdf } from "../medical-rules";

/**
 * One attachment of a record: a PDF button or an image thumbnail for files of the API and local previews,
 * and plain text for any other address, which is never loaded or opened.
 */
export function AttachmentThumb({
  url,
  pdfLabel,
  onOpenImage,
  onOpenPdf,
}: {
  url: string;
  pdfLabel: string;
  onOpenImage?(src: string): void;
  onOpenPdf?(src: string): void;
}) {
  const src = attachmentKind(url) === "inert" ? null : mediaUrl(url);
  if (!src) {
    return (
      <span
        className="inline-block max-w-[14rem] truncate rounded-lg bg-slate-100 px-2 py-1 text-xs text-slate-500"
        data-testid="inert-attachment"
      >
        {url}
      </span>
    );
  }
  if (isPdf(url)) {
    const body = (
      <>
        <Paperclip size={13} aria-hidden="true" />
        {pdfLabel}
      </>
    );
    return onOpenPdf ? (
      <button
        type="button"
        onClick={() => onOpenPdf(src)}
        className="inline-flex h-14 items-center gap-1 rounded-lg border border-slate-200 bg-slate-50 px-2 text-xs font-medium text-slate-700 hover:bg-slate-100"
      >
        {body}
      </button>
    ) : (
      <span className="inline-flex h-14 items-center gap-1 rounded-lg border border-slate-200 bg-slate-50 px-2 text-xs text-slate-700">
        {body}
      </span>
    );
  }
  const img = <img src={src} alt="" className="h-14 w-14 rounded-lg object-cover" />;
  return onOpenImage ? (
    <button type="button" onClick={() => onOpenImage(src)} className="rounded-lg" aria-label="medical attachment">
      {img}
    </button>
  ) : (
    img
  );
}
