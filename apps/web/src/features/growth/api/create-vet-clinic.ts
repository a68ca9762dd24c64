import { useQueryClient } from "@tanstack/react-query";
import { refetchAfterChange, useWriteMutation } from "@/lib/react-query";
import { apiRequest, jsonBody } from "@/lib/api-client";
import { vetClinicsQueryOptions, type VetClinicRow } from "./get-vet-clinics";

export interface VetClinicInput {
  name: string;
  phone: string | null;
  primary_vet: string | null;
  hours: string | null;
  address: string | null;
  website: string | null;
}

export const createVetClinic = (input: VetClinicInput) =>
  apiRequest<VetClinicRow>("/api/v1/vet-clinics", { method: "POST", body: jsonBody(input) });

export function useCreateVetClinic() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: createVetClinic,
    onSuccess: () => refetchAfterChange(queryClient, vetClinicsQueryOptions().queryKey),
  });
}
