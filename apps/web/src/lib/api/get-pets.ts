import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "../api-client";
import type { PetWithSummary } from "../types/pet";

export type { PetRow, PetWithSummary } from "../types/pet";

export const getPets = () => apiRequest<PetWithSummary[]>("/api/v1/pets");

export const petsQueryOptions = () => queryOptions({ queryKey: ["pets"], queryFn: getPets });

export function usePets() {
  return useQuery(petsQueryOptions());
}
