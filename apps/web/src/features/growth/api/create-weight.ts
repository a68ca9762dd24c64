import { useMutation, useQueryClient } from "@tanstack/react-query";
import { apiRequest, jsonBody } from "@/lib/api-client";
import { petsQueryOptions } from "@/lib/api/get-pets";
import { petWeightsQueryOptions } from "@/lib/api/get-pet-weights";
import { growthChartQueryOptions } from "./get-growth-chart";
import type { WeightWriteResponse } from "@/lib/types/weight";
import { weightAlertsQueryOptions } from "./get-weight-alerts";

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
        // The chart re-places its pins on the changed curve.
        queryClient.invalidateQueries({ queryKey: growthChartQueryOptions(petId).queryKey }),
        // A write may stamp rules as fired.
        queryClient.invalidateQueries({ queryKey: weightAlertsQueryOptions(petId).queryKey }),
        // The cards' latest weight follows new entries.
        queryClient.invalidateQueries({ queryKey: petsQueryOptions().queryKey }),
      ]),
  });
}
