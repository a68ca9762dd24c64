import { MutationObserver, QueryObserver } from "@tanstack/react-query";
import { describe, expect, it, vi } from "vitest";
import { queryClientPerTest } from "@/lib/query-client-per-test";
import { expenseStatsQueryOptions } from "./get-expense-stats";
import { expensesQueryOptions, NO_FILTER } from "./get-expenses";
import { recurringExpensesQueryOptions } from "./get-recurring-expenses";
import { processDueMutationOptions } from "./process-due-recurring-expenses";

/**
 * A stand-in server: each request reads the state when it arrives, and its answer is held until the test
 * lets it go, so the test decides the order in which answers reach the page.
 */
function standInServer() {
  let posted = false;
  const held: { path: string; release: () => void }[] = [];
  const answer = (path: string, method: string): unknown => {
    if (method === "POST" && path.endsWith("/recurring-expenses/process-due")) {
      posted = true;
      return { processed_count: 2, created_expense_ids: ["e1", "e2"] };
    }
    if (path.endsWith("/expenses/stats")) return { base_currency: "TWD", total_paid_minor: posted ? 70000 : 0 };
    if (path.endsWith("/expenses")) return posted ? [{ id: "e1" }, { id: "e2" }] : [];
    if (path.endsWith("/recurring-expenses")) return [{ id: "r1", next_due_date: posted ? "2026-01-20" : "2026-01-01" }];
    throw new Error(`unexpected ${method} ${path}`);
  };
  const fetch = vi.fn((url: string, init: RequestInit) => {
    const path = new URL(url).pathname;
    const body = JSON.stringify(answer(path, init.method ?? "GET"));
    return new Promise<Response>((resolve) => {
      held.push({ path, release: () => resolve(new Response(body, { status: 200 })) });
    });
  });
  /** Lets go of the held answers whose path ends with `suffix`, in arrival order. */
  const release = (suffix: string) => {
    for (const h of held.filter((h) => h.path.endsWith(suffix))) {
      held.splice(held.indexOf(h), 1);
      h.release();
    }
  };
  const releaseAll = () => held.splice(0).forEach((h) => h.release());
  return { fetch, release, releaseAll };
}

const queryClient = queryClientPerTest();

describe("the finance screen's catch-up", () => {
  it("shows the posted rows even when the first list answers arrive after the catch-up's answer", async () => {
    const client = queryClient();
    const server = standInServer();
    vi.stubGlobal("fetch", server.fetch);
    // The screen's queries start loading when it opens, beside the catch-up.
    const expenses = new QueryObserver(client, expensesQueryOptions(NO_FILTER));
    const stats = new QueryObserver(client, expenseStatsQueryOptions(NO_FILTER));
    const templates = new QueryObserver(client, recurringExpensesQueryOptions());
    const unsubscribe = [expenses, stats, templates].map((o) => o.subscribe(() => undefined));
    const options = processDueMutationOptions(client);
    let answered = () => undefined as void;
    const catchUpAnswered = new Promise<void>((resolve) => (answered = resolve));
    const catchUp = new MutationObserver(client, {
      ...options,
      onSuccess: (result: Parameters<typeof options.onSuccess>[0]) => {
        const refreshed = options.onSuccess(result);
        answered();
        return refreshed;
      },
    });
    const done = catchUp.mutate();
    await vi.waitFor(() => expect(server.fetch).toHaveBeenCalledTimes(4));

    // The catch-up answers first; the lists read before the postings answer afterwards.
    server.release("/process-due");
    await catchUpAnswered;
    server.release("/expenses");
    server.release("/expenses/stats");
    server.release("/recurring-expenses");
    // Whatever the refresh asked for answers in turn.
    const flush = setInterval(server.releaseAll, 5);
    try {
      await done;
      await vi.waitFor(() => {
        expect(expenses.getCurrentResult().data).toHaveLength(2);
        expect(stats.getCurrentResult().data).toMatchObject({ total_paid_minor: 70000 });
        expect(templates.getCurrentResult().data?.[0]).toMatchObject({ next_due_date: "2026-01-20" });
        expect(expenses.getCurrentResult().isFetching).toBe(false);
      });
    } finally {
      clearInterval(flush);
      unsubscribe.forEach((u) => u());
    }
  });
});
