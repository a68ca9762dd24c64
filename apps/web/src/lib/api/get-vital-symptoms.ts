import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "../api-client";
import type { VitalSymptomDto } from "../types/daily";
import { dailyKeys } from "../query-keys";

// Read by the daily screen and the growth screen's overlay chart.
export const getVitalSymptoms = (petId: string) =>
  apiRequest<VitalSymptomDto[]>(`/api/v1/pets/${encodeURIComponent(petId)}/symptoms`);

/** The pet's 100 newest entries over all dates. */
export const vitalSymptomsQueryOptions = (petId: string) =>
  queryOptions({ queryKey: dailyKeys.symptoms(petId), queryFn: () => getVitalSymptoms(petId), enabled: petId !== "" });

export function useVitalSymptoms(petId: string | null | undefined) {
  return useQuery(vitalSymptomsQueryOptions(petId ?? ""));
}
