import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { bytesToBase64 } from "./base64";
import { resetConnectionForTests } from "./connection";
import { download, filenameFromDisposition } from "./download";
import { errorMessage } from "./errors";
import { DICTIONARIES, LOCALES } from "./i18n";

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

describe("a failed download", () => {
  beforeEach(() => {
    vi.stubGlobal("window", { location: { search: "", href: "http://host/" } });
    resetConnectionForTests({ baseUrl: "http://127.0.0.1:9", sessionToken: "tok", dataDir: null, isDesktop: false });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    resetConnectionForTests();
  });

  const noRoom = "建立 ZIP 失敗: the export would leave too little free disk space";
  const noRoomReply = JSON.stringify({ error: { code: "VALIDATION_ERROR", message: noRoom, details: null } });
  it.each<[string, number, string, string]>([
    ["the server's message", 400, noRoomReply, noRoom],
    [
      "a plain-text rejection's own words",
      413,
      "Failed to buffer the request body: length limit exceeded",
      "Failed to buffer the request body: length limit exceeded",
    ],
    ["the helper's own text when the reply says nothing", 502, "", "下載失敗 (502)"],
    ["the helper's own text for an envelope without a message", 500, '{"error":{}}', "下載失敗 (500)"],
  ])("shows %s and saves nothing", async (_, status, body, shown) => {
    const fetchMock = vi.fn(async () => new Response(body, { status }));
    vi.stubGlobal("fetch", fetchMock);
    const outcome = await download("/api/v1/backup/export", "fernwhist-backup.fernwhist", { direct: true }).then(
      (saved) => `saved ${saved}`,
      (err: unknown) => errorMessage(err, "匯出備份失敗"),
    );
    expect(outcome).toBe(shown);
    expect(fetchMock.mock.calls[0]).toEqual([
      "http://127.0.0.1:9/api/v1/backup/export",
      { headers: { Authorization: "Bearer tok" } },
    ]);
  });

  // The helper's own words follow the page's language; the server's reason is shown as the server wrote it.
  it.each(LOCALES.flatMap((locale) => [[locale, 502, "", locale] as const, [locale, 400, noRoomReply, null] as const]))(
    "in %s, a %i reply reads in the screen's language where the server gives no reason",
    async (locale, status, body, own) => {
      vi.stubGlobal("fetch", async () => new Response(body, { status }));
      const shown = await download("/api/v1/export/expenses.csv", "fernwhist-expenses.csv", {
        failedText: DICTIONARIES[locale].common.downloadFailed,
      }).catch((err: unknown) => errorMessage(err, "匯出失敗"));
      const ownWords = { "zh-TW": "下載失敗 (502)", "zh-CN": "下载失败 (502)", "en-US": "Download failed (502)" };
      expect(shown).toBe(own === null ? noRoom : ownWords[own]);
    },
  );
});
