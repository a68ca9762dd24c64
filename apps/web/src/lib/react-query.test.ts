import { QueryObserver, type QueryClient, type QueryKey } from "@tanstack/react-query";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createQueryClient, refetchAfterChange, setDataAfterChange } from "./react-query";

/**
 * A stand-in server holding one value that a write changes. A read sent before the write is answered only
 * when the test lets it go, carrying the value from before; a read sent after it answers at once.
 */
function standInServer() {
  let value = "before";
  const held: (() => void)[] = [];
  const read = () => {
    const seen = value;
    return seen === "before" ? new Promise<string>((resolve) => held.push(() => resolve(seen))) : Promise.resolve(seen);
  };
  return {
    read,
    write: () => (value = "after"),
    releaseOldReads: () => held.splice(0).forEach((answer) => answer()),
  };
}

let client: QueryClient;
const unsubscribe: (() => void)[] = [];

afterEach(() => {
  unsubscribe.splice(0).forEach((u) => u());
  client.clear();
});

/** A query shown on screen (an observer keeps it active), starting its load at once. */
function shown(queryKey: QueryKey, read: () => Promise<string>) {
  const observer = new QueryObserver(client, { queryKey, queryFn: read });
  unsubscribe.push(observer.subscribe(() => undefined));
  return observer;
}

describe("refetchAfterChange", () => {
  it.each<[string, { earlier?: string; refreshKey: QueryKey | undefined }]>([
    ["while the first load is on its way", { refreshKey: ["status"] }],
    ["while a refetch over earlier data is on its way", { earlier: "older", refreshKey: ["status"] }],
    ["of every query, given no key", { refreshKey: undefined }],
  ])("shows what the server holds after the write, %s", async (_, { earlier, refreshKey }) => {
    client = createQueryClient();
    const server = standInServer();
    const keys: QueryKey[] = [
      ["status", "a"],
      ["status", "b"],
    ];
    if (earlier !== undefined) keys.forEach((key) => client.setQueryData(key, earlier));
    const observers = keys.map((key) => shown(key, server.read));
    expect(observers.every((o) => o.getCurrentResult().isFetching)).toBe(true);

    server.write();
    const refreshed = refetchAfterChange(client, refreshKey);
    // The reads sent before the write answer only now, with what they read then.
    server.releaseOldReads();
    await refreshed;

    expect(observers.map((o) => o.getCurrentResult().data)).toEqual(["after", "after"]);
    expect(observers.some((o) => o.getCurrentResult().isFetching)).toBe(false);
  });
});

describe("setDataAfterChange", () => {
  it.each<[string, { earlier?: string }]>([
    ["while the first load is on its way", {}],
    ["while a refetch over earlier data is on its way", { earlier: "older" }],
  ])("keeps the write's reply, stored %s", async (_, { earlier }) => {
    client = createQueryClient();
    const server = standInServer();
    const key = ["status"];
    if (earlier !== undefined) client.setQueryData(key, earlier);
    const observer = shown(key, server.read);
    expect(observer.getCurrentResult().isFetching).toBe(true);

    server.write();
    await setDataAfterChange(client, key, "after");
    // The read sent before the write answers only now, with what it read then.
    server.releaseOldReads();

    await vi.waitFor(() => expect(observer.getCurrentResult().isFetching).toBe(false));
    expect(observer.getCurrentResult().data).toBe("after");
  });
});
