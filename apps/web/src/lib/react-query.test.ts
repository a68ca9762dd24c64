import { QueryObserver, type QueryClient, type QueryKey } from "@tanstack/react-query";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError, MAYBE_SAVED, networkError } from "./api-client";
import { LostAnswers, createQueryClient, readState, refetchAfterChange, setDataAfterChange } from "./react-query";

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

describe("LostAnswers", () => {
  /** A list on screen whose reads answer with the stock the stand-in server holds, or fail while it is away. */
  function stockOnScreen() {
    const server = { stock: 10, away: false, reads: 0, held: null as Promise<void> | null };
    const observer = shown(["stock"], async () => {
      server.reads += 1;
      await server.held;
      if (server.away) throw networkError();
      return String(server.stock);
    });
    return { server, observer };
  }
  // The server applies the step; its answer is lost on the way back.
  const lostStep = (server: { stock: number }) => async () => {
    server.stock -= 1;
    throw networkError();
  };

  it("reads the page again before a write whose answer was lost fails, with words that say it may have been saved", async () => {
    client = createQueryClient();
    const { server, observer } = stockOnScreen();
    await vi.waitFor(() => expect(observer.getCurrentResult().data).toBe("10"));
    const settling: boolean[] = [];
    const lost = new LostAnswers(client, (s) => settling.push(s));

    let release = () => undefined as void;
    server.held = new Promise((resolve) => (release = resolve));
    const first = lost.send(lostStep(server));
    first.catch(() => undefined);
    // A second press while the page reads again after the lost answer is not sent: it shares its outcome.
    await vi.waitFor(() => expect(settling).toEqual([true]));
    const sentMeanwhile = vi.fn(async () => "sent");
    const second = lost.send(sentMeanwhile);
    second.catch(() => undefined);
    release();
    await expect(first).rejects.toMatchObject({ status: 0, code: MAYBE_SAVED, message: expect.stringContaining("可能已經記下") });
    await expect(second).rejects.toMatchObject({ code: MAYBE_SAVED });
    expect(sentMeanwhile).not.toHaveBeenCalled();
    // What the page shows by then is what the server holds.
    expect(observer.getCurrentResult().data).toBe("9");
    expect(settling).toEqual([true, false]);

    // The next press acts on that.
    await expect(lost.send(async () => "sent")).resolves.toBe("sent");
  });

  it("sends no press after a lost answer while the page could not be read again, until it has been", async () => {
    client = createQueryClient();
    const { server, observer } = stockOnScreen();
    await vi.waitFor(() => expect(observer.getCurrentResult().data).toBe("10"));
    const lost = new LostAnswers(client);
    server.away = true;

    const failedRead = expect.stringContaining("畫面也還無法重新讀取");
    await expect(lost.send(lostStep(server))).rejects.toMatchObject({ code: MAYBE_SAVED, message: failedRead });
    const press = vi.fn(async () => "sent");
    // Still away: the press reads again first, and is not sent.
    await expect(lost.send(press)).rejects.toMatchObject({ code: MAYBE_SAVED, message: failedRead });
    expect(press).not.toHaveBeenCalled();

    // Back, and read again on its own (the failed-read retry): the next press goes out.
    server.away = false;
    await observer.refetch();
    expect(observer.getCurrentResult().data).toBe("9");
    await expect(lost.send(press)).resolves.toBe("sent");
  }, 10_000);

  // The re-read after the lost answer fails for the stock; another query on screen answers in it, or reads
  // something the failed-read retry leaves alone (the update check, which asks the internet).
  it.each<[string, { answersMeanwhile: boolean; readsAgainByItself: boolean }]>([
    ["a list that answered in the re-read", { answersMeanwhile: true, readsAgainByItself: true }],
    ["a read that is never tried again by itself", { answersMeanwhile: false, readsAgainByItself: false }],
  ])(
    "once the server is back and the stock has read again on its own, the next press goes out beside %s",
    async (_, other) => {
      client = createQueryClient();
      const { server, observer } = stockOnScreen();
      const beside = new QueryObserver(client, {
        queryKey: ["beside"],
        queryFn: async () => {
          if (server.away && !other.answersMeanwhile) throw networkError();
          return "ok";
        },
        ...(other.readsAgainByItself ? {} : { refetchInterval: false, retry: false }),
      });
      unsubscribe.push(beside.subscribe(() => undefined));
      await vi.waitFor(() => expect([observer.getCurrentResult().data, beside.getCurrentResult().data]).toEqual(["10", "ok"]));
      const lost = new LostAnswers(client);
      server.away = true;
      await expect(lost.send(lostStep(server))).rejects.toMatchObject({ code: MAYBE_SAVED });

      server.away = false;
      await observer.refetch();
      expect(observer.getCurrentResult().data).toBe("9");
      const press = vi.fn(async () => "sent");
      await expect(lost.send(press)).resolves.toBe("sent");
    },
    10_000,
  );

  it("passes on a refusal as it is, without reading the page again", async () => {
    client = createQueryClient();
    const { server, observer } = stockOnScreen();
    await vi.waitFor(() => expect(observer.getCurrentResult().data).toBe("10"));
    const reads = server.reads;
    const refusal = new ApiError(400, "VALIDATION_ERROR", "數量不可小於 0");
    await expect(
      new LostAnswers(client).send(async () => {
        throw refusal;
      }),
    ).rejects.toBe(refusal);
    expect(server.reads).toBe(reads);
  });
});

describe("readState", () => {
  const query = (state: Partial<{ isLoading: boolean; isError: boolean; error: unknown; data: unknown }>) => ({
    isLoading: false,
    isError: false,
    error: null,
    data: undefined,
    ...state,
  });
  const down = new ApiError(503, "UNKNOWN_ERROR", "請求失敗 (503)");
  it.each<[string, ReturnType<typeof query>[], ReturnType<typeof readState>]>([
    ["a first load on its way", [query({ isLoading: true })], { loading: true, answered: false, failure: null }],
    [
      "a first read that failed: not empty, unknown",
      [query({ isError: true, error: down })],
      { loading: false, answered: false, failure: "請求失敗 (503)" },
    ],
    [
      "a later read that failed: the last answer, and why it is not newer",
      [query({ isError: true, error: down, data: [1] })],
      { loading: false, answered: true, failure: "請求失敗 (503)" },
    ],
    ["an answer", [query({ data: [] })], { loading: false, answered: true, failure: null }],
    [
      "two lists, one failed",
      [query({ data: [] }), query({ isError: true, error: new Error("") })],
      { loading: false, answered: false, failure: "連不上日誌伺服器" },
    ],
  ])("%s", (_, queries, state) => {
    expect(readState(...queries)).toEqual(state);
  });
});
