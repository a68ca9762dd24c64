import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";
import { growthKeys } from "@/lib/query-keys";

export interface VetClinicRow {
  id: string;
  name: string;
  phone: string | null;
  address: string | null;
  hours: string | null;
  website: string | null;
  primary_vet: string | null;
  notes: string | null;
  created_at: string;
  updated_at: string;
}

export const getVetClinics = () => apiRequest<VetClinicRow[]>("/api/v1/vet-clinics");

/** Newest first. */
export const vetClinicsQueryOptions = () => queryOptions({ queryKey: growthKeys.vetClinics(), queryFn: getVetClinics });

export function useVetClinics() {
  return useQuery(vetClinicsQueryOptions());
}
