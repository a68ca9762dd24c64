import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "../api-client";
import type { DailyIntakeRow } from "../types/daily";

export type { DailyIntakeRow } from "../types/daily";

// Shared by the daily screen, the quick-log sheet and the dashboard.

/** An empty date asks without a date (the latest 100 of every day) but keeps its own key. */
export const getDailyIntakes = (petId: string, date?: string) =>
  apiRequest<DailyIntakeRow[]>(
    `/api/v1/pets/${encodeURIComponent(petId)}/intakes${date ? `?date=${encodeURIComponent(date)}` : ""}`,
  );

export const dailyIntakesQueryOptions = (petId: string, date?: string) =>
  queryOptions({
    queryKey: ["daily-intakes", petId, date ?? "all"],
    queryFn: () => getDailyIntakes(petId, date),
    enabled: petId !== "",
  });

/** The intakes of one day, or without a date the latest 100 of every day, newest first. */
export function useDailyIntakes(petId: string, date?: string) {
  return useQuery(dailyIntakesQueryOptions(petId, date));
}
