import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { apiRequest } from "@/lib/api-client";
import { invalidateLedger } from "./invalidate-ledger";

export const deleteExpense = (id: string) => apiRequest<void>(`/api/v1/expenses/${encodeURIComponent(id)}`, { method: "DELETE" });

export function useDeleteExpense() {
  const queryClient = useQueryClient();
  return useWriteMutation({ mutationFn: deleteExpense, onSuccess: () => invalidateLedger(queryClient) });
}
