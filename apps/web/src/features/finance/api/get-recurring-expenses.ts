import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";
import type { RecurringExpense } from "../types";
import { financeKeys } from "@/lib/query-keys";

export const getRecurringExpenses = () => apiRequest<RecurringExpense[]>("/api/v1/recurring-expenses");

export const recurringExpensesQueryOptions = () =>
  queryOptions({ queryKey: financeKeys.recurring(), queryFn: getRecurringExpenses });

export function useRecurringExpenses() {
  return useQuery(recurringExpensesQueryOptions());
}
