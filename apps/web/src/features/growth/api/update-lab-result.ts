import { useQueryClient } from "@tanstack/react-query";
import { refetchAfterChange, useWriteMutation } from "@/lib/react-query";
import { apiRequest, jsonBody } from "@/lib/api-client";
import type { LabResultInput, LabResultRow } from "../types";
import { labResultsQueryOptions } from "@/lib/api/get-lab-results";
import { vetCardQueryOptions } from "./get-vet-card";

export const updateLabResult = (labId: string, input: Partial<LabResultInput>) =>
  apiRequest<LabResultRow>(`/api/v1/lab-results/${encodeURIComponent(labId)}`, {
    method: "PATCH",
    body: jsonBody(input),
  });

/** Refreshes the queries of the pet the result belongs to, not of the pet selected meanwhile. */
export function useUpdateLabResult() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: ({ labId, input }: { labId: string; petId: string; input: Partial<LabResultInput> }) =>
      updateLabResult(labId, input),
    onSuccess: (_data, { petId }) =>
      Promise.all([
        refetchAfterChange(queryClient, labResultsQueryOptions(petId).queryKey),
        refetchAfterChange(queryClient, vetCardQueryOptions(petId).queryKey),
      ]),
  });
}
