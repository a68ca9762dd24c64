import { useMutation, useQueryClient } from "@tanstack/react-query";
import { apiRequest, jsonBody } from "../api-client";
import type { CreateSymptomInput, VitalSymptomDto } from "../types/daily";
import { symptomsQueryOptions } from "./get-symptoms";

export const createSymptom = (petId: string, input: CreateSymptomInput) =>
  apiRequest<VitalSymptomDto>(`/api/v1/pets/${encodeURIComponent(petId)}/symptoms`, { method: "POST", body: jsonBody(input) });

export function useCreateSymptom(petId: string) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (input: CreateSymptomInput) => createSymptom(petId, input),
    onSuccess: () => queryClient.invalidateQueries({ queryKey: symptomsQueryOptions(petId).queryKey }),
  });
}
