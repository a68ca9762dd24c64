import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";
import type { ExpenseDto, ExpenseFilter } from "../types";
import { financeKeys } from "@/lib/query-keys";

/** "?pet_id=…&month=…&year=…" with only the set values; the year only while no month is chosen. */
export function filterQueryString({ petId, month, year }: ExpenseFilter): string {
  const params = new URLSearchParams();
  if (petId) params.set("pet_id", petId);
  if (month) params.set("month", month);
  if (year && !month) params.set("year", year);
  const text = params.toString();
  return text ? `?${text}` : "";
}

export const getExpenses = (filter: ExpenseFilter) => apiRequest<ExpenseDto[]>(`/api/v1/expenses${filterQueryString(filter)}`);

export const expensesQueryOptions = (filter: ExpenseFilter) =>
  queryOptions({
    queryKey: financeKeys.expenses(filter.petId, filter.month, filter.year),
    queryFn: () => getExpenses(filter),
  });

export function useExpenses(filter: ExpenseFilter) {
  return useQuery(expensesQueryOptions(filter));
}

export const NO_FILTER: ExpenseFilter = { petId: "", month: "", year: "" };

/** The prefix that reaches every filtered list. */
export const expensesKeyPrefix = () => financeKeys.expensesAll();
