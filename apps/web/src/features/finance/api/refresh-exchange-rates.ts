import { useQueryClient } from "@tanstack/react-query";
import { refetchAfterChange, setDataAfterChange, useWriteMutation } from "@/lib/react-query";
import { apiRequest } from "@/lib/api-client";
import type { ExchangeRates } from "../types";
import { exchangeRatesQueryOptions } from "./get-exchange-rates";
import { expensesKeyPrefix } from "./get-expenses";
import { priceComparisonsKeyPrefix } from "./get-price-comparisons";

export const refreshExchangeRates = () =>
  apiRequest<ExchangeRates>("/api/v1/settings/exchange-rates/refresh", { method: "POST" });

export function useRefreshExchangeRates() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: refreshExchangeRates,
    onSuccess: (rates) =>
      Promise.all([
        setDataAfterChange(queryClient, exchangeRatesQueryOptions().queryKey, rates),
        refetchAfterChange(queryClient, expensesKeyPrefix()),
        refetchAfterChange(queryClient, priceComparisonsKeyPrefix()),
      ]),
  });
}
