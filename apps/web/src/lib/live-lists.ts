import {
  focusManager,
  useQuery,
  useQueryClient,
  type Query,
  type QueryFunction,
  type QueryKey,
  type UseQueryOptions,
} from "@tanstack/react-query";
import { useEffect, useSyncExternalStore } from "react";
import { lanSyncStatusQueryOptions } from "./api/get-lan-sync-status";
import { COMPANION_RENEWED_EVENT, apiRequest } from "./api-client";
import { isLanCompanion } from "./link-check";
import { refetchAfterChange } from "./react-query";

/** How often a page reads a live list again while it shows it and another device can write. */
export const COMPANION_POLL_MS = 20_000;
/** How soon a live list whose last read failed is read again while the page shows it. */
export const FAILED_READ_RETRY_MS = 10_000;
/** A read this soon after the household's own tap or key belongs to it. */
const INPUT_WINDOW_MS = 2_000;

// From here on, a list read before may be older than a change made elsewhere: set when the page is hidden
// and when its window gets the focus again (a desktop window switched back to is never hidden).
let staleSince = 0;
let lastInputAt = 0;
const listeners = new Set<() => void>();

function markStale(): void {
  staleSince = Date.now();
  for (const listener of listeners) listener();
}

if (typeof window !== "undefined") {
  // The lists read again on the window's focus as well as on the page's return.
  focusManager.setEventListener((handleFocus) => {
    const onVisibility = () => {
      if (document.visibilityState === "hidden") markStale();
      else handleFocus();
    };
    const onFocus = () => {
      markStale();
      handleFocus();
    };
    document.addEventListener("visibilitychange", onVisibility);
    window.addEventListener("focus", onFocus);
    return () => {
      document.removeEventListener("visibilitychange", onVisibility);
      window.removeEventListener("focus", onFocus);
    };
  });
  const onInput = () => {
    lastInputAt = Date.now();
  };
  window.addEventListener("pointerdown", onInput, true);
  window.addEventListener("keydown", onInput, true);
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/**
 * The fetcher of a live list. Reading again a list the page already shows, unasked, is the page's own
 * background read (a poll, a read on return): it keeps no LAN link alive.
 */
export function liveListRead<T>(path: string): QueryFunction<T> {
  return ({ client, queryKey }) =>
    apiRequest<T>(path, {
      background: client.getQueryData(queryKey) !== undefined && Date.now() - lastInputAt > INPUT_WINDOW_MS,
    });
}

/**
 * The options of a list whose rows offer a write that must not act on an old state (a check-in, an undo, a
 * stock step), since another page (a phone, the desktop) can change them: read again when the page is shown
 * again or its window gets the focus.
 */
export const liveListOptions = { refetchOnWindowFocus: true } as const;

/** A failed read is tried again soon; otherwise the list is polled while another device can write. */
function liveListInterval(query: Pick<Query, "state">, othersWrite: boolean): number | false {
  if (query.state.status === "error") return FAILED_READ_RETRY_MS;
  return othersWrite || isLanCompanion() ? COMPANION_POLL_MS : false;
}

/**
 * Whether another device can write the journal now: on a phone of the LAN session, always; on the desktop's
 * page, while its LAN session runs (read again while it does, and when the window comes back).
 */
function useOthersCanWrite(): boolean {
  const status = useQuery({
    ...lanSyncStatusQueryOptions(),
    enabled: !isLanCompanion(),
    refetchOnWindowFocus: true,
    refetchInterval: (query) => (query.state.data?.active === true ? COMPANION_POLL_MS : false),
  });
  return isLanCompanion() || status.data?.active === true;
}

/**
 * A live list: read again on return and on the focus, polled while another device can write, read again
 * after a renew of the LAN session (under `renewKey`). `current` is false while the answer may be older than a
 * change made elsewhere (the page was hidden or the window left since it was read, or the read since failed):
 * no write that depends on it should be offered then.
 */
export function useLiveList<T>(options: UseQueryOptions<T, Error, T, QueryKey>, renewKey: QueryKey = options.queryKey) {
  const othersWrite = useOthersCanWrite();
  const query = useQuery({ ...options, ...liveListOptions, refetchInterval: (q) => liveListInterval(q, othersWrite) });
  useRefetchOnRenew(renewKey);
  return { ...query, current: useReadSinceShown(query.dataUpdatedAt) };
}

/**
 * Whether an answer read at `dataUpdatedAt` can still be acted on: not when the page has been hidden or its
 * window left since, as another page may have changed it meanwhile; the read that the return starts makes it
 * so again.
 */
export function useReadSinceShown(dataUpdatedAt: number): boolean {
  const since = useSyncExternalStore(subscribe, () => staleSince);
  return dataUpdatedAt >= since;
}

/** Reads the list under `queryKey` again once the LAN session has been renewed (on return, or by hand). */
export function useRefetchOnRenew(queryKey: QueryKey): void {
  const queryClient = useQueryClient();
  // A key made anew at each render must not subscribe again.
  const keyText = JSON.stringify(queryKey);
  useEffect(() => {
    const onRenewed = () => void refetchAfterChange(queryClient, JSON.parse(keyText) as QueryKey);
    window.addEventListener(COMPANION_RENEWED_EVENT, onRenewed);
    return () => window.removeEventListener(COMPANION_RENEWED_EVENT, onRenewed);
  }, [queryClient, keyText]);
}
