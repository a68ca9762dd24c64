import { afterEach, describe, expect, it, vi } from "vitest";
import { LAN_TOKEN_KEY, getConnection, resetConnectionForTests, resolveConnection, takeTokenFromAddress } from "./connection";

describe("takeTokenFromAddress", () => {
  it("takes the trimmed token and keeps the rest of the address", () => {
    expect(takeTokenFromAddress("http://h:1/app/?tab=growth&token=%20abc%20#top")).toEqual({
      token: "abc",
      cleaned: "/app/?tab=growth#top",
    });
    expect(takeTokenFromAddress("http://h/?token=abc")).toEqual({ token: "abc", cleaned: "/" });
  });

  it("ignores a missing or blank token and leaves the address alone", () => {
    expect(takeTokenFromAddress("http://h/?tab=pets")).toEqual({ token: null, cleaned: null });
    expect(takeTokenFromAddress("http://h/?token=%20%20&tab=pets")).toEqual({ token: null, cleaned: null });
  });
});

function fakeBrowser(href: string, stored: Record<string, string> = {}) {
  const storage = new Map(Object.entries(stored));
  const replaceState = vi.fn();
  vi.stubGlobal("window", {
    location: { href, search: new URL(href).search },
    sessionStorage: { getItem: (k: string) => storage.get(k) ?? null, setItem: (k: string, v: string) => storage.set(k, v) },
    history: { state: null, replaceState },
  });
  return { storage, replaceState };
}

describe("resolveConnection", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    resetConnectionForTests();
  });

  it("moves the address token into session storage once, shared by concurrent callers", async () => {
    const { storage, replaceState } = fakeBrowser("http://h/?tab=growth&token=t1");
    const [a, b] = await Promise.all([resolveConnection(), resolveConnection()]);
    expect(a).toBe(b);
    expect(a).toEqual({ baseUrl: "", sessionToken: "t1", dataDir: null, isDesktop: false });
    expect(storage.get(LAN_TOKEN_KEY)).toBe("t1");
    expect(replaceState).toHaveBeenCalledTimes(1);
    expect(replaceState.mock.calls[0]![2]).toBe("/?tab=growth");
  });

  it("uses the stored token when the address has none", async () => {
    const { replaceState } = fakeBrowser("http://h/?token=%20", { [LAN_TOKEN_KEY]: "kept" });
    expect((await resolveConnection()).sessionToken).toBe("kept");
    expect(replaceState).not.toHaveBeenCalled();
  });

  it("asks the desktop bridge and keeps its answer, failure included", async () => {
    const invoke = vi.fn(async () => ({ base_url: "http://127.0.0.1:7", session_token: "s", data_dir: "/data" }));
    vi.stubGlobal("window", { tavvikBridge: { invoke } });
    expect(await resolveConnection()).toEqual({
      baseUrl: "http://127.0.0.1:7",
      sessionToken: "s",
      dataDir: "/data",
      isDesktop: true,
    });
    expect(invoke).toHaveBeenCalledWith("get_local_connection_info", {});
    expect(getConnection().isDesktop).toBe(true);

    resetConnectionForTests();
    const failing = vi.fn(async () => Promise.reject("no host"));
    vi.stubGlobal("window", { tavvikBridge: { invoke: failing } });
    await expect(resolveConnection()).rejects.toThrow("no host");
    await expect(resolveConnection()).rejects.toThrow("no host");
    expect(failing).toHaveBeenCalledTimes(1);
  });

  // A window whose journal another program holds learns it with its connection, before it draws anything.
  it.each([
    [
      { reason: "data_folder_in_use", locale: "en-US" },
      { reason: "data_folder_in_use", locale: "en-US" },
    ],
    [
      { reason: "data_folder_in_use", locale: "zh-CN" },
      { reason: "data_folder_in_use", locale: "zh-CN" },
    ],
    [
      { reason: "data_folder_in_use", locale: "fr-FR" },
      { reason: "data_folder_in_use", locale: "zh-TW" },
    ],
    [{ reason: "data_folder_in_use" }, { reason: "data_folder_in_use", locale: "zh-TW" }],
    [{ reason: "something_new", locale: "en-US" }, undefined],
    ["data_folder_in_use", undefined],
    [undefined, undefined],
  ])("takes the host's start refusal %j as %j", async (given, taken) => {
    const answer = { base_url: "http://127.0.0.1:7", session_token: "s", data_dir: "/data", start_failure: given };
    vi.stubGlobal("window", { tavvikBridge: { invoke: vi.fn(async () => answer) } });
    expect((await resolveConnection()).startRefusal).toEqual(taken);
    expect(getConnection().startRefusal).toEqual(taken);
  });
});
