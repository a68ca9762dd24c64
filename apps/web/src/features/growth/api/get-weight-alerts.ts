import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";
import { growthKeys } from "@/lib/query-keys";

export interface WeightAlertRow {
  id: string;
  pet_id: string;
  alert_mode: string;
  threshold_value: number;
  window_days: number;
  message: string;
  enabled: number;
  triggered: number;
  last_triggered_at: string | null;
  created_at: string;
  updated_at: string;
}

export const getWeightAlerts = (petId: string) =>
  apiRequest<WeightAlertRow[]>(`/api/v1/pets/${encodeURIComponent(petId)}/weight-alerts`);

export const weightAlertsQueryOptions = (petId: string) =>
  queryOptions({ queryKey: growthKeys.alerts(petId), queryFn: () => getWeightAlerts(petId), enabled: petId !== "" });

/** Newest rule first. */
export function useWeightAlerts(petId: string) {
  return useQuery(weightAlertsQueryOptions(petId));
}
