import { useMutation, useQueryClient } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";
import { recurringExpensesQueryOptions } from "./get-recurring-expenses";
import { invalidateLedger } from "./invalidate-ledger";

export interface ProcessDueResult {
  processed_count: number;
  created_expense_ids: string[];
}

export const processDueRecurringExpenses = () =>
  apiRequest<ProcessDueResult>("/api/v1/recurring-expenses/process-due", { method: "POST" });

/** The catch-up posting the screen asks for when it opens; lists refresh only when something was posted. */
export function useProcessDueRecurringExpenses() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: processDueRecurringExpenses,
    onSuccess: (result) => {
      if (!result || result.processed_count <= 0) return undefined;
      return Promise.all([
        queryClient.invalidateQueries({ queryKey: recurringExpensesQueryOptions().queryKey }),
        invalidateLedger(queryClient),
      ]);
    },
  });
}
