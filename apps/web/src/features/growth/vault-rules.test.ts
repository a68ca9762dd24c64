import { describe, expect, it } from "vitest";
import { docKindLabel, downloadName, isApiFile, isPdf, viewKind } from "./vault-rules";

describe("document files", () => {
  it.each<[string, boolean]>([
    ["/api/v1/files/01JABC.pdf", true],
    ["/api/v1/files/01JABC.PDF", true],
    ["/api/v1/files/a/../../etc/passwd", false],
    ["/api/v1/files/..", false],
    ["/api/v1/files/", false],
    ["/api/v1/files/a.pdf?x=1", false],
    ["/api/v1/files/%2e%2e", false],
    ["https://example.com/a.pdf", false],
    ["javascript:alert(1)", false],
    ["//evil.example/api/v1/files/a.pdf", false],
    [" /api/v1/files/a.pdf", false],
  ])("%j is an API file: %s", (url, expected) => expect(isApiFile(url)).toBe(expected));

  it.each<[string, string, string]>([
    ["保單", "/api/v1/files/01J.jpg", "保單.jpg"],
    ["保單", "/api/v1/files/01J.PDF", "保單.PDF"],
    ["x.y", "/api/v1/files/01J", "x.y.bin"],
    ["x", "/api/v1/files/01J.", "x.bin"],
    ["x", "/api/v1.2/files/01J", "x.bin"],
  ])("%s at %s saves as %s", (title, url, name) => expect(downloadName(title, url)).toBe(name));

  // In-page files (the sandbox's samples and uploads) are shown; anything from elsewhere stays text.
  it.each<[string, string | null, string]>([
    ["/api/v1/files/01J.PDF", null, "pdf"],
    ["/api/v1/files/01J.webp", null, "image"],
    ["data:image/svg+xml;charset=utf-8,%3Csvg%3E", null, "image"],
    ["DATA:image/png;base64,iVBORw0KGgo=", null, "image"],
    ["data:application/pdf;base64,JVBERi0=", null, "pdf"],
    ["data:text/html,<script>alert(1)</script>", null, "text"],
    ["data:,plain", null, "text"],
    ["blob:http://127.0.0.1:5173/1f0c", null, "image"],
    ["blob:http://127.0.0.1:5173/1f0c", "application/pdf", "pdf"],
    ["https://example.com/a.pdf", null, "text"],
    ["javascript:alert(1)", null, "text"],
  ])("%s (object type %s) shows as %s", (url, type, kind) => expect(viewKind(url, type)).toBe(kind));

  it.each<[string, string | null, string]>([
    ["data:image/svg+xml;charset=utf-8,%3Csvg%3E.x", null, "證明.svg"],
    ["data:image/jpeg;base64,/9j/4AAQ", null, "證明.jpg"],
    ["data:application/pdf;base64,JVBERi0=", null, "證明.pdf"],
    ["blob:http://127.0.0.1:5173/1f0c", "image/png", "證明.png"],
    ["blob:http://127.0.0.1:5173/1f0c", null, "證明.bin"],
  ])("in-page %s (object type %s) saves as %s", (url, type, name) => expect(downloadName("證明", url, type)).toBe(name));

  it("tells PDFs in any letter case and labels kinds", () => {
    expect(isPdf("/api/v1/files/A.Pdf")).toBe(true);
    expect(isPdf("/api/v1/files/a.png")).toBe(false);
    expect(docKindLabel("vaccine_cert")).toBe("疫苗／狂犬病證明");
    expect(docKindLabel("passport")).toBe("passport");
  });
});
