import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";
import type { ExchangeRates } from "../types";
import { financeKeys } from "@/lib/query-keys";

export const getExchangeRates = () => apiRequest<ExchangeRates>("/api/v1/settings/exchange-rates");

export const exchangeRatesQueryOptions = () => queryOptions({ queryKey: financeKeys.exchangeRates(), queryFn: getExchangeRates });

export function useExchangeRates() {
  return useQuery(exchangeRatesQueryOptions());
}
