import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { refetchAfterChange, useWriteMutation } from "@/lib/react-query";
import { apiRequest } from "@/lib/api-client";
import { petsQueryOptions } from "@/lib/api/get-pets";
import { petWeightsQueryOptions } from "@/lib/api/get-pet-weights";
import { growthChartQueryOptions } from "./get-growth-chart";

export const deleteWeight = (weightId: string) =>
  apiRequest<void>(`/api/v1/weights/${encodeURIComponent(weightId)}`, { method: "DELETE" });

/** What a deleted weight changes: the list, the chart and the cards' latest weight. */
export const invalidateAfterWeightDelete = (queryClient: QueryClient, petId: string) =>
  Promise.all(
    [petWeightsQueryOptions(petId).queryKey, growthChartQueryOptions(petId).queryKey, petsQueryOptions().queryKey].map(
      (queryKey) => refetchAfterChange(queryClient, queryKey),
    ),
  );

export function useDeleteWeight(petId: string) {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: deleteWeight,
    onSuccess: () => invalidateAfterWeightDelete(queryClient, petId),
  });
}
