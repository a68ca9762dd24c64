import { useQueryClient } from "@tanstack/react-query";
import { refetchAfterChange, useWriteMutation } from "@/lib/react-query";
import { apiRequest, jsonBody } from "@/lib/api-client";
import type { PriceComparison } from "../types";
import { priceComparisonsKeyPrefix } from "./get-price-comparisons";

/** The body the compare form sends, keys in this order. */
export type ComparisonBody = Pick<
  PriceComparison,
  | "category"
  | "product_name"
  | "brand"
  | "pack_count"
  | "unit_weight_grams"
  | "unit_volume_liters"
  | "currency"
  | "total_price_minor"
  | "vendor"
>;

export const createPriceComparison = (body: ComparisonBody & { recorded_at: string }) =>
  apiRequest<PriceComparison>("/api/v1/price-comparisons", { method: "POST", body: jsonBody(body) });

export function useCreatePriceComparison() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: createPriceComparison,
    // Not awaited: the form clears as soon as the server has the row, so what is typed for the next one
    // while the list refreshes is kept.
    onSuccess: () => {
      void refetchAfterChange(queryClient, priceComparisonsKeyPrefix());
    },
  });
}
