import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "../api-client";
import type { WeightLogRow } from "../types/weight";
import { weightKeys } from "../query-keys";

// Shared by the growth screen and the dashboard, so it lives with the frame rather than in one feature.
export const getPetWeights = (petId: string) => apiRequest<WeightLogRow[]>(`/api/v1/pets/${encodeURIComponent(petId)}/weights`);

export const petWeightsQueryOptions = (petId: string) =>
  queryOptions({ queryKey: weightKeys.forPet(petId), queryFn: () => getPetWeights(petId), enabled: petId !== "" });

/** Newest day first; disabled while no pet is selected. */
export function usePetWeights(petId: string | null | undefined) {
  return useQuery(petWeightsQueryOptions(petId ?? ""));
}
