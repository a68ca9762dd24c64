import { useMutation, useQueryClient } from "@tanstack/react-query";
import { apiRequest, jsonBody } from "../api-client";
import type { WeightWriteResponse } from "../types/weight";
import { petsQueryOptions } from "./get-pets";
import { petWeightsQueryOptions } from "./get-pet-weights";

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

export function useCreateWeight(petId: string) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (input: WeightInput) => createWeight(petId, input),
    onSuccess: () =>
      Promise.all([
        queryClient.invalidateQueries({ queryKey: petWeightsQueryOptions(petId).queryKey }),
        queryClient.invalidateQueries({ queryKey: ["growth-chart", petId] }),
        // A write may stamp the growth screen's alert rules as fired.
        queryClient.invalidateQueries({ queryKey: ["weight-alerts", petId] }),
        // The cards' latest weight follows new entries.
        queryClient.invalidateQueries({ queryKey: petsQueryOptions().queryKey }),
      ]),
  });
}
