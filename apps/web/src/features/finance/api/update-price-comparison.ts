import { useQueryClient } from "@tanstack/react-query";
import { refetchAfterChange, useWriteMutation } from "@/lib/react-query";
import { apiRequest, jsonBody } from "@/lib/api-client";
import type { PriceComparison } from "../types";
import type { ComparisonBody } from "./create-price-comparison";
import { priceComparisonsKeyPrefix } from "./get-price-comparisons";

export const updatePriceComparison = (id: string, body: Partial<ComparisonBody>) =>
  apiRequest<PriceComparison>(`/api/v1/price-comparisons/${encodeURIComponent(id)}`, {
    method: "PATCH",
    body: jsonBody(body),
  });

export function useUpdatePriceComparison() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: ({ id, body }: { id: string; body: Partial<ComparisonBody> }) => updatePriceComparison(id, body),
    // Not awaited: the form clears as soon as the server has the row, so what is typed for the next one
    // while the list refreshes is kept.
    onSuccess: () => {
      void refetchAfterChange(queryClient, priceComparisonsKeyPrefix());
    },
  });
}
