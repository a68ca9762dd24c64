import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { refreshAfterRefusal } from "./refresh-after-check-in";
import { apiRequest, jsonBody } from "@/lib/api-client";
import type { CareScheduleRow } from "../types";
import { careKeys } from "@/lib/query-keys";

export const snoozeSchedule = ({ scheduleId, days }: { scheduleId: string; days: number }) =>
  apiRequest<CareScheduleRow>(`/api/v1/schedules/${encodeURIComponent(scheduleId)}/snooze`, {
    method: "POST",
    body: jsonBody({ days }),
  });

export function useSnoozeSchedule() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: snoozeSchedule,
    onSuccess: () => queryClient.invalidateQueries({ queryKey: careKeys.schedulesAll() }),
    onError: refreshAfterRefusal(queryClient),
  });
}
