import { createElement, type ReactNode } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it, vi } from "vitest";
import { DocumentViewer } from "./components/document-viewer";
import { PdfViewer } from "./components/pdf-viewer";
import type { PetDocumentRow } from "./api/get-pet-documents";

// The layer's portal needs a page; its content is what is looked at here.
vi.mock("@/components/ui/dialog", () => ({ Overlay: ({ children }: { children: ReactNode }) => children }));

const LONG = "二〇二六年度全身健康檢查與血液生化及尿液分析完整報告書Annualhealthcheckreport";

/** Each text the viewer cuts with an ellipsis, with the tooltip that carries it whole (null: none). */
function cutTitles(markup: string): [string, string | null][] {
  // Without the marks that the server renderer puts between a text's parts.
  return [...markup.replaceAll("<!-- -->", "").matchAll(/<(\w+)([^>]*class="[^"]*\btruncate\b[^"]*"[^>]*)>([^<]*)<\/\1>/g)].map(
    ([, , attrs, text]) => [text!, /\btitle="([^"]*)"/.exec(attrs!)?.[1] ?? null],
  );
}

describe("a viewer's title cut to one line", () => {
  it.each([
    [
      "the document viewer",
      createElement(DocumentViewer, {
        document: {
          id: "D1",
          pet_id: "P1",
          doc_type: "lab_report",
          title: LONG,
          file_url: "/uploads/report.pdf",
          issued_date: null,
          expiry_date: null,
          notes: null,
          created_at: "2026-12-01T00:00:00.000Z",
          updated_at: "2026-12-01T00:00:00.000Z",
        } satisfies PetDocumentRow,
        onClose() {},
      }),
      LONG,
    ],
    [
      "the PDF viewer",
      createElement(PdfViewer, { src: "/uploads/report.pdf", title: LONG, onDownload: async () => null, onClose() {} }),
      `${LONG} — PDF 報告`,
    ],
  ])("%s shows it whole as a tooltip", (_, viewer, whole) => {
    expect(cutTitles(renderToStaticMarkup(viewer))).toEqual([[whole, whole]]);
  });
});
