import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";
import type { WeightLogRow } from "@/lib/types/weight";
import { growthKeys } from "@/lib/query-keys";

/** A chart-flagged health record placed on the weight curve at its date. */
export interface GrowthChartAnchor {
  id: string;
  record_type: string;
  title: string;
  recorded_at: string;
  interpolated_weight_kg: number;
  clinic_name: string | null;
  dosage: string | null;
}

export interface GrowthChart {
  /** Oldest first. */
  weights: WeightLogRow[];
  anchors: GrowthChartAnchor[];
}

export const getGrowthChart = (petId: string) =>
  apiRequest<GrowthChart>(`/api/v1/pets/${encodeURIComponent(petId)}/growth-chart`);

export const growthChartQueryOptions = (petId: string) =>
  queryOptions({ queryKey: growthKeys.chart(petId), queryFn: () => getGrowthChart(petId), enabled: petId !== "" });

export function useGrowthChart(petId: string) {
  return useQuery(growthChartQueryOptions(petId));
}
