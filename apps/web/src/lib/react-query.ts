import {
  QueryClient,
  useMutation,
  useQueryClient,
  type DefaultError,
  type DefaultOptions,
  type InferDataFromTag,
  type Query,
  type QueryFilters,
  type QueryKey,
  type UseMutateAsyncFunction,
  type UseMutateFunction,
  type UseMutationOptions,
  type UseMutationResult,
} from "@tanstack/react-query";
import { useCallback, useMemo, useRef, useState } from "react";
import { ApiError, MAYBE_SAVED, answerLost } from "./api-client";
import { errorMessage } from "./errors";
import { uiDictionary } from "./i18n";

/** How soon a read that failed is tried again while its list or card is shown, until the server answers. */
export const FAILED_READ_RETRY_MS = 10_000;

// The API is local (loopback or LAN), so the browser's online flag says nothing about whether it answers.
export const queryDefaults: DefaultOptions = {
  queries: {
    networkMode: "always",
    retry: 1,
    refetchOnWindowFocus: false,
    // A list whose read failed shows why and reads again on its own once the server answers, not only after a
    // reload; a query with an interval of its own (a live list) keeps it.
    refetchInterval: (query) => (query.state.status === "error" ? FAILED_READ_RETRY_MS : false),
  },
  mutations: {
    networkMode: "always",
    retry: false,
  },
};

export function createQueryClient(): QueryClient {
  return new QueryClient({ defaultOptions: queryDefaults });
}

/**
 * Refreshes the queries under `queryKey` (every query without one) that `predicate` accepts, if given, after a
 * change on the server. A fetch already on its way may carry an answer from before the change, and invalidation
 * alone joins such a fetch when the query holds no data yet (its first load), so every fetch in flight is
 * dropped first. Every write whose refresh can meet a first load goes through here.
 */
export async function refetchAfterChange(
  queryClient: QueryClient,
  queryKey?: QueryKey,
  predicate?: QueryFilters["predicate"],
): Promise<void> {
  await queryClient.cancelQueries({ queryKey, predicate });
  await queryClient.invalidateQueries({ queryKey, predicate });
}

/**
 * Stores a write's reply as the answer of `queryKey`: it is what the server holds now. A fetch already on
 * its way would land after it with what it read before the write, so it is dropped first.
 */
export async function setDataAfterChange<TKey extends QueryKey>(
  queryClient: QueryClient,
  queryKey: TKey,
  data: InferDataFromTag<unknown, TKey>,
): Promise<void> {
  await queryClient.cancelQueries({ queryKey, exact: true });
  queryClient.setQueryData<InferDataFromTag<unknown, TKey>>(queryKey, data);
}

/** What a list or card drawn from its reads shows, from their state (`readState`). */
export interface ReadState {
  /** No answer yet: grey bars, never the empty text or a count. */
  loading: boolean;
  /** Every read has an answer to draw (the last one, when a later read failed): its rows can be shown and counted. */
  answered: boolean;
  /**
   * Why a read failed, while it has not been read since. Without an answer the list shows it in place of its
   * rows (it is not empty: it is unknown), with one beside them.
   */
  failure: string | null;
}

interface ReadLike {
  isLoading: boolean;
  isError: boolean;
  error: unknown;
  data: unknown;
}

/** The state of what is drawn from these queries (all of them: a card of two lists waits for both). */
export function readState(...queries: ReadLike[]): ReadState {
  const failed = queries.find((q) => q.isError);
  return {
    loading: queries.some((q) => q.isLoading),
    answered: queries.every((q) => q.data !== undefined),
    failure: failed ? errorMessage(failed.error, uiDictionary().common.readFailedReason) : null,
  };
}

/** A list's count after its label, " (3)", once it has an answer to count: none while loading or unread. */
export function countSuffix(query: ReadLike, n: number): string {
  return readState(query).answered ? ` (${n})` : "";
}

/** Whether a query whose read failed is read again on its own while shown (the failed-read retry). */
function readsAgainByItself(query: Query): boolean {
  return query.observers.some(({ options: { refetchInterval: every } }) =>
    Boolean(typeof every === "function" ? every(query) : every),
  );
}

/**
 * Whether every query on screen has been answered since `since` (epoch ms), its last read not failed. A failed
 * read that is never tried again by itself (the update check) cannot hold up the next press: nothing would
 * read it before that press.
 */
function readSince(queryClient: QueryClient, since: number): boolean {
  return queryClient
    .getQueryCache()
    .findAll({ type: "active" })
    .every(
      (q) =>
        (q.state.status === "success" && q.state.dataUpdatedAt >= since) ||
        (q.state.status === "error" && !readsAgainByItself(q)),
    );
}

/** Reads again every query on screen; true when all of them answered. */
async function rereadShown(queryClient: QueryClient, started: number): Promise<boolean> {
  await refetchAfterChange(queryClient);
  return readSince(queryClient, started);
}

/**
 * The lost answers of one write control. A write that got no answer (a dropped connection, a page that went
 * to sleep) may have been applied: the page reads again what it shows before the control acts again, and the
 * write then fails with words that say so, so that a second press acts on what the page now shows. A press
 * that comes meanwhile shares that outcome, unsent. When even that read fails, the next press is not sent
 * either until the page has been read again (its lists read again on their own once the server answers).
 */
export class LostAnswers {
  private settling: Promise<never> | null = null;
  private unreadSince: number | null = null;

  constructor(
    private readonly queryClient: QueryClient,
    private readonly onSettling: (settling: boolean) => void = () => undefined,
  ) {}

  /** Sends a write through `write`, unless a lost answer before it has not been read again. */
  async send<T>(write: () => Promise<T>): Promise<T> {
    if (this.settling) return this.settling;
    if (this.unreadSince !== null) {
      if (!readSince(this.queryClient, this.unreadSince)) return this.readAgain();
      this.unreadSince = null;
    }
    try {
      return await write();
    } catch (err) {
      if (!answerLost(err)) throw err;
      return this.readAgain();
    }
  }

  private readAgain(): Promise<never> {
    const settle = (async () => {
      // A list that answered in this read counts as read: only those that failed must answer again.
      const started = Date.now();
      const read = await rereadShown(this.queryClient, started).catch(() => false);
      this.unreadSince = read ? null : started;
      const dict = uiDictionary().common;
      throw new ApiError(0, MAYBE_SAVED, read ? dict.maybeSaved : dict.maybeSavedUnread);
    })();
    this.settling = settle;
    this.onSettling(true);
    settle.catch(() => {
      if (this.settling !== settle) return;
      this.settling = null;
      this.onSettling(false);
    });
    return settle;
  }
}

function requestKey(variables: unknown): string {
  try {
    return JSON.stringify(variables) ?? "";
  } catch {
    return "";
  }
}

export interface WriteOptions {
  /**
   * Each press is its own change (a stock step: three taps are three units), so a press whose variables match
   * one in flight still goes out.
   */
  eachPress?: boolean;
}

export type WriteMutationResult<TData, TError, TVariables, TContext> = UseMutationResult<TData, TError, TVariables, TContext> & {
  /** A write of this control got no answer and the page is reading again what it shows (`LostAnswers`). */
  isSettling: boolean;
};

/**
 * `useMutation` for a write button: a call whose variables match one still in flight is dropped (a
 * second click lands before the re-render that disables the button). Decided on a ref, so two clicks in
 * one frame make one request; other variables (another row's button) still go out at once.
 * `mutateAsync` hands the dropped call the promise of the request in flight. A write that gets no answer
 * goes through `LostAnswers`: it fails only once the page has read again what it shows.
 */
export function useWriteMutation<TData = unknown, TError = DefaultError, TVariables = void, TContext = unknown>(
  options: UseMutationOptions<TData, TError, TVariables, TContext>,
  { eachPress = false }: WriteOptions = {},
): WriteMutationResult<TData, TError, TVariables, TContext> {
  const queryClient = useQueryClient();
  const [isSettling, setSettling] = useState(false);
  const lost = useMemo(() => new LostAnswers(queryClient, setSettling), [queryClient]);
  const write = options.mutationFn;
  const mutation = useMutation({
    ...options,
    mutationFn: write ? (variables, context) => lost.send(() => write(variables, context)) : undefined,
  });
  const inFlight = useRef(new Map<string, Promise<TData>>());
  const start = mutation.mutateAsync;
  const mutateAsync = useCallback<UseMutateAsyncFunction<TData, TError, TVariables, TContext>>(
    (...args) => {
      if (eachPress) return start(...args);
      const key = requestKey(args[0]);
      const running = inFlight.current.get(key);
      if (running) return running;
      const request = start(...args);
      inFlight.current.set(key, request);
      const settle = () => {
        if (inFlight.current.get(key) === request) inFlight.current.delete(key);
      };
      request.then(settle, settle);
      return request;
    },
    [start, eachPress],
  );
  const mutate = useCallback<UseMutateFunction<TData, TError, TVariables, TContext>>(
    (...args) => {
      if (!eachPress && inFlight.current.has(requestKey(args[0]))) return;
      mutateAsync(...args).catch(() => {
        // Reported through the callbacks and the mutation's error state.
      });
    },
    [mutateAsync, eachPress],
  );
  return { ...mutation, mutate, mutateAsync, isSettling };
}
