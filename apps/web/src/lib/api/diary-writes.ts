import type { QueryClient } from "@tanstack/react-query";
import { calendarKeys, diaryKeys } from "../query-keys";

/** Every diary list and every calendar month show diary entries: a diary write refreshes them all. */
export function refreshAfterDiaryWrite(queryClient: QueryClient) {
  return Promise.all([
    queryClient.invalidateQueries({ queryKey: diaryKeys.all() }),
    queryClient.invalidateQueries({ queryKey: calendarKeys.all() }),
  ]);
}
