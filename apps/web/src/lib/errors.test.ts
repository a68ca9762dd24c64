import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, apiErrorFrom } from "./api-client";
import { resetConnectionForTests } from "./connection";
import { download } from "./download";
import { errorMessage, reportingFailure } from "./errors";
import { RAW_MESSAGE, uploadFile, uploadFiles } from "./image-upload";

describe("errorMessage", () => {
  it.each<[string, unknown, string]>([
    ["the server's message", new ApiError(400, "VALIDATION_ERROR", "請輸入寵物名字"), "請輸入寵物名字"],
    ["the client's text for a reply without envelope", apiErrorFrom(502, null), "請求失敗 (502)"],
    ["a network failure's own text", new TypeError("Failed to fetch"), "Failed to fetch"],
    ["an error without a message", new Error(""), "儲存失敗"],
    ["an error whose message is blank", new Error("  "), "儲存失敗"],
    ["a thrown text", "boom", "儲存失敗"],
    ["nothing", undefined, "儲存失敗"],
  ])("%s", (_, err, shown) => {
    expect(errorMessage(err, "儲存失敗")).toBe(shown);
  });
});

describe("a user's upload or download that fails", () => {
  beforeEach(() => {
    vi.stubGlobal("window", Object.assign(new EventTarget(), { location: { search: "", href: "http://host/" } }));
    resetConnectionForTests({ baseUrl: "http://127.0.0.1:9", sessionToken: "tok", dataDir: null, isDesktop: false });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    resetConnectionForTests();
  });

  const noRoom = "儲存檔案失敗: the upload would leave too little free disk space";
  const refused = (message: string) =>
    new Response(JSON.stringify({ error: { code: "VALIDATION_ERROR", message, details: null } }), { status: 400 });
  const stored = (name: string) =>
    new Response(JSON.stringify({ filename: name, url: `/api/v1/files/${name}` }), { status: 201 });
  const file = (name: string, type: string) => new File([new Uint8Array([1, 2, 3])], name, { type });
  const photos = [file("a.png", "image/png"), file("b.png", "image/png"), file("c.png", "image/png")];

  // screen, what it starts, the server's answers in turn, the screen's fallback, what the screen is told, requests
  it.each<[string, () => Promise<unknown>, Response[], string, (string | null)[], number]>([
    [
      "document folder: a PDF refused for a full disk",
      () => uploadFile(file("policy.pdf", "application/pdf")),
      [refused(noRoom)],
      "文件上傳失敗",
      [null, noRoom],
      1,
    ],
    [
      "photo diary: the second of three photos refused, the rest not sent",
      () => uploadFiles(photos),
      [stored("a.webp"), refused(noRoom)],
      "照片上傳失敗",
      [null, noRoom],
      2,
    ],
    [
      "symptom form: a camera RAW file, refused before it is sent",
      () => uploadFile(file("IMG_1.CR3", "")),
      [],
      "附件上傳失敗",
      [null, RAW_MESSAGE],
      0,
    ],
    [
      "intakes CSV: a refusal with the server's reason",
      () => download("/api/v1/pets/P1/export/intakes.csv", "a.csv"),
      [refused("找不到該寵物檔案")],
      "匯出 CSV 失敗",
      [null, "找不到該寵物檔案"],
      1,
    ],
    [
      "weights CSV: a refusal that says nothing",
      () => download("/api/v1/pets/P1/export/weights.csv", "w.csv"),
      [new Response("", { status: 502 })],
      "匯出 CSV 失敗",
      [null, "下載失敗 (502)"],
      1,
    ],
  ])("%s", async (_, start, answers, fallback, told, requests) => {
    const fetchMock = vi.fn(async () => answers.shift() ?? Promise.reject(new TypeError("Failed to fetch")));
    vi.stubGlobal("fetch", fetchMock);
    const report = vi.fn<(message: string | null) => void>();
    expect(await reportingFailure(report, fallback, start)).toBeUndefined();
    expect(report.mock.calls.map(([message]) => message)).toEqual(told);
    expect(fetchMock).toHaveBeenCalledTimes(requests);
  });

  it("tells the screen of a network failure in the page's words, not the browser's, and of nothing when the work succeeds", async () => {
    const report = vi.fn<(message: string | null) => void>();
    vi.stubGlobal("fetch", async () => Promise.reject(new TypeError("Failed to fetch")));
    expect(
      await reportingFailure(report, "文件上傳失敗", () => uploadFile(file("policy.pdf", "application/pdf"))),
    ).toBeUndefined();
    vi.stubGlobal("fetch", async () => stored("policy.pdf"));
    expect(await reportingFailure(report, "文件上傳失敗", () => uploadFile(file("policy.pdf", "application/pdf")))).toEqual({
      filename: "policy.pdf",
      url: "/api/v1/files/policy.pdf",
    });
    expect(report.mock.calls.map(([message]) => message)).toEqual([null, "連不上日誌伺服器，請確認連線後再試一次", null]);
  });
});
