import { QueryClient, type DefaultOptions } from "@tanstack/react-query";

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
