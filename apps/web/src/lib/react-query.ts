import { QueryClient, type DefaultOptions, type QueryKey } from "@tanstack/react-query";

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
 * Refreshes the queries under `queryKey` after a change on the server. A fetch already on its way may carry
 * an answer from before the change, and invalidation alone joins such a fetch when the query holds no data
 * yet (its first load), so every fetch in flight is dropped first.
 */
export async function refetchAfterChange(queryClient: QueryClient, queryKey: QueryKey): Promise<void> {
  await queryClient.cancelQueries({ queryKey });
  await queryClient.invalidateQueries({ queryKey });
}
