import { describe, expect, it, vi } from "vitest";
import { HEIC_MESSAGE, RAW_MESSAGE, baseName, fitWithin, planUpload, prepareUpload, type PreprocessDeps } from "./image-upload";

const file = (name: string, type = "") => ({ name, type }) as File;
const encoded = (name: string) => ({ name, type: "image/webp" }) as File;

function fakeDeps(overrides: Partial<PreprocessDeps> = {}) {
  return {
    reencode: vi.fn<PreprocessDeps["reencode"]>(async (_src, name) => encoded(`${baseName(name)}.webp`)),
    convertHeic: vi.fn<PreprocessDeps["convertHeic"]>(async () => ({ type: "image/jpeg" }) as Blob),
    ...overrides,
  };
}

describe("planUpload", () => {
  it.each([
    ["IMG_0001.CR3", "", "reject-raw"],
    ["shot.nef", "image/x-nikon-nef", "reject-raw"],
    ["report.pdf", "application/pdf", "pass"],
    ["scan", "application/pdf", "pass"],
    ["anim.GIF", "", "pass"],
    ["logo.svg", "image/svg+xml", "pass"],
    ["notes.txt", "text/plain", "pass"],
    ["archive.zip", "", "pass"],
    ["photo.jpg", "image/jpeg", "convert"],
    ["photo.HEIC", "", "convert"],
    ["no-extension", "image/png", "convert"],
    ["picture.bmp", "", "convert"],
  ])("%s (%s) -> %s", (name, type, plan) => {
    expect(planUpload(name, type)).toBe(plan);
  });
});

describe("fitWithin", () => {
  it.each([
    [4000, 3000, { width: 1600, height: 1200 }],
    [1000, 3000, { width: 533, height: 1600 }],
    [800, 600, { width: 800, height: 600 }],
    [1600, 1600, { width: 1600, height: 1600 }],
    [2000, 2000, { width: 1600, height: 1600 }],
  ])("%s x %s", (w, h, size) => {
    expect(fitWithin(w, h, 1600)).toEqual(size);
  });

  it("gives nothing for an empty image", () => {
    expect(fitWithin(0, 300, 1600)).toBeNull();
    expect(fitWithin(300, 0, 1600)).toBeNull();
  });

  it("names the result after the base name, or photo", () => {
    expect(baseName("cat.photo.jpeg")).toBe("cat.photo");
    expect(baseName(".jpg")).toBe("photo");
    expect(baseName("plain")).toBe("plain");
  });
});

describe("prepareUpload", () => {
  it("refuses camera raw files before decoding anything", async () => {
    const deps = fakeDeps();
    await expect(prepareUpload(file("a.cr3"), 1600, 0.8, deps)).rejects.toThrow(RAW_MESSAGE);
    expect(deps.reencode).not.toHaveBeenCalled();
  });

  it("sends PDFs, GIFs, SVGs and non-images unchanged", async () => {
    const deps = fakeDeps();
    for (const f of [file("a.pdf"), file("b.gif", "image/gif"), file("c.svg", "image/svg+xml"), file("d.txt", "text/plain")]) {
      expect(await prepareUpload(f, 1600, 0.8, deps)).toBe(f);
    }
    expect(deps.reencode).not.toHaveBeenCalled();
  });

  it("re-encodes decodable photos with the given size and quality", async () => {
    const deps = fakeDeps();
    const out = await prepareUpload(file("cat.jpg", "image/jpeg"), 1600, 0.8, deps);
    expect(out.name).toBe("cat.webp");
    expect(deps.reencode).toHaveBeenCalledWith(expect.anything(), "cat.jpg", 1600, 0.8);
    expect(deps.convertHeic).not.toHaveBeenCalled();
  });

  it("converts HEIC only when the page cannot decode it", async () => {
    const reencode = vi
      .fn<PreprocessDeps["reencode"]>()
      .mockRejectedValueOnce(new Error("decode"))
      .mockResolvedValueOnce(encoded("p.webp"));
    const deps = fakeDeps({ reencode });
    const out = await prepareUpload(file("p.heic", "image/heic"), 1600, 0.8, deps);
    expect(out.name).toBe("p.webp");
    expect(deps.convertHeic).toHaveBeenCalledTimes(1);
  });

  it("reports an unconvertible HEIC photo", async () => {
    const deps = fakeDeps({
      reencode: vi.fn<PreprocessDeps["reencode"]>(async () => null),
      convertHeic: vi.fn<PreprocessDeps["convertHeic"]>(async () => {
        throw new Error("bad heic");
      }),
    });
    await expect(prepareUpload(file("p.HEIF"), 1600, 0.8, deps)).rejects.toThrow(HEIC_MESSAGE);
  });

  it("refuses undecodable images of a type the server does not take, and keeps those it does", async () => {
    const deps = fakeDeps({ reencode: vi.fn<PreprocessDeps["reencode"]>(async () => null) });
    await expect(prepareUpload(file("scan.tiff"), 1600, 0.8, deps)).rejects.toThrow(
      "目前瀏覽器無法轉換 .tiff 格式，請先轉存為 JPG、PNG 或 WebP",
    );
    await expect(prepareUpload(file("noext", "image/x-odd"), 1600, 0.8, deps)).rejects.toThrow("目前瀏覽器無法轉換 .未知 格式");
    const png = file("broken.png", "image/png");
    expect(await prepareUpload(png, 1600, 0.8, deps)).toBe(png);
  });
});
