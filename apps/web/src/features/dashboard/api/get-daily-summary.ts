import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";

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

export const getDailySummary = (petId: string) =>
  apiRequest<DailySummary>(`/api/v1/pets/${encodeURIComponent(petId)}/daily-summary`);

export const dailySummaryQueryOptions = (petId: string) =>
  queryOptions({
    queryKey: ["daily-summary", petId, "today"],
    queryFn: () => getDailySummary(petId),
    enabled: petId !== "",
    // A server without the summary answers 404: the card then works from the intakes alone.
    retry: false,
  });

export function useDailySummary(petId: string) {
  return useQuery(dailySummaryQueryOptions(petId));
}
