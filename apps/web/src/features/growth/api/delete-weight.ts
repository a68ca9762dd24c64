import { useMutation, useQueryClient } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";
import { petsQueryOptions } from "@/lib/api/get-pets";
import { petWeightsQueryOptions } from "@/lib/api/get-pet-weights";
import { growthChartQueryOptions } from "./get-growth-chart";

export const deleteWeight = (weightId: string) =>
  apiRequest<void>(`/api/v1/weights/${encodeURIComponent(weightId)}`, { method: "DELETE" });

export function useDeleteWeight(petId: string) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: deleteWeight,
    onSuccess: () =>
      Promise.all([
        queryClient.invalidateQueries({ queryKey: petWeightsQueryOptions(petId).queryKey }),
        // The chart re-places its pins on the changed curve.
        queryClient.invalidateQueries({ queryKey: growthChartQueryOptions(petId).queryKey }),
        queryClient.invalidateQueries({ queryKey: petsQueryOptions().queryKey }),
      ]),
  });
}
