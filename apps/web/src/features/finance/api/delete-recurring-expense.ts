import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { apiRequest } from "@/lib/api-client";
import { recurringExpensesQueryOptions } from "./get-recurring-expenses";

export const deleteRecurringExpense = (id: string) =>
  apiRequest<void>(`/api/v1/recurring-expenses/${encodeURIComponent(id)}`, { method: "DELETE" });

export function useDeleteRecurringExpense() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: deleteRecurringExpense,
    onSuccess: () => queryClient.invalidateQueries({ queryKey: recurringExpensesQueryOptions().queryKey }),
  });
}
