import { useQueryClient } from "@tanstack/react-query";
import { refetchAfterChange, useWriteMutation } from "@/lib/react-query";
import { apiRequest, jsonBody } from "../api-client";
import type { VitalSymptomDto } from "../types/daily";
import { vitalSymptomsQueryOptions } from "./get-vital-symptoms";

export interface CreateSymptomInput {
  recorded_date: string;
  recorded_time: string | null;
  log_kind: string;
  title: string;
  severity: number;
  numeric_value?: number | null;
  unit?: string | null;
  linked_intake_id?: string | null;
  attachment_urls?: string[];
  notes: string | null;
}

export const createSymptom = (petId: string, input: CreateSymptomInput) =>
  apiRequest<VitalSymptomDto>(`/api/v1/pets/${encodeURIComponent(petId)}/symptoms`, { method: "POST", body: jsonBody(input) });

export function useCreateSymptom(petId: string) {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: (input: CreateSymptomInput) => createSymptom(petId, input),
    onSuccess: () => refetchAfterChange(queryClient, vitalSymptomsQueryOptions(petId).queryKey),
  });
}
