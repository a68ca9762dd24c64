import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";
import type { VetCardResponse } from "../types";
import { growthKeys } from "@/lib/query-keys";

export const getVetCard = (petId: string) => apiRequest<VetCardResponse>(`/api/v1/pets/${encodeURIComponent(petId)}/vet-card`);

export const vetCardQueryOptions = (petId: string) =>
  queryOptions({ queryKey: growthKeys.vetCard(petId), queryFn: () => getVetCard(petId), enabled: petId !== "" });

export function useVetCard(petId: string) {
  return useQuery(vetCardQueryOptions(petId));
}
