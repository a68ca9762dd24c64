import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "../api-client";
import type { VitalSymptomDto } from "../types/daily";

export const getSymptoms = (petId: string) => apiRequest<VitalSymptomDto[]>(`/api/v1/pets/${encodeURIComponent(petId)}/symptoms`);

export const symptomsQueryOptions = (petId: string) =>
  queryOptions({ queryKey: ["vital-symptoms", petId], queryFn: () => getSymptoms(petId), enabled: petId !== "" });

/** The latest 100 entries of every day, newest first. */
export function useSymptoms(petId: string) {
  return useQuery(symptomsQueryOptions(petId));
}
