import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";
import type { PetWithSummary } from "@/lib/types/pet";

export type { PetRow, PetWithSummary } from "@/lib/types/pet";

export const getPets = () => apiRequest<PetWithSummary[]>("/api/v1/pets");

export const petsQueryOptions = () => queryOptions({ queryKey: ["pets"], queryFn: getPets });

export function usePets() {
  return useQuery(petsQueryOptions());
}
