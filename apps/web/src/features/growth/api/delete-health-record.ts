import { useQueryClient } from "@tanstack/react-query";
import { refetchAfterChange, useWriteMutation } from "@/lib/react-query";
import { apiRequest } from "@/lib/api-client";
import { growthChartQueryOptions } from "./get-growth-chart";
import { healthRecordsQueryOptions } from "@/lib/api/get-health-records";

export const deleteHealthRecord = (recordId: string) =>
  apiRequest<void>(`/api/v1/health-records/${encodeURIComponent(recordId)}`, { method: "DELETE" });

export function useDeleteHealthRecord() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: ({ recordId }: { recordId: string; petId: string }) => deleteHealthRecord(recordId),
    onSuccess: (_data, { petId }) =>
      Promise.all([
        refetchAfterChange(queryClient, healthRecordsQueryOptions(petId).queryKey),
        refetchAfterChange(queryClient, growthChartQueryOptions(petId).queryKey),
      ]),
  });
}
