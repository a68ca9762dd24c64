import type { QueryClient } from "@tanstack/react-query";
import { careKeys, growthKeys, healthRecordKeys } from "@/lib/query-keys";
import { refetchAfterChange } from "@/lib/react-query";
import { ApiError, answerLost } from "@/lib/api-client";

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

/**
 * A refused care write (a check-in of a task removed elsewhere, an undo another page made first) says the
 * lists on screen are old: they are read again, so the row or button that led to it goes.
 */
export function refreshAfterRefusal(queryClient: QueryClient) {
  return (err: unknown) => {
    // A write that got no answer has had the page read again already (`LostAnswers`).
    if (!(err instanceof ApiError) || answerLost(err)) return;
    void Promise.all(
      [careKeys.schedulesAll(), careKeys.logs(), careKeys.inventory()].map((queryKey) =>
        refetchAfterChange(queryClient, queryKey),
      ),
    );
  };
}
