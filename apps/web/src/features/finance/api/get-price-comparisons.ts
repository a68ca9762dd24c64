import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";
import type { PriceComparison, SortDimension } from "../types";
import { financeKeys } from "@/lib/query-keys";

export const getPriceComparisons = (sort: SortDimension) =>
  apiRequest<PriceComparison[]>(`/api/v1/price-comparisons?sort_by=${sort}`);

export const priceComparisonsQueryOptions = (sort: SortDimension) =>
  queryOptions({ queryKey: financeKeys.prices(sort), queryFn: () => getPriceComparisons(sort) });

export function usePriceComparisons(sort: SortDimension) {
  return useQuery(priceComparisonsQueryOptions(sort));
}

/** The prefix that reaches both sort orders. */
export const priceComparisonsKeyPrefix = () => financeKeys.pricesAll();
