import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";
import type { GrowthChartResponse } from "../types";

export const getGrowthChart = (petId: string) =>
  apiRequest<GrowthChartResponse>(`/api/v1/pets/${encodeURIComponent(petId)}/growth-chart`);

export const growthChartQueryOptions = (petId: string) =>
  queryOptions({ queryKey: ["growth-chart", petId], queryFn: () => getGrowthChart(petId), enabled: petId !== "" });

export function useGrowthChart(petId: string) {
  return useQuery(growthChartQueryOptions(petId));
}
