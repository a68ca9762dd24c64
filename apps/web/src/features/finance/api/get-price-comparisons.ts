import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";
import type { PriceComparison, SortDimension } from "../types";

export const getPriceComparisons = (sort: SortDimension) =>
  apiRequest<PriceComparison[]>(`/api/v1/price-comparisons?sort_by=${sort}`);

export const priceComparisonsQueryOptions = (sort: SortDimension) =>
  queryOptions({ queryKey: ["price-comparisons", sort], queryFn: () => getPriceComparisons(sort) });

export function usePriceComparisons(sort: SortDimension) {
  return useQuery(priceComparisonsQueryOptions(sort));
}

/** The prefix that reaches both sort orders. */
export const priceComparisonsKeyPrefix = () => priceComparisonsQueryOptions("kg").queryKey.slice(0, 1);
