import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";
import type { CareScheduleDto } from "../types";
import { careKeys } from "@/lib/query-keys";

export const getSchedules = () => apiRequest<CareScheduleDto[]>("/api/v1/schedules");

/** Every live schedule of every pet and of the household; the first key part is what mutations refresh. */
export const schedulesQueryOptions = () => queryOptions({ queryKey: careKeys.schedules(), queryFn: getSchedules });

/** Enabled before disabled, each by due date. */
export function useSchedules() {
  return useQuery(schedulesQueryOptions());
}
