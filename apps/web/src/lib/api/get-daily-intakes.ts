import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "../api-client";
import type { DailyIntakeRow } from "../types/daily";
import { dailyKeys } from "../query-keys";

export type { DailyIntakeRow } from "../types/daily";

// Read by the daily screen, the quick-log sheet, the growth screen's overlay chart and the dashboard.

/** One day's intakes, or with no date the 100 newest of every day; each keeps its own key. */
export const getDailyIntakes = (petId: string, date?: string | null) =>
  apiRequest<DailyIntakeRow[]>(
    `/api/v1/pets/${encodeURIComponent(petId)}/intakes${date ? `?date=${encodeURIComponent(date)}` : ""}`,
  );

export const dailyIntakesQueryOptions = (petId: string, date?: string | null) =>
  queryOptions({
    queryKey: dailyKeys.intakes(petId, date || "all"),
    queryFn: () => getDailyIntakes(petId, date),
    enabled: petId !== "",
  });

export function useDailyIntakes(petId: string | null | undefined, date?: string | null) {
  return useQuery(dailyIntakesQueryOptions(petId ?? "", date));
}
