import { Download, X } from "lucide-react";
import { useEffect, useState } from "react";
import { Button } from "@/components/ui/button";
import { Overlay } from "@/components/ui/dialog";
import { FailureNote } from "@/components/ui/failure-note";
import { download } from "@/lib/download";
import { reportingFailure } from "@/lib/errors";
import { useLanguage } from "@/lib/i18n/language-context";
import { mediaUrl } from "@/lib/media-url";
import type { PetDocumentRow } from "../api/get-pet-documents";
import { docKindLabel, downloadName, viewKind } from "../vault-rules";

/**
 * The document's file over a dimmed backdrop: a PDF in a frame, anything else as a picture. A refused download
 * says why under the header.
 */
export function DocumentViewer({ document: doc, onClose }: { document: PetDocumentRow; onClose(): void }) {
  const { dict } = useLanguage();
  const [error, setError] = useState<string | null>(null);
  const objectType = useObjectType(doc.file_url);
  // Only the API's own uploads and in-page files are loaded; an address from elsewhere (a peer, an archive)
  // stays text.
  const kind = viewKind(doc.file_url, objectType);
  const own = kind !== "text";
  const src = own ? (mediaUrl(doc.file_url) ?? "") : "";
  return (
    <Overlay
      className="fixed inset-0 z-50 flex items-center justify-center bg-slate-900/70 p-2 sm:p-6"
      onClose={onClose}
      onBackdrop={onClose}
      testId="document-viewer"
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={doc.title}
        className="flex h-full max-h-[92vh] w-full max-w-4xl flex-col overflow-hidden rounded-2xl bg-white shadow-xl"
      >
        <div className="flex items-start gap-3 border-b border-slate-200 px-4 py-3">
          <div className="min-w-0 flex-1">
            {/* Cut to one line; the whole title shows on hover, as the layer's name reads it out. */}
            <h2 className="truncate text-base font-semibold text-slate-900" title={doc.title}>
              {doc.title}
            </h2>
            <p className="text-xs text-slate-500">
              {docKindLabel(doc.doc_type)}
              {doc.expiry_date && `・到期日：${doc.expiry_date}`}
            </p>
          </div>
          {own && (
            <Button
              variant="secondary"
              size="sm"
              onClick={() =>
                void reportingFailure(setError, "下載文件失敗", () =>
                  download(doc.file_url, downloadName(doc.title, doc.file_url, objectType), {
                    failedText: dict.common.downloadFailed,
                  }),
                )
              }
            >
              <Download size={14} aria-hidden="true" />
              另存下載
            </Button>
          )}
          <button
            type="button"
            onClick={onClose}
            aria-label="關閉"
            title="關閉"
            className="rounded-lg p-1.5 text-slate-400 transition hover:bg-slate-100 hover:text-slate-700"
          >
            <X size={18} />
          </button>
        </div>
        <FailureNote message={error} className="mx-4 mt-3" />
        <div className="min-h-0 flex-1 bg-slate-100">
          {!own ? (
            <p className="break-all p-6 text-sm text-slate-600" data-testid="document-address">
              {doc.file_url}
            </p>
          ) : kind === "pdf" ? (
            <iframe src={src} title={doc.title} className="h-full w-full border-0" />
          ) : (
            <div className="flex h-full items-center justify-center overflow-auto p-4">
              <img src={src} alt={doc.title} className="max-h-full max-w-full object-contain" />
            </div>
          )}
        </div>
      </div>
    </Overlay>
  );
}

/** The media type of an object address ("blob:"), read once it is opened; null for other references. */
function useObjectType(fileUrl: string): string | null {
  const [type, setType] = useState<{ url: string; type: string } | null>(null);
  useEffect(() => {
    if (!/^blob:/i.test(fileUrl)) return;
    let live = true;
    fetch(fileUrl)
      .then((r) => r.blob())
      .then((b) => live && setType({ url: fileUrl, type: b.type }))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [fileUrl]);
  return type && type.url === fileUrl ? type.type : null;
}
