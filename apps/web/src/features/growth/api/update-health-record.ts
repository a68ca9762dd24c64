import { useQueryClient } from "@tanstack/react-query";
import { refetchAfterChange, useWriteMutation } from "@/lib/react-query";
import { apiRequest, jsonBody } from "@/lib/api-client";
import type { HealthRecordDto, HealthRecordInput } from "../types";
import { growthChartQueryOptions } from "./get-growth-chart";
import { healthRecordsQueryOptions } from "@/lib/api/get-health-records";

export const updateHealthRecord = (recordId: string, input: Partial<HealthRecordInput>) =>
  apiRequest<HealthRecordDto>(`/api/v1/health-records/${encodeURIComponent(recordId)}`, {
    method: "PATCH",
    body: jsonBody(input),
  });

/** Refreshes the queries of the pet the record belongs to, not of the pet selected meanwhile. */
export function useUpdateHealthRecord() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: ({ recordId, input }: { recordId: string; petId: string; input: Partial<HealthRecordInput> }) =>
      updateHealthRecord(recordId, input),
    onSuccess: (_data, { petId }) =>
      Promise.all([
        refetchAfterChange(queryClient, healthRecordsQueryOptions(petId).queryKey),
        refetchAfterChange(queryClient, growthChartQueryOptions(petId).queryKey),
      ]),
  });
}
