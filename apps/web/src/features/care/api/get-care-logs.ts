import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";
import type { CareLogRow } from "../types";
import { careKeys } from "@/lib/query-keys";

export const getCareLogs = () => apiRequest<CareLogRow[]>("/api/v1/care-logs");

export const careLogsQueryOptions = () => queryOptions({ queryKey: careKeys.logs(), queryFn: getCareLogs });

/** The 50 newest check-ins that are not deleted, reverted ones included, newest first. */
export function useCareLogs() {
  return useQuery(careLogsQueryOptions());
}
