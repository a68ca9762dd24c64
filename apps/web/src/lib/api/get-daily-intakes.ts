import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "../api-client";
import type { DailyIntakeRow } from "../types/daily";

// Read by the daily screen, the growth screen's overlay chart and the dashboard, so it lives with the frame.
export const getDailyIntakes = (petId: string, date: string | null) =>
  apiRequest<DailyIntakeRow[]>(
    `/api/v1/pets/${encodeURIComponent(petId)}/intakes${date ? `?date=${encodeURIComponent(date)}` : ""}`,
  );

/** One day's intakes, or with no date the 100 newest. */
export const dailyIntakesQueryOptions = (petId: string, date: string | null = null) =>
  queryOptions({
    queryKey: ["daily-intakes", petId, date ?? "all"],
    queryFn: () => getDailyIntakes(petId, date),
    enabled: petId !== "",
  });

export function useDailyIntakes(petId: string | null | undefined, date: string | null = null) {
  return useQuery(dailyIntakesQueryOptions(petId ?? "", date));
}
