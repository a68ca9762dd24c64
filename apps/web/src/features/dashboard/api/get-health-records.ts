import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";

export interface HealthRecordRow {
  id: string;
  pet_id: string;
  record_type: string;
  title: string;
  recorded_at: string;
  dosage: string | null;
  clinic_name: string | null;
  vet_name: string | null;
  notes: string | null;
}

export const getHealthRecords = (petId: string) =>
  apiRequest<HealthRecordRow[]>(`/api/v1/pets/${encodeURIComponent(petId)}/health-records`);

export const healthRecordsQueryOptions = (petId: string) =>
  queryOptions({ queryKey: ["health-records", petId], queryFn: () => getHealthRecords(petId), enabled: petId !== "" });

/** Newest first. */
export function useHealthRecords(petId: string) {
  return useQuery(healthRecordsQueryOptions(petId));
}
