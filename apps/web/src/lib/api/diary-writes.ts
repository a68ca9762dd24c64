import type { QueryClient } from "@tanstack/react-query";
import { calendarKeys, diaryKeys } from "../query-keys";
import { refetchAfterChange } from "@/lib/react-query";

/** Every diary list and every calendar month show diary entries: a diary write refreshes them all. */
export function refreshAfterDiaryWrite(queryClient: QueryClient) {
  return Promise.all([refetchAfterChange(queryClient, diaryKeys.all()), refetchAfterChange(queryClient, calendarKeys.all())]);
}
