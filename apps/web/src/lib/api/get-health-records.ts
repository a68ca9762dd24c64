import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "../api-client";
import type { HealthRecordDto } from "../types/health";
import { healthRecordKeys } from "../query-keys";

// Read by the dashboard and the growth screen's health-record tab.
export const getHealthRecords = (petId: string) =>
  apiRequest<HealthRecordDto[]>(`/api/v1/pets/${encodeURIComponent(petId)}/health-records`);

export const healthRecordsQueryOptions = (petId: string) =>
  queryOptions({ queryKey: healthRecordKeys.forPet(petId), queryFn: () => getHealthRecords(petId), enabled: petId !== "" });

/** Newest first. */
export function useHealthRecords(petId: string) {
  return useQuery(healthRecordsQueryOptions(petId));
}
