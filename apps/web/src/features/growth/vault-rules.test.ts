import { describe, expect, it } from "vitest";
import { docKindLabel, downloadName, isApiFile, isPdf } from "./vault-rules";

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

  it("tells PDFs in any letter case and labels kinds", () => {
    expect(isPdf("/api/v1/files/A.Pdf")).toBe(true);
    expect(isPdf("/api/v1/files/a.png")).toBe(false);
    expect(docKindLabel("vaccine_cert")).toBe("疫苗／狂犬病證明");
    expect(docKindLabel("passport")).toBe("passport");
  });
});
