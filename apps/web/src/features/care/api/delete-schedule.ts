import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { refreshAfterRefusal } from "./refresh-after-check-in";
import { apiRequest } from "@/lib/api-client";
import { careKeys } from "@/lib/query-keys";

export const deleteSchedule = (scheduleId: string) =>
  apiRequest<void>(`/api/v1/schedules/${encodeURIComponent(scheduleId)}`, { method: "DELETE" });

export function useDeleteSchedule() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: deleteSchedule,
    onSuccess: () => queryClient.invalidateQueries({ queryKey: careKeys.schedulesAll() }),
    onError: refreshAfterRefusal(queryClient),
  });
}
