import { describe, expect, it } from "vitest";
import { mediaUrl } from "./media-url";

const desktop = { baseUrl: "http://127.0.0.1:5123", sessionToken: "a b/c", dataDir: "/d", isDesktop: true };
const companion = { baseUrl: "", sessionToken: "tok", dataDir: null, isDesktop: false };
const noToken = { baseUrl: "", sessionToken: null, dataDir: null, isDesktop: false };

describe("mediaUrl", () => {
  it("prefixes stored files with the base address and the encoded token", () => {
    expect(mediaUrl("/api/v1/files/x.webp", desktop)).toBe("http://127.0.0.1:5123/api/v1/files/x.webp?token=a%20b%2Fc");
    expect(mediaUrl("/api/v1/files/x.webp", companion)).toBe("/api/v1/files/x.webp?token=tok");
    expect(mediaUrl("/api/v1/files/x.webp", noToken)).toBe("/api/v1/files/x.webp");
    expect(mediaUrl("/api/v1/files/x.webp?v=2", companion)).toBe("/api/v1/files/x.webp?v=2&token=tok");
  });

  it.each(["http://example.test/a.png", "https://example.test/a.png", "data:image/png;base64,AAAA", "blob:http://x/1234"])(
    "passes %s unchanged",
    (ref) => {
      expect(mediaUrl(ref, desktop)).toBe(ref);
    },
  );

  it.each([
    ["javascript:alert(1)"],
    ["data:text/html,<script>alert(1)</script>"],
    ["api/v1/files/x.webp"],
    ["//evil.test/x.png"],
    ["/\\evil.test/x.png"],
    ["ftp://host/x"],
    [""],
    ["   "],
    [null],
    [undefined],
  ])("gives nothing for %s", (ref) => {
    expect(mediaUrl(ref, companion)).toBeNull();
  });
});
