import { useQueryClient } from "@tanstack/react-query";
import { refetchAfterChange, useWriteMutation } from "@/lib/react-query";
import { apiRequest, jsonBody } from "@/lib/api-client";
import type { LabResultInput, LabResultRow } from "../types";
import { labResultsQueryOptions } from "@/lib/api/get-lab-results";

export const createLabResult = (petId: string, input: LabResultInput) =>
  apiRequest<LabResultRow>(`/api/v1/pets/${encodeURIComponent(petId)}/lab-results`, {
    method: "POST",
    body: jsonBody(input),
  });

export function useCreateLabResult() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: ({ petId, input }: { petId: string; input: LabResultInput }) => createLabResult(petId, input),
    onSuccess: (_data, { petId }) => refetchAfterChange(queryClient, labResultsQueryOptions(petId).queryKey),
  });
}
