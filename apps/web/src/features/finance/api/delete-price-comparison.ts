import { useQueryClient } from "@tanstack/react-query";
import { refetchAfterChange, useWriteMutation } from "@/lib/react-query";
import { apiRequest } from "@/lib/api-client";
import { priceComparisonsKeyPrefix } from "./get-price-comparisons";

export const deletePriceComparison = (id: string) =>
  apiRequest<void>(`/api/v1/price-comparisons/${encodeURIComponent(id)}`, { method: "DELETE" });

export function useDeletePriceComparison() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: deletePriceComparison,
    onSuccess: () => refetchAfterChange(queryClient, priceComparisonsKeyPrefix()),
  });
}
