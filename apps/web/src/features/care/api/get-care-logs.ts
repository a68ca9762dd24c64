import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";
import type { CareLogRow } from "../types";
import { careKeys } from "@/lib/query-keys";
import { liveListOptions, useReadSinceShown, useRefetchOnRenew } from "@/lib/live-lists";

export const getCareLogs = () => apiRequest<CareLogRow[]>("/api/v1/care-logs");

export const careLogsQueryOptions = () => queryOptions({ queryKey: careKeys.logs(), queryFn: getCareLogs, ...liveListOptions });

/**
 * The 50 newest check-ins that are not deleted, reverted ones included, newest first. `current` as for the
 * schedules: no undo is offered from a list that may be older than an undo made elsewhere.
 */
export function useCareLogs() {
  const query = useQuery(careLogsQueryOptions());
  useRefetchOnRenew(careKeys.logs());
  return { ...query, current: useReadSinceShown(query.dataUpdatedAt) };
}
