import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { apiRequest, jsonBody } from "@/lib/api-client";
import type { CompleteScheduleResult } from "../types";
import { refreshAfterCheckIn, refreshAfterRefusal } from "./refresh-after-check-in";

export const completeSchedule = ({ scheduleId, completedAt }: { scheduleId: string; completedAt: string }) =>
  apiRequest<CompleteScheduleResult>(`/api/v1/schedules/${encodeURIComponent(scheduleId)}/complete`, {
    method: "POST",
    // Always "desktop", also from a phone's browser: the server knows no other source of this screen.
    body: jsonBody({ completed_at: completedAt, completed_via: "desktop" }),
  });

export function useCompleteSchedule() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: completeSchedule,
    onSuccess: () => refreshAfterCheckIn(queryClient),
    onError: refreshAfterRefusal(queryClient),
  });
}
