import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { refetchAfterChange, useWriteMutation } from "@/lib/react-query";
import { apiRequest, jsonBody } from "../api-client";
import type { DailyIntakeRow } from "../types/daily";
import { dailyKeys } from "../query-keys";

export type CreateIntakeInput = Pick<
  DailyIntakeRow,
  "recorded_date" | "recorded_time" | "intake_type" | "food_id" | "item_name" | "amount_grams" | "water_ml" | "calories_kcal"
> &
  Partial<Pick<DailyIntakeRow, "notes">>;

export const createIntake = (petId: string, input: CreateIntakeInput) =>
  apiRequest<DailyIntakeRow>(`/api/v1/pets/${encodeURIComponent(petId)}/intakes`, { method: "POST", body: jsonBody(input) });

/** Every intake list and every summary of the pet, whatever day they show. */
export function refreshIntakes(queryClient: QueryClient, petId: string) {
  return Promise.all([
    refetchAfterChange(queryClient, dailyKeys.intakesOfPet(petId)),
    refetchAfterChange(queryClient, dailyKeys.summariesOfPet(petId)),
  ]);
}

export function useCreateIntake(petId: string) {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: (input: CreateIntakeInput) => createIntake(petId, input),
    // Not awaited: the form clears as soon as the server has the row, so what is typed for the next one
    // while the list refreshes is kept.
    onSuccess: () => {
      void refreshIntakes(queryClient, petId);
    },
  });
}
