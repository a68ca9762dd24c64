import { describe, expect, it } from "vitest";
import { bytesToBase64 } from "./base64";
import { filenameFromDisposition } from "./download";

describe("download helpers", () => {
  it("reads the quoted file name of a Content-Disposition header", () => {
    expect(filenameFromDisposition('attachment; filename="weights.csv"')).toBe("weights.csv");
    expect(filenameFromDisposition("attachment")).toBeNull();
    expect(filenameFromDisposition('attachment; filename=""')).toBeNull();
    expect(filenameFromDisposition(null)).toBeNull();
  });

  it("encodes bytes as base64 across slice boundaries", () => {
    expect(bytesToBase64(new Uint8Array([]))).toBe("");
    expect(bytesToBase64(new Uint8Array([0, 255, 16]))).toBe("AP8Q");
    const big = new Uint8Array(0x8000 * 2 + 7).map((_, i) => (i * 31) % 256);
    expect(bytesToBase64(big)).toBe(Buffer.from(big).toString("base64"));
  });
});
