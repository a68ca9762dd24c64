import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { apiRequest } from "@/lib/api-client";
import type { ExpenseDto } from "../types";
import { invalidateLedgerAndTemplates } from "./invalidate-ledger";

export const recordRecurringExpenseNow = (id: string) =>
  apiRequest<ExpenseDto>(`/api/v1/recurring-expenses/${encodeURIComponent(id)}/record-now`, { method: "POST" });

export function useRecordRecurringExpenseNow() {
  const queryClient = useQueryClient();
  return useWriteMutation({ mutationFn: recordRecurringExpenseNow, onSuccess: () => invalidateLedgerAndTemplates(queryClient) });
}
