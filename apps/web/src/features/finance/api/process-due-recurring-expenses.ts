import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { apiRequest } from "@/lib/api-client";
import { invalidateLedgerAndTemplates } from "./invalidate-ledger";

export interface ProcessDueResult {
  processed_count: number;
  created_expense_ids: string[];
}

export const processDueRecurringExpenses = () =>
  apiRequest<ProcessDueResult>("/api/v1/recurring-expenses/process-due", { method: "POST" });

/**
 * The catch-up posting the screen asks for when it opens; lists refresh only when something was posted.
 * The screen's first list loads run beside it and may have been answered before the postings: the refresh
 * drops those loads rather than joining them.
 */
export const processDueMutationOptions = (queryClient: QueryClient) => ({
  mutationFn: processDueRecurringExpenses,
  onSuccess: (result: ProcessDueResult | null | undefined) =>
    result && result.processed_count > 0 ? invalidateLedgerAndTemplates(queryClient) : undefined,
});

export function useProcessDueRecurringExpenses() {
  const queryClient = useQueryClient();
  return useWriteMutation(processDueMutationOptions(queryClient));
}
