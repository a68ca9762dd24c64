import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { apiRequest } from "@/lib/api-client";
import { weightAlertsQueryOptions } from "./get-weight-alerts";

export const deleteWeightAlert = (ruleId: string) =>
  apiRequest<void>(`/api/v1/weight-alerts/${encodeURIComponent(ruleId)}`, { method: "DELETE" });

export function useDeleteWeightAlert(petId: string) {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: deleteWeightAlert,
    onSuccess: () => queryClient.invalidateQueries({ queryKey: weightAlertsQueryOptions(petId).queryKey }),
  });
}
