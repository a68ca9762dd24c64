import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { apiRequest, jsonBody } from "@/lib/api-client";
import type { ExpenseDto } from "../types";
import type { ExpenseBody } from "./create-expense";
import { invalidateLedger } from "./invalidate-ledger";

export const updateExpense = (id: string, body: Partial<ExpenseBody>) =>
  apiRequest<ExpenseDto>(`/api/v1/expenses/${encodeURIComponent(id)}`, { method: "PATCH", body: jsonBody(body) });

export function useUpdateExpense() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: ({ id, body }: { id: string; body: Partial<ExpenseBody> }) => updateExpense(id, body),
    onSuccess: () => invalidateLedger(queryClient),
  });
}
