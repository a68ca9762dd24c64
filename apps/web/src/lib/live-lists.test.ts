import { QueryObserver, type QueryClient } from "@tanstack/react-query";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "./api-client";
import { freshList } from "./live-lists";
import { createQueryClient } from "./react-query";

let client: QueryClient;
const unsubscribe: (() => void)[] = [];

afterEach(() => {
  unsubscribe.splice(0).forEach((u) => u());
  client.clear();
});

/** A list on screen read from `read`, with no retry of a failed read. */
function listOnScreen(read: () => Promise<string[]>) {
  const observer = new QueryObserver(client, { queryKey: ["tasks"], queryFn: read, retry: false });
  unsubscribe.push(observer.subscribe(() => undefined));
  return observer;
}

describe("freshList", () => {
  it("gives a list read since it was shown at once, reading nothing", async () => {
    client = createQueryClient();
    const read = vi.fn(async () => ["due"]);
    const observer = listOnScreen(read);
    await vi.waitFor(() => expect(observer.getCurrentResult().data).toEqual(["due"]));
    await expect(freshList(client, ["tasks"])).resolves.toEqual({ rows: ["due"] });
    expect(read).toHaveBeenCalledTimes(1);
  });

  it("waits for the write of the row on its way, then reads again a list whose last read failed", async () => {
    client = createQueryClient();
    const answers: (() => Promise<string[]>)[] = [
      async () => {
        throw new ApiError(503, "UNKNOWN_ERROR", "請求失敗 (503)");
      },
      async () => ["done"],
    ];
    const observer = listOnScreen(() => answers.shift()!());
    await vi.waitFor(() => expect(observer.getCurrentResult().isError).toBe(true));
    let finishWrite = () => undefined as void;
    const write = new Promise<void>((resolve) => (finishWrite = resolve));
    const fresh = freshList(client, ["tasks"], write);
    await new Promise((resolve) => setTimeout(resolve, 0));
    // Nothing is read while the row's own write is on its way: its answer may move the row.
    expect(answers).toHaveLength(1);
    finishWrite();
    await expect(fresh).resolves.toEqual({ rows: ["done"] });
  });

  it("gives the reason when the list cannot be read again", async () => {
    client = createQueryClient();
    const observer = listOnScreen(async () => {
      throw new ApiError(503, "UNKNOWN_ERROR", "請求失敗 (503)");
    });
    await vi.waitFor(() => expect(observer.getCurrentResult().isError).toBe(true));
    await expect(freshList(client, ["tasks"])).resolves.toEqual({ failure: "請求失敗 (503)" });
  });
});
