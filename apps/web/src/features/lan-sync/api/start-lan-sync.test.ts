import { MutationObserver, QueryObserver } from "@tanstack/react-query";
import { describe, expect, it, vi } from "vitest";
import { queryClientPerTest } from "@/lib/query-client-per-test";
import { lanSyncStatusQueryOptions, type LanSyncStatus } from "./get-lan-sync-status";
import { startLanSyncMutationOptions } from "./start-lan-sync";

const OFF: LanSyncStatus = { active: false, lan_url: null, pair_token: null, expires_at: null, qr_payload: null };
const ON: LanSyncStatus = {
  active: true,
  lan_url: "http://192.168.1.5:8765",
  pair_token: "p",
  expires_at: "2026-01-01T00:30:00+00:00",
  qr_payload: "http://192.168.1.5:8765/?token=p",
};

/** A stand-in server: a status read sent before the start answers only when the test lets it go. */
function standInServer() {
  let session = OFF;
  const held: (() => void)[] = [];
  const fetch = vi.fn((url: string, init: RequestInit) => {
    const path = new URL(url).pathname;
    if (init.method === "POST" && path.endsWith("/sync/lan/start")) {
      session = ON;
      return Promise.resolve(new Response(JSON.stringify(ON), { status: 200 }));
    }
    if (path.endsWith("/sync/lan/status")) {
      const body = JSON.stringify(session);
      if (session === ON) return Promise.resolve(new Response(body, { status: 200 }));
      return new Promise<Response>((resolve) => held.push(() => resolve(new Response(body, { status: 200 }))));
    }
    throw new Error(`unexpected ${init.method} ${path}`);
  });
  return { fetch, releaseOldReads: () => held.splice(0).forEach((answer) => answer()) };
}

const queryClient = queryClientPerTest();

describe("starting the LAN session", () => {
  it("keeps showing the session when the card's first status answer arrives after the start's", async () => {
    const client = queryClient();
    const server = standInServer();
    vi.stubGlobal("fetch", server.fetch);
    // The card reads the status when it opens; the start is pressed before that read answers.
    const status = new QueryObserver(client, lanSyncStatusQueryOptions());
    const unsubscribe = status.subscribe(() => undefined);
    try {
      await vi.waitFor(() => expect(server.fetch).toHaveBeenCalledTimes(1));
      await new MutationObserver(client, startLanSyncMutationOptions(client)).mutate();
      server.releaseOldReads();

      await vi.waitFor(() => expect(status.getCurrentResult().isFetching).toBe(false));
      expect(status.getCurrentResult().data).toEqual(ON);
    } finally {
      unsubscribe();
    }
  });
});
