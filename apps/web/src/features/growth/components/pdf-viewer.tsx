import { Download } from "lucide-react";
import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Overlay } from "@/components/ui/dialog";
import { FailureNote } from "@/components/ui/failure-note";
import { reportingFailure } from "@/lib/errors";

/**
 * A PDF in a frame over a dimmed page; a click outside the card, "關閉" or Esc closes it. A refused download
 * says why inside the viewer, which covers the screen's own banner.
 */
export function PdfViewer({
  src,
  title,
  onDownload,
  onClose,
}: {
  src: string;
  title: string;
  onDownload(): Promise<unknown>;
  onClose(): void;
}) {
  const [error, setError] = useState<string | null>(null);
  return (
    <Overlay
      className="fixed inset-0 z-50 flex items-center justify-center bg-slate-900/70 p-4"
      onClose={onClose}
      onBackdrop={onClose}
      testId="pdf-viewer"
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={`${title} — PDF 報告`}
        className="flex max-h-[90vh] w-full max-w-4xl flex-col overflow-hidden rounded-2xl bg-white shadow-xl"
      >
        <div className="flex flex-wrap items-center justify-between gap-2 border-b border-slate-200 px-4 py-3">
          {/* Cut to one line; the whole title shows on hover, as the layer's name reads it out. */}
          <h2 className="min-w-0 truncate text-sm font-semibold text-slate-900" title={`${title} — PDF 報告`}>
            {title} — PDF 報告
          </h2>
          <div className="flex gap-2">
            <Button variant="secondary" size="sm" onClick={() => void reportingFailure(setError, "下載 PDF 失敗", onDownload)}>
              <Download size={14} aria-hidden="true" />
              另存下載 PDF
            </Button>
            <Button variant="secondary" size="sm" onClick={onClose}>
              關閉
            </Button>
          </div>
        </div>
        <FailureNote message={error} className="m-3 mb-0" />
        <iframe src={src} title={`${title} PDF`} className="h-[75vh] w-full" />
      </div>
    </Overlay>
  );
}
