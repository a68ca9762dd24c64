import { queryOptions } from "@tanstack/react-query";
import type { CareScheduleDto } from "../types";
import { careKeys } from "@/lib/query-keys";
import { liveListOptions, liveListRead, useLiveList } from "@/lib/live-lists";

/** Every live schedule of every pet and of the household; the first key part is what mutations refresh. */
export const schedulesQueryOptions = () =>
  queryOptions({
    queryKey: careKeys.schedules(),
    queryFn: liveListRead<CareScheduleDto[]>("/api/v1/schedules"),
    ...liveListOptions,
  });

/**
 * Enabled before disabled, each by due date. `current` is false while the list may be older than a check-in
 * made elsewhere (the page was hidden or its window left since it was read): no check-in should be offered from it then.
 */
export function useSchedules() {
  return useLiveList(schedulesQueryOptions(), careKeys.schedulesAll());
}
