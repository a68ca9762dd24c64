import { useMutation, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { apiRequest, jsonBody } from "../api-client";
import type { DailyIntakeRow } from "../types/daily";

export interface CreateIntakeInput {
  recorded_date: string;
  recorded_time: string | null;
  intake_type: string;
  food_id: string | null;
  item_name: string;
  amount_grams: number | null;
  water_ml: number | null;
  calories_kcal: number | null;
  notes?: string | null;
}

export const createIntake = (petId: string, input: CreateIntakeInput) =>
  apiRequest<DailyIntakeRow>(`/api/v1/pets/${encodeURIComponent(petId)}/intakes`, { method: "POST", body: jsonBody(input) });

/** Every intake list and every summary of the pet, whatever day they show. */
export function refreshIntakes(queryClient: QueryClient, petId: string) {
  return Promise.all([
    queryClient.invalidateQueries({ queryKey: ["daily-intakes", petId] }),
    queryClient.invalidateQueries({ queryKey: ["daily-summary", petId] }),
  ]);
}

export function useCreateIntake(petId: string) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (input: CreateIntakeInput) => createIntake(petId, input),
    onSuccess: () => refreshIntakes(queryClient, petId),
  });
}
