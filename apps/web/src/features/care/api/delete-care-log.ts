import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { refreshAfterRefusal } from "./refresh-after-check-in";
import { apiRequest } from "@/lib/api-client";
import { careLogsQueryOptions } from "./get-care-logs";

export const deleteCareLog = (logId: string) =>
  apiRequest<void>(`/api/v1/care-logs/${encodeURIComponent(logId)}`, { method: "DELETE" });

/** Hides the log only: the schedule, the stock and the health record of that check-in stay. */
export function useDeleteCareLog() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: deleteCareLog,
    onSuccess: () => queryClient.invalidateQueries({ queryKey: careLogsQueryOptions().queryKey }),
    onError: refreshAfterRefusal(queryClient),
  });
}
