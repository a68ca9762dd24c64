import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { refetchAfterChange, useWriteMutation } from "@/lib/react-query";
import { apiRequest, jsonBody } from "../api-client";
import type { WeightWriteResponse } from "../types/weight";
import { petsQueryOptions } from "./get-pets";
import { petWeightsQueryOptions } from "./get-pet-weights";
import { growthKeys } from "../query-keys";

// Shared by the growth screen and the quick-log sheet.

export interface WeightInput {
  weight_kg: number;
  recorded_at: string;
  source_type?: string;
  source_name?: string | null;
  bcs_score?: number | null;
  notes?: string | null;
}

export const createWeight = (petId: string, input: WeightInput) =>
  apiRequest<WeightWriteResponse>(`/api/v1/pets/${encodeURIComponent(petId)}/weights`, {
    method: "POST",
    body: jsonBody(input),
  });

/**
 * What a new weight changes: the list, the chart, rules it may have fired, and the cards' latest weight.
 */
export const invalidateAfterWeightCreate = (queryClient: QueryClient, petId: string) =>
  Promise.all(
    [petWeightsQueryOptions(petId).queryKey, growthKeys.chart(petId), growthKeys.alerts(petId), petsQueryOptions().queryKey].map(
      (queryKey) => refetchAfterChange(queryClient, queryKey),
    ),
  );

export function useCreateWeight(petId: string) {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: (input: WeightInput) => createWeight(petId, input),
    onSuccess: () => invalidateAfterWeightCreate(queryClient, petId),
  });
}
