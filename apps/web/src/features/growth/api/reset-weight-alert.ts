import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { apiRequest } from "@/lib/api-client";
import { weightAlertsQueryOptions, type WeightAlertRow } from "./get-weight-alerts";

export const resetWeightAlert = (ruleId: string) =>
  apiRequest<WeightAlertRow>(`/api/v1/weight-alerts/${encodeURIComponent(ruleId)}/reset`, { method: "POST" });

export function useResetWeightAlert(petId: string) {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: resetWeightAlert,
    onSuccess: () => queryClient.invalidateQueries({ queryKey: weightAlertsQueryOptions(petId).queryKey }),
  });
}
