import type { QueryClient } from "@tanstack/react-query";
import { refetchAfterChange } from "@/lib/react-query";
import { expenseStatsKeyPrefix } from "./get-expense-stats";
import { expensesKeyPrefix } from "./get-expenses";
import { recurringExpensesQueryOptions } from "./get-recurring-expenses";

/** Every filtered expense list and every statistics reply. */
export function invalidateLedger(queryClient: QueryClient) {
  return Promise.all([
    refetchAfterChange(queryClient, expensesKeyPrefix()),
    refetchAfterChange(queryClient, expenseStatsKeyPrefix()),
  ]);
}

/** The ledger and the templates, after a template posted an expense (and moved its next due date). */
export function invalidateLedgerAndTemplates(queryClient: QueryClient) {
  return Promise.all([refetchAfterChange(queryClient, recurringExpensesQueryOptions().queryKey), invalidateLedger(queryClient)]);
}
