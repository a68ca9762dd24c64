import { useQueryClient } from "@tanstack/react-query";
import { refetchAfterChange, useWriteMutation } from "@/lib/react-query";
import { apiRequest, jsonBody } from "@/lib/api-client";
import type { CreateHealthRecordInput, HealthRecordDto } from "../types";
import { growthChartQueryOptions } from "./get-growth-chart";
import { healthRecordsQueryOptions } from "@/lib/api/get-health-records";
import { careKeys, financeKeys } from "@/lib/query-keys";

export const createHealthRecord = (petId: string, input: CreateHealthRecordInput) =>
  apiRequest<HealthRecordDto>(`/api/v1/pets/${encodeURIComponent(petId)}/health-records`, {
    method: "POST",
    body: jsonBody(input),
  });

/** The server may also book an expense and add schedules, so their lists refresh too. */
export function useCreateHealthRecord() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: ({ petId, input }: { petId: string; input: CreateHealthRecordInput }) => createHealthRecord(petId, input),
    onSuccess: (_data, { petId }) =>
      Promise.all([
        refetchAfterChange(queryClient, healthRecordsQueryOptions(petId).queryKey),
        refetchAfterChange(queryClient, growthChartQueryOptions(petId).queryKey),
        refetchAfterChange(queryClient, financeKeys.expensesAll()),
        refetchAfterChange(queryClient, financeKeys.statsAll()),
        refetchAfterChange(queryClient, careKeys.schedulesAll()),
      ]),
  });
}
