import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "../api-client";
import type { PetWithSummary } from "../types/pet";
import { petKeys } from "../query-keys";

export type { PetRow, PetWithSummary } from "../types/pet";

export const getPets = () => apiRequest<PetWithSummary[]>("/api/v1/pets");

export const petsQueryOptions = () => queryOptions({ queryKey: petKeys.all(), queryFn: getPets });

export function usePets() {
  return useQuery(petsQueryOptions());
}
