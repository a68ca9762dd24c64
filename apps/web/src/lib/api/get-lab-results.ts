import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "../api-client";
import { dailyKeys } from "../query-keys";

/** One measured value of one metric, as the API sends it. */
export interface LabResultRow {
  id: string;
  pet_id: string;
  health_record_id: string | null;
  recorded_at: string;
  metric_code: string;
  metric_name: string;
  value: number;
  unit: string;
  ref_low: number | null;
  ref_high: number | null;
  clinic_name: string | null;
  notes: string | null;
  created_at: string;
  updated_at: string;
}

// Shared by the dashboard and the growth screen's lab tab.
export const getLabResults = (petId: string) =>
  apiRequest<LabResultRow[]>(`/api/v1/pets/${encodeURIComponent(petId)}/lab-results`);

export const labResultsQueryOptions = (petId: string) =>
  queryOptions({ queryKey: dailyKeys.labResults(petId), queryFn: () => getLabResults(petId), enabled: petId !== "" });

/** Oldest first. */
export function useLabResults(petId: string) {
  return useQuery(labResultsQueryOptions(petId));
}
