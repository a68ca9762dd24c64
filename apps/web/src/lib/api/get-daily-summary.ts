import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "../api-client";
import type { DailySummary } from "../types/daily";

export type { DailySummary } from "../types/daily";

export const getDailySummary = (petId: string, date?: string) =>
  apiRequest<DailySummary>(
    `/api/v1/pets/${encodeURIComponent(petId)}/daily-summary${date ? `?date=${encodeURIComponent(date)}` : ""}`,
  );

export const dailySummaryQueryOptions = (petId: string, date?: string) =>
  queryOptions({
    queryKey: ["daily-summary", petId, date ?? "today"],
    queryFn: () => getDailySummary(petId, date),
    enabled: petId !== "",
    // A server without the summary answers 404: the dashboard card then works from the intakes alone.
    retry: false,
  });

/** A day's totals and targets; without a date the server's (UTC) today. */
export function useDailySummary(petId: string, date?: string) {
  return useQuery(dailySummaryQueryOptions(petId, date));
}
