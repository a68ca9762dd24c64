import { useQueryClient } from "@tanstack/react-query";
import { refetchAfterChange, useWriteMutation } from "@/lib/react-query";
import { apiRequest, jsonBody } from "@/lib/api-client";
import type { RecurringExpense } from "../types";
import { recurringExpensesQueryOptions } from "./get-recurring-expenses";

/** The body the recurring form sends, keys in this order; notes are not sent. */
export type RecurringBody = Pick<
  RecurringExpense,
  "pet_id" | "category" | "item_name" | "currency" | "amount_minor" | "interval_days" | "next_due_date" | "vendor"
>;

export const createRecurringExpense = (body: RecurringBody) =>
  apiRequest<RecurringExpense>("/api/v1/recurring-expenses", { method: "POST", body: jsonBody(body) });

export function useCreateRecurringExpense() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: createRecurringExpense,
    onSuccess: () => refetchAfterChange(queryClient, recurringExpensesQueryOptions().queryKey),
  });
}
