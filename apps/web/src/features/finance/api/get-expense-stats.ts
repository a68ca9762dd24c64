import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";
import type { ExpenseFilter, ExpenseStats } from "../types";
import { filterQueryString } from "./get-expenses";
import { financeKeys } from "@/lib/query-keys";

export const getExpenseStats = (filter: ExpenseFilter) =>
  apiRequest<ExpenseStats>(`/api/v1/expenses/stats${filterQueryString(filter)}`);

export const expenseStatsQueryOptions = (filter: ExpenseFilter) =>
  queryOptions({
    queryKey: financeKeys.stats(filter.petId, filter.month, filter.year),
    queryFn: () => getExpenseStats(filter),
  });

export function useExpenseStats(filter: ExpenseFilter) {
  return useQuery(expenseStatsQueryOptions(filter));
}

export const expenseStatsKeyPrefix = () => financeKeys.statsAll();
