import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "../api-client";
import { dailyKeys } from "../query-keys";

/** A day's totals against the pet's energy and water targets. */
export interface DailySummary {
  date: string;
  total_calories_kcal: number;
  target_calories_kcal: number;
  total_water_ml: number;
  target_water_ml: number;
  total_food_grams: number;
  intake_count: number;
  last_intake_date: string | null;
  days_since_last_intake: number | null;
}

export const getDailySummary = (petId: string, date: string) =>
  apiRequest<DailySummary>(`/api/v1/pets/${encodeURIComponent(petId)}/daily-summary?date=${encodeURIComponent(date)}`);

/**
 * Always for a date the page names: the server's own "today" is the UTC day, which is not the household's
 * from the evening on (or the morning on, east of UTC). Keyed by that date, so a screen follows its day.
 */
export const dailySummaryQueryOptions = (petId: string, date: string) =>
  queryOptions({
    queryKey: dailyKeys.summary(petId, date),
    queryFn: () => getDailySummary(petId, date),
    enabled: petId !== "",
    // Without a summary the day cards say why; they never total the intakes themselves.
    retry: false,
  });

/** A day's totals and targets. */
export function useDailySummary(petId: string, date: string) {
  return useQuery(dailySummaryQueryOptions(petId, date));
}
