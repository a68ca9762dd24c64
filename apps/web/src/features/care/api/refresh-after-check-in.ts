import type { QueryClient } from "@tanstack/react-query";
import { careKeys, growthKeys, healthRecordKeys } from "@/lib/query-keys";
import { refetchAfterChange } from "@/lib/react-query";

/**
 * A check-in and its undo move the schedule, the log, the stock, the synced health record and so the
 * growth chart's medical pins, each list by its prefix.
 */
export function refreshAfterCheckIn(queryClient: QueryClient) {
  return Promise.all(
    [careKeys.schedulesAll(), careKeys.logs(), careKeys.inventory(), healthRecordKeys.all(), growthKeys.chartAll()].map(
      (queryKey) => refetchAfterChange(queryClient, queryKey),
    ),
  );
}
