import { queryOptions } from "@tanstack/react-query";
import type { CareLogRow } from "../types";
import { careKeys } from "@/lib/query-keys";
import { liveListOptions, liveListRead, useLiveList } from "@/lib/live-lists";

export const careLogsQueryOptions = () =>
  queryOptions({ queryKey: careKeys.logs(), queryFn: liveListRead<CareLogRow[]>("/api/v1/care-logs"), ...liveListOptions });

/**
 * The 50 newest check-ins that are not deleted, reverted ones included, newest first. `current` as for the
 * schedules: no undo is offered from a list that may be older than an undo made elsewhere.
 */
export function useCareLogs() {
  return useLiveList(careLogsQueryOptions());
}
