// The page's half of the desktop bridge contract: command names and argument names the host must accept.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetConnectionForTests } from "./connection";
import { download } from "./download";
import { openLink } from "./open-link";
import { printPage } from "./print";

const desktop = { baseUrl: "http://127.0.0.1:9", sessionToken: "t k", dataDir: "/d", isDesktop: true };
const browser = { baseUrl: "", sessionToken: "tok", dataDir: null, isDesktop: false };

let invoke: ReturnType<typeof vi.fn>;
let clicked: { href: string; download: string }[];
let windowOpen: ReturnType<typeof vi.fn>;

beforeEach(() => {
  invoke = vi.fn(async (command: string) => (command === "save_file_with_dialog" ? "/home/me/w.csv" : null));
  windowOpen = vi.fn();
  clicked = [];
  vi.stubGlobal("window", { tavvikBridge: { invoke }, location: { search: "" }, open: windowOpen, print: vi.fn() });
  vi.stubGlobal("document", {
    createElement: () => {
      const link = {
        href: "",
        download: "",
        rel: "",
        style: {},
        click: () => clicked.push({ href: link.href, download: link.download }),
        remove() {},
      };
      return link;
    },
    body: { appendChild() {} },
  });
  vi.stubGlobal("URL", Object.assign(URL, { createObjectURL: () => "blob:x", revokeObjectURL: () => {} }));
});

afterEach(() => {
  vi.unstubAllGlobals();
  resetConnectionForTests();
});

describe("desktop bridge commands", () => {
  it("saves downloads through save_file_with_dialog with the bytes as base64", async () => {
    resetConnectionForTests(desktop);
    const fetchMock = vi.fn(async () => new Response(new Uint8Array([1, 2, 3]), { status: 200 }));
    vi.stubGlobal("fetch", fetchMock);
    expect(await download("/api/v1/pets/p/export/weights.csv", "Mochi-weights.csv")).toBe("/home/me/w.csv");
    expect(fetchMock).toHaveBeenCalledWith("http://127.0.0.1:9/api/v1/pets/p/export/weights.csv", {
      headers: { Authorization: "Bearer t k" },
    });
    expect(invoke).toHaveBeenCalledWith("save_file_with_dialog", { defaultFilename: "Mochi-weights.csv", bytesBase64: "AQID" });
  });

  it("hands the full-backup archive's URL to save_download_with_dialog and answers with its outcome", async () => {
    resetConnectionForTests(desktop);
    const fetchMock = vi.fn();
    vi.stubGlobal("fetch", fetchMock);
    invoke.mockResolvedValueOnce("/home/me/journal.fernwhist").mockResolvedValueOnce(null);
    expect(await download("/api/v1/backup/export", "journal.fernwhist", { direct: true })).toBe("/home/me/journal.fernwhist");
    // A cancelled save dialog answers null, so the caller shows nothing.
    expect(await download("/api/v1/backup/export", "journal.fernwhist", { direct: true })).toBeNull();
    expect(invoke).toHaveBeenCalledWith("save_download_with_dialog", {
      url: "http://127.0.0.1:9/api/v1/backup/export?token=t%20k",
    });
    expect(clicked).toEqual([]);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it("fails a download with the status in the message", async () => {
    resetConnectionForTests(desktop);
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response("", { status: 500 })),
    );
    await expect(download("/api/v1/x.csv", "x.csv")).rejects.toThrow("下載失敗 (500)");
    expect(invoke).not.toHaveBeenCalled();
  });

  it("opens allowed links through open_external_url and refuses the rest before the host", async () => {
    resetConnectionForTests(desktop);
    expect(await openLink("  https://example.test/a ")).toBe(true);
    expect(await openLink("javascript:alert(1)")).toBe(false);
    expect(await openLink("")).toBe(false);
    expect(invoke.mock.calls).toEqual([["open_external_url", { url: "https://example.test/a" }]]);
  });

  it("prints through print_current_window", async () => {
    resetConnectionForTests(desktop);
    await printPage();
    expect(invoke).toHaveBeenCalledWith("print_current_window", {});
  });
});

describe("in a browser", () => {
  it("opens allowed links in a new context and refuses others", async () => {
    resetConnectionForTests(browser);
    expect(await openLink("mailto:vet@example.test")).toBe(true);
    expect(await openLink("file:///etc/passwd")).toBe(false);
    expect(windowOpen.mock.calls).toEqual([["mailto:vet@example.test", "_blank", "noopener,noreferrer"]]);
    expect(invoke).not.toHaveBeenCalled();
  });

  it("downloads through a link under the server's file name", async () => {
    resetConnectionForTests(browser);
    vi.stubGlobal(
      "fetch",
      vi.fn(
        async () =>
          new Response("a,b\n", { status: 200, headers: { "Content-Disposition": 'attachment; filename="expenses.csv"' } }),
      ),
    );
    expect(await download("/api/v1/export/expenses.csv", "fallback.csv")).toBe("expenses.csv");
    expect(clicked).toEqual([{ href: "blob:x", download: "expenses.csv" }]);
  });
});
