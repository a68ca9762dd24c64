import { useMutation, useQueryClient } from "@tanstack/react-query";
import { apiRequest, jsonBody } from "@/lib/api-client";
import { petsQueryOptions } from "@/lib/api/get-pets";
import { petWeightsQueryOptions } from "@/lib/api/get-pet-weights";
import { growthChartQueryOptions } from "./get-growth-chart";
import type { WeightWriteResponse } from "@/lib/types/weight";
import type { WeightInput } from "./create-weight";
import { weightAlertsQueryOptions } from "./get-weight-alerts";

/** A correction sends every field, so an emptied name, score or note is cleared. */
export const updateWeight = (weightId: string, input: WeightInput) =>
  apiRequest<WeightWriteResponse>(`/api/v1/weights/${encodeURIComponent(weightId)}`, {
    method: "PATCH",
    body: jsonBody(input),
  });

export function useUpdateWeight(petId: string) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: ({ weightId, input }: { weightId: string; input: WeightInput }) => updateWeight(weightId, input),
    onSuccess: () =>
      Promise.all([
        queryClient.invalidateQueries({ queryKey: petWeightsQueryOptions(petId).queryKey }),
        queryClient.invalidateQueries({ queryKey: growthChartQueryOptions(petId).queryKey }),
        queryClient.invalidateQueries({ queryKey: weightAlertsQueryOptions(petId).queryKey }),
        queryClient.invalidateQueries({ queryKey: petsQueryOptions().queryKey }),
      ]),
  });
}
