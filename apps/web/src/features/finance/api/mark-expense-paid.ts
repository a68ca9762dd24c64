import { useMutation, useQueryClient } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";
import type { ExpenseDto } from "../types";
import { invalidateLedger } from "./invalidate-ledger";

/** Sent without a body: the expense keeps its date, amounts and rate. */
export const markExpensePaid = (id: string) =>
  apiRequest<ExpenseDto>(`/api/v1/expenses/${encodeURIComponent(id)}/mark-paid`, { method: "POST" });

export function useMarkExpensePaid() {
  const queryClient = useQueryClient();
  return useMutation({ mutationFn: markExpensePaid, onSuccess: () => invalidateLedger(queryClient) });
}
