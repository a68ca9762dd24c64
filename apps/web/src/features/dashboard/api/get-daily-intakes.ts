import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";

export interface DailyIntakeRow {
  id: string;
  pet_id: string;
  recorded_date: string;
  recorded_time: string | null;
  intake_type: string;
  item_name: string;
  amount_grams: number | null;
  water_ml: number | null;
  calories_kcal: number | null;
  created_at: string;
}

export const getDailyIntakes = (petId: string) =>
  apiRequest<DailyIntakeRow[]>(`/api/v1/pets/${encodeURIComponent(petId)}/intakes`);

export const dailyIntakesQueryOptions = (petId: string) =>
  queryOptions({
    queryKey: ["daily-intakes", petId, "all"],
    queryFn: () => getDailyIntakes(petId),
    enabled: petId !== "",
  });

/** Every intake of the pet. */
export function useDailyIntakes(petId: string) {
  return useQuery(dailyIntakesQueryOptions(petId));
}
