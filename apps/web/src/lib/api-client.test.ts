import { setUiLocale } from "./i18n";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  ApiError,
  COMPANION_ACTIVITY_EVENT,
  COMPANION_DISCONNECTED_EVENT,
  PRESS_KEY_HEADER,
  answerLost,
  apiErrorFrom,
  apiRequest,
} from "./api-client";
import { resetConnectionForTests, type ConnectionState } from "./connection";

const companion: ConnectionState = { baseUrl: "", sessionToken: "tok", dataDir: null, isDesktop: false };
const desktop: ConnectionState = { baseUrl: "http://127.0.0.1:9", sessionToken: "desk", dataDir: "/d", isDesktop: true };

if (typeof globalThis.CustomEvent === "undefined") {
  // Node 18 has no global CustomEvent.
  class NodeCustomEvent<T> extends Event {
    readonly detail: T;
    constructor(type: string, init?: CustomEventInit<T>) {
      super(type);
      this.detail = init?.detail as T;
    }
  }
  (globalThis as Record<string, unknown>).CustomEvent = NodeCustomEvent;
}

let events: { type: string; detail: unknown }[];
let fetchMock: ReturnType<typeof vi.fn>;

function reply(status: number, body = "", headers: Record<string, string> = {}) {
  return new Response(status === 204 ? null : body, { status, headers });
}

beforeEach(() => {
  events = [];
  const target = new EventTarget();
  for (const type of [COMPANION_ACTIVITY_EVENT, COMPANION_DISCONNECTED_EVENT]) {
    target.addEventListener(type, (e) => events.push({ type, detail: (e as CustomEvent).detail }));
  }
  vi.stubGlobal("window", Object.assign(target, { location: { search: "", href: "http://host/" } }));
  fetchMock = vi.fn();
  vi.stubGlobal("fetch", fetchMock);
});

afterEach(() => {
  vi.unstubAllGlobals();
  resetConnectionForTests();
});

describe("apiErrorFrom", () => {
  it("takes code and message from the error envelope", () => {
    const err = apiErrorFrom(404, { error: { code: "NOT_FOUND", message: "找不到該寵物檔案" } });
    expect(err).toBeInstanceOf(ApiError);
    expect([err.status, err.code, err.message]).toEqual([404, "NOT_FOUND", "找不到該寵物檔案"]);
  });

  it.each([null, {}, { error: "boom" }, { error: { code: 5 } }, [1, 2]])("falls back for body %j", (body) => {
    const err = apiErrorFrom(502, body);
    expect([err.code, err.message]).toEqual(["UNKNOWN_ERROR", "請求失敗 (502)"]);
  });
});

describe("apiRequest", () => {
  it("sends the bearer token and a JSON content type only with a text body", async () => {
    resetConnectionForTests(desktop);
    fetchMock.mockImplementation(async () => reply(200, '{"ok":true}'));
    await apiRequest("/api/v1/settings", { method: "PATCH", body: '{"settings":{}}' });
    await apiRequest("/api/v1/pets");
    await apiRequest("/api/v1/uploads", { method: "POST", body: new FormData() });
    await apiRequest("/api/v1/x", { method: "POST", body: "a", headers: { "content-type": "text/plain" } });

    const [patchUrl, patchInit] = fetchMock.mock.calls[0]!;
    expect(patchUrl).toBe("http://127.0.0.1:9/api/v1/settings");
    const key = expect.stringMatching(/^[0-9a-f]{32}$/);
    expect(patchInit.headers).toEqual({
      Authorization: "Bearer desk",
      "Content-Type": "application/json",
      [PRESS_KEY_HEADER]: key,
    });
    expect(fetchMock.mock.calls[1]![1].headers).toEqual({ Authorization: "Bearer desk" });
    expect(fetchMock.mock.calls[2]![1].headers).toEqual({ Authorization: "Bearer desk", [PRESS_KEY_HEADER]: key });
    expect(fetchMock.mock.calls[3]![1].headers).toEqual({
      Authorization: "Bearer desk",
      "content-type": "text/plain",
      [PRESS_KEY_HEADER]: key,
    });
  });

  it("names each write with a key of its own, which the server answers a browser's repeat of it by", async () => {
    resetConnectionForTests(desktop);
    fetchMock.mockImplementation(async () => reply(204));
    for (const method of ["POST", "PATCH", "DELETE", "POST"]) await apiRequest("/api/v1/x", { method });
    const keys = fetchMock.mock.calls.map(([, init]) => (init.headers as Record<string, string>)[PRESS_KEY_HEADER]);
    expect(new Set(keys).size).toBe(4);
  });

  it("takes an answer cut off in its body as no answer: the write it answers may have been made", async () => {
    resetConnectionForTests(desktop);
    const cut = new ReadableStream({
      start(controller) {
        controller.enqueue(new TextEncoder().encode('{"id":'));
        controller.error(new TypeError("network error"));
      },
    });
    fetchMock.mockResolvedValueOnce(new Response(cut, { status: 201 }));
    const sent = apiRequest("/api/v1/pets", { method: "POST", body: "{}" });
    await expect(sent).rejects.toMatchObject({ status: 0, code: "NETWORK_ERROR" });
    await expect(sent.catch((err: unknown) => answerLost(err))).resolves.toBe(true);
  });

  it("yields undefined for 204 and null for an empty 200, and reports activity in companion mode", async () => {
    resetConnectionForTests(companion);
    fetchMock.mockResolvedValueOnce(reply(204)).mockResolvedValueOnce(reply(200, ""));
    expect(await apiRequest("/api/v1/a", { method: "DELETE" })).toBeUndefined();
    expect(await apiRequest("/api/v1/b")).toBeNull();
    expect(events.map((e) => e.type)).toEqual([COMPANION_ACTIVITY_EVENT, COMPANION_ACTIVITY_EVENT]);
    expect(typeof (events[0]!.detail as { timestamp: number }).timestamp).toBe("number");
  });

  it("turns error replies into API errors and reports 401 and network failures in companion mode", async () => {
    resetConnectionForTests(companion);
    fetchMock
      .mockResolvedValueOnce(reply(401, '{"error":{"code":"UNAUTHORIZED","message":"未授權"}}'))
      .mockResolvedValueOnce(reply(502, ""))
      .mockRejectedValueOnce(new TypeError("Failed to fetch"));

    await expect(apiRequest("/api/v1/pets")).rejects.toMatchObject({ status: 401, code: "UNAUTHORIZED", message: "未授權" });
    await expect(apiRequest("/api/v1/pets")).rejects.toMatchObject({
      status: 502,
      code: "UNKNOWN_ERROR",
      message: "請求失敗 (502)",
    });
    // No answer reads in the page's language, not as the browser's "Failed to fetch".
    await expect(apiRequest("/api/v1/pets")).rejects.toMatchObject({
      status: 0,
      code: "NETWORK_ERROR",
      message: "連不上日誌伺服器，請確認連線後再試一次",
    });
    expect(events).toEqual([
      { type: COMPANION_DISCONNECTED_EVENT, detail: { reason: "unauthorized" } },
      { type: COMPANION_DISCONNECTED_EVENT, detail: { reason: "network" } },
    ]);
  });

  it("words a request without an answer in the language the page is drawn in", async () => {
    resetConnectionForTests(companion);
    fetchMock.mockRejectedValue(new TypeError("Failed to fetch"));
    try {
      for (const [locale, message] of [
        ["en-US", "Couldn't reach the journal's server; check the connection and try again"],
        ["zh-CN", "连不上日志服务器，请确认连接后再试一次"],
      ] as const) {
        setUiLocale(locale);
        await expect(apiRequest("/api/v1/pets")).rejects.toMatchObject({ status: 0, message });
      }
    } finally {
      setUiLocale("zh-TW");
    }
  });

  it("keeps the server's words for plain-text rejections", async () => {
    resetConnectionForTests(companion);
    fetchMock.mockResolvedValueOnce(reply(415, "Expected request with `Content-Type: application/json`"));
    await expect(apiRequest("/api/v1/pets", { method: "POST", body: "x" })).rejects.toMatchObject({
      status: 415,
      message: "Expected request with `Content-Type: application/json`",
    });
  });

  it("raises no companion events on the desktop or without a token", async () => {
    for (const state of [desktop, { ...companion, sessionToken: null }]) {
      resetConnectionForTests(state);
      fetchMock
        .mockResolvedValueOnce(reply(401, ""))
        .mockResolvedValueOnce(reply(200, "{}"))
        .mockRejectedValueOnce(new Error("down"));
      await expect(apiRequest("/api/v1/a")).rejects.toBeInstanceOf(ApiError);
      await apiRequest("/api/v1/a");
      await expect(apiRequest("/api/v1/a")).rejects.toMatchObject({ code: "NETWORK_ERROR" });
    }
    expect(events).toEqual([]);
  });
});
