import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { COMPANION_ACTIVITY_EVENT, COMPANION_DISCONNECTED_EVENT } from "@/lib/api-client";
import { resetConnectionForTests } from "@/lib/connection";
import { countdownText, renewSession, secondsLeft } from "./companion-session";

describe("banner countdown", () => {
  it.each([
    [1_800_000, 0, 1800, "30:00"],
    [1_800_000, 1_620_000, 180, "03:00"],
    [1_800_000, 1_620_001, 180, "03:00"],
    [1_800_000, 1_799_001, 1, "00:01"],
    [1_800_000, 1_800_000, 0, "00:00"],
    [1_800_000, 1_900_000, 0, "00:00"],
  ])("deadline %i at %i: %i s, %s", (deadline, now, seconds, text) => {
    expect(secondsLeft(deadline, now)).toBe(seconds);
    expect(countdownText(secondsLeft(deadline, now))).toBe(text);
  });
});

describe("renewSession", () => {
  if (typeof globalThis.CustomEvent === "undefined") {
    // Node 18 has no global CustomEvent.
    (globalThis as Record<string, unknown>).CustomEvent = class<T> extends Event {
      readonly detail: T;
      constructor(type: string, init?: CustomEventInit<T>) {
        super(type);
        this.detail = init?.detail as T;
      }
    };
  }
  let events: string[];
  const fetchMock = vi.fn();

  beforeEach(() => {
    events = [];
    const target = new EventTarget();
    target.addEventListener(COMPANION_ACTIVITY_EVENT, () => events.push("activity"));
    target.addEventListener(COMPANION_DISCONNECTED_EVENT, (e) => events.push(`disconnected:${(e as CustomEvent).detail.reason}`));
    vi.stubGlobal("window", Object.assign(target, { location: { search: "", href: "http://phone/" } }));
    vi.stubGlobal("fetch", fetchMock);
    resetConnectionForTests({ baseUrl: "", sessionToken: "pair", dataDir: null, isDesktop: false });
  });

  afterEach(() => {
    vi.unstubAllGlobals();
    fetchMock.mockReset();
    resetConnectionForTests();
  });

  it.each<[string, () => Promise<Response>, string[]]>([
    ["an active session", async () => new Response('{"active":true}'), ["activity"]],
    ["an answer that is not JSON", async () => new Response("ok"), ["activity"]],
    ["a session the desktop closed", async () => new Response('{"active":false}'), ["disconnected:network"]],
    ["a refused token", async () => new Response("{}", { status: 401 }), ["disconnected:unauthorized"]],
    ["another failure status", async () => new Response("{}", { status: 502 }), ["disconnected:network"]],
    ["no answer", async () => Promise.reject(new TypeError("Failed to fetch")), ["disconnected:network"]],
  ])("%s", async (_, answer, raised) => {
    fetchMock.mockImplementation(answer);
    await renewSession();
    expect(fetchMock).toHaveBeenCalledWith("/api/v1/sync/lan/status", { headers: { Authorization: "Bearer pair" } });
    expect(events).toEqual(raised);
  });

  it("does nothing outside companion mode", async () => {
    resetConnectionForTests({ baseUrl: "http://127.0.0.1:9", sessionToken: "desk", dataDir: "/d", isDesktop: true });
    await renewSession();
    expect(fetchMock).not.toHaveBeenCalled();
    expect(events).toEqual([]);
  });
});
