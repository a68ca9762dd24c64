import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";
import type { RecurringExpense } from "../types";

export const getRecurringExpenses = () => apiRequest<RecurringExpense[]>("/api/v1/recurring-expenses");

export const recurringExpensesQueryOptions = () =>
  queryOptions({ queryKey: ["recurring-expenses"], queryFn: getRecurringExpenses });

export function useRecurringExpenses() {
  return useQuery(recurringExpensesQueryOptions());
}
