import { useMutation, useQueryClient } from "@tanstack/react-query";
import { apiRequest, jsonBody } from "@/lib/api-client";
import type { PriceComparison } from "../types";
import { priceComparisonsKeyPrefix } from "./get-price-comparisons";

/** The body the compare form sends, keys in this order. */
export interface ComparisonBody {
  category: string;
  product_name: string;
  brand: string | null;
  pack_count: number;
  unit_weight_grams: number | null;
  unit_volume_liters: number | null;
  currency: string;
  total_price_minor: number;
  vendor: string | null;
}

export const createPriceComparison = (body: ComparisonBody & { recorded_at: string }) =>
  apiRequest<PriceComparison>("/api/v1/price-comparisons", { method: "POST", body: jsonBody(body) });

export function useCreatePriceComparison() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: createPriceComparison,
    onSuccess: () => queryClient.invalidateQueries({ queryKey: priceComparisonsKeyPrefix() }),
  });
}
