import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { apiRequest } from "@/lib/api-client";
import type { CareLogRow } from "../types";
import { refreshAfterCheckIn, refreshAfterRefusal } from "./refresh-after-check-in";

export const undoCareLog = (logId: string) =>
  apiRequest<CareLogRow>(`/api/v1/care-logs/${encodeURIComponent(logId)}/undo`, { method: "POST" });

// Not a write-once button: a second press before the answer gets the server's own message.
export function useUndoCareLog() {
  const queryClient = useQueryClient();
  return useWriteMutation(
    {
      mutationFn: undoCareLog,
      onSuccess: () => refreshAfterCheckIn(queryClient),
      onError: refreshAfterRefusal(queryClient),
    },
    { eachPress: true },
  );
}
