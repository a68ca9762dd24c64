import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";
import type { CareScheduleDto } from "../types";
import { careKeys } from "@/lib/query-keys";
import { liveListOptions, useReadSinceShown, useRefetchOnRenew } from "@/lib/live-lists";

export const getSchedules = () => apiRequest<CareScheduleDto[]>("/api/v1/schedules");

/** Every live schedule of every pet and of the household; the first key part is what mutations refresh. */
export const schedulesQueryOptions = () =>
  queryOptions({ queryKey: careKeys.schedules(), queryFn: getSchedules, ...liveListOptions });

/**
 * Enabled before disabled, each by due date. `current` is false while the list may be older than a check-in
 * made elsewhere (the page was hidden since it was read): no check-in should be offered from it then.
 */
export function useSchedules() {
  const query = useQuery(schedulesQueryOptions());
  useRefetchOnRenew(careKeys.schedulesAll());
  return { ...query, current: useReadSinceShown(query.dataUpdatedAt) };
}
