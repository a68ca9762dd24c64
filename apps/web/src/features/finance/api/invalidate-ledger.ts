import type { QueryClient } from "@tanstack/react-query";
import { expenseStatsKeyPrefix } from "./get-expense-stats";
import { expensesKeyPrefix } from "./get-expenses";

/** Every filtered expense list and every statistics reply. */
export function invalidateLedger(queryClient: QueryClient) {
  return Promise.all([
    queryClient.invalidateQueries({ queryKey: expensesKeyPrefix() }),
    queryClient.invalidateQueries({ queryKey: expenseStatsKeyPrefix() }),
  ]);
}
