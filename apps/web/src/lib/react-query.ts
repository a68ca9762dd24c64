import {
  QueryClient,
  useMutation,
  type DefaultError,
  type DefaultOptions,
  type InferDataFromTag,
  type QueryFilters,
  type QueryKey,
  type UseMutateAsyncFunction,
  type UseMutateFunction,
  type UseMutationOptions,
  type UseMutationResult,
} from "@tanstack/react-query";
import { useCallback, useRef } from "react";

// The API is local (loopback or LAN), so the browser's online flag says nothing about whether it answers.
export const queryDefaults: DefaultOptions = {
  queries: {
    networkMode: "always",
    retry: 1,
    refetchOnWindowFocus: false,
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

function requestKey(variables: unknown): string {
  try {
    return JSON.stringify(variables) ?? "";
  } catch {
    return "";
  }
}

/**
 * `useMutation` for a write button: a call whose variables match one still in flight is dropped (a
 * second click lands before the re-render that disables the button). Decided on a ref, so two clicks in
 * one frame make one request; other variables (another row's button) still go out at once.
 * `mutateAsync` hands the dropped call the promise of the request in flight.
 */
export function useWriteMutation<TData = unknown, TError = DefaultError, TVariables = void, TContext = unknown>(
  options: UseMutationOptions<TData, TError, TVariables, TContext>,
): UseMutationResult<TData, TError, TVariables, TContext> {
  const mutation = useMutation(options);
  const inFlight = useRef(new Map<string, Promise<TData>>());
  const start = mutation.mutateAsync;
  const mutateAsync = useCallback<UseMutateAsyncFunction<TData, TError, TVariables, TContext>>(
    (...args) => {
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
    [start],
  );
  const mutate = useCallback<UseMutateFunction<TData, TError, TVariables, TContext>>(
    (...args) => {
      if (inFlight.current.has(requestKey(args[0]))) return;
      mutateAsync(...args).catch(() => {
        // Reported through the callbacks and the mutation's error state.
      });
    },
    [mutateAsync],
  );
  return { ...mutation, mutate, mutateAsync };
}
