import type { QueryClient } from "@tanstack/react-query";
import { careLogsQueryOptions } from "./get-care-logs";
import { inventoryQueryOptions } from "./get-inventory";
import { schedulesQueryOptions } from "./get-schedules";

/**
 * A check-in and its undo move the schedule, the log, the stock, the synced health record and so the
 * growth chart's medical pins. The last two keys belong to the growth screen: refreshed by prefix.
 */
export function refreshAfterCheckIn(queryClient: QueryClient) {
  return Promise.all(
    [
      [schedulesQueryOptions().queryKey[0]],
      careLogsQueryOptions().queryKey,
      inventoryQueryOptions().queryKey,
      ["health-records"],
      ["growth-chart"],
    ].map((queryKey) => queryClient.invalidateQueries({ queryKey })),
  );
}
