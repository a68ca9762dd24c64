import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";
import type { LabResultRow } from "../types";

export const getLabResults = (petId: string) =>
  apiRequest<LabResultRow[]>(`/api/v1/pets/${encodeURIComponent(petId)}/lab-results`);

/** Oldest day first, creation order within a day. */
export const labResultsQueryOptions = (petId: string) =>
  queryOptions({ queryKey: ["lab-results", petId], queryFn: () => getLabResults(petId), enabled: petId !== "" });

export function useLabResults(petId: string) {
  return useQuery(labResultsQueryOptions(petId));
}
