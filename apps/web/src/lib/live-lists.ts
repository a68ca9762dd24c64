import {
  focusManager,
  useQuery,
  useQueryClient,
  type Query,
  type QueryClient,
  type QueryFunction,
  type QueryKey,
  type UseQueryOptions,
} from "@tanstack/react-query";
import { useEffect } from "react";
import { lanSyncStatusQueryOptions } from "./api/get-lan-sync-status";
import { COMPANION_RENEWED_EVENT, apiRequest } from "./api-client";
import { errorMessage } from "./errors";
import { householdJustActed } from "./household-input";
import { uiDictionary } from "./i18n";
import { isLanCompanion } from "./link-check";
import { FAILED_READ_RETRY_MS, refetchAfterChange } from "./react-query";

/** How often a page reads a live list again while it shows it and another device can write. */
export const COMPANION_POLL_MS = 20_000;
/** How long a press waits for its list to be read again before it is given up, unsent. */
export const HELD_PRESS_MS = 10_000;

// From here on, a list read before may be older than a change made elsewhere: set when the page is hidden
// and when its window gets the focus again (a desktop window switched back to is never hidden).
let staleSince = 0;

function markStale(): void {
  staleSince = Date.now();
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
}

/**
 * The fetcher of a live list. Reading again a list the page already shows, unasked, is the page's own
 * background read (a poll, a read on return): it keeps no LAN link alive.
 */
export function liveListRead<T>(path: string): QueryFunction<T> {
  return ({ client, queryKey }) =>
    apiRequest<T>(path, {
      background: client.getQueryData(queryKey) !== undefined && !householdJustActed(),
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
 * after a renew of the LAN session (under `renewKey`). A write that depends on it goes through `freshList`.
 */
export function useLiveList<T>(options: UseQueryOptions<T, Error, T, QueryKey>, renewKey: QueryKey = options.queryKey) {
  const othersWrite = useOthersCanWrite();
  const query = useQuery({ ...options, ...liveListOptions, refetchInterval: (q) => liveListInterval(q, othersWrite) });
  useRefetchOnRenew(renewKey);
  return query;
}

/**
 * Whether the list under `queryKey` can be acted on as it is: read, its last read not failed, and not since
 * the page was hidden or its window left (another page may have changed it meanwhile).
 */
export function listIsCurrent(queryClient: QueryClient, queryKey: QueryKey): boolean {
  const state = queryClient.getQueryState(queryKey);
  return state !== undefined && state.status === "success" && state.dataUpdatedAt >= staleSince;
}

/** The list as read afresh, or why it could not be. */
export type FreshList<T> = { rows: T } | { failure: string };

/**
 * The list under `queryKey` for a press that depends on it (a check-in, an undo): at once when it is current,
 * else once it has been read again — the read on its way (the window came back) or a new one. `before` is a
 * write of the same row still on its way, whose outcome (and its own read after a lost answer) comes first.
 * Gives up after `HELD_PRESS_MS`.
 */
export async function freshList<T>(
  queryClient: QueryClient,
  queryKey: QueryKey,
  before?: Promise<unknown>,
): Promise<FreshList<T>> {
  const read = async () => {
    await before?.catch(() => undefined);
    if (!listIsCurrent(queryClient, queryKey)) {
      // Joins the read on its way rather than starting another.
      await queryClient.refetchQueries({ queryKey, exact: true }, { cancelRefetch: false });
    }
  };
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<"late">((resolve) => (timer = setTimeout(() => resolve("late"), HELD_PRESS_MS)));
  const outcome = await Promise.race([read(), late]).finally(() => clearTimeout(timer));
  const state = queryClient.getQueryState<T>(queryKey);
  if (outcome !== "late" && listIsCurrent(queryClient, queryKey) && state?.data !== undefined) return { rows: state.data };
  return { failure: errorMessage(state?.error, uiDictionary().common.readFailedReason) };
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
