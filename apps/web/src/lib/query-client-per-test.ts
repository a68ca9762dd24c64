import type { QueryClient } from "@tanstack/react-query";
import { afterEach, beforeEach, vi } from "vitest";
import { resetConnectionForTests } from "./connection";
import { createQueryClient } from "./react-query";

/**
 * For tests of API hooks against a stand-in `fetch`: each test gets a desktop connection and a fresh query
 * client (through the returned getter), and the real `fetch` back afterwards.
 */
export function queryClientPerTest(): () => QueryClient {
  let client: QueryClient;
  beforeEach(() => {
    resetConnectionForTests({ baseUrl: "http://127.0.0.1:9", sessionToken: "t", dataDir: "/d", isDesktop: true });
    client = createQueryClient();
  });
  afterEach(() => {
    client.clear();
    vi.unstubAllGlobals();
    resetConnectionForTests();
  });
  return () => client;
}
