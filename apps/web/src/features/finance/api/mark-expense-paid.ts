import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { apiRequest } from "@/lib/api-client";
import type { ExpenseDto } from "../types";
import { invalidateLedger } from "./invalidate-ledger";

/** Sent without a body: the expense keeps its date, amounts and rate. */
export const markExpensePaid = (id: string) =>
  apiRequest<ExpenseDto>(`/api/v1/expenses/${encodeURIComponent(id)}/mark-paid`, { method: "POST" });

export function useMarkExpensePaid() {
  const queryClient = useQueryClient();
  return useWriteMutation({ mutationFn: markExpensePaid, onSuccess: () => invalidateLedger(queryClient) });
}
