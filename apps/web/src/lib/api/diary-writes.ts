import type { QueryClient } from "@tanstack/react-query";

/** Every diary list and every calendar month show diary entries: a diary write refreshes them all. */
export function refreshAfterDiaryWrite(queryClient: QueryClient) {
  return Promise.all([
    queryClient.invalidateQueries({ queryKey: ["photo-diary"] }),
    queryClient.invalidateQueries({ queryKey: ["calendar"] }),
  ]);
}
