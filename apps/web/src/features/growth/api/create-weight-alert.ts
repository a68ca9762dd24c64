import { useQueryClient } from "@tanstack/react-query";
import { refetchAfterChange, useWriteMutation } from "@/lib/react-query";
import { apiRequest, jsonBody } from "@/lib/api-client";
import { weightAlertsQueryOptions, type WeightAlertRow } from "./get-weight-alerts";

export interface WeightAlertInput {
  alert_mode: string;
  threshold_value: number;
  window_days: number;
  message: string;
}

export const createWeightAlert = (petId: string, input: WeightAlertInput) =>
  apiRequest<WeightAlertRow>(`/api/v1/pets/${encodeURIComponent(petId)}/weight-alerts`, {
    method: "POST",
    body: jsonBody(input),
  });

export function useCreateWeightAlert(petId: string) {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: (input: WeightAlertInput) => createWeightAlert(petId, input),
    onSuccess: () => refetchAfterChange(queryClient, weightAlertsQueryOptions(petId).queryKey),
  });
}
