import { useQueryClient } from "@tanstack/react-query";
import { refetchAfterChange, useWriteMutation } from "@/lib/react-query";
import { apiRequest, jsonBody } from "@/lib/api-client";
import type { CareScheduleDto } from "../types";
import { careKeys } from "@/lib/query-keys";

export interface CreateScheduleInput {
  pet_id: string | null;
  title: string;
  category: string;
  recurrence_mode: string;
  interval_days: number;
  is_one_time: boolean;
  remind_times: string[];
  next_due_date: string;
  linked_inventory_id: string | null;
  consume_quantity: number;
  sync_to_health_record: boolean;
}

export const createSchedule = (input: CreateScheduleInput) =>
  apiRequest<CareScheduleDto>("/api/v1/schedules", { method: "POST", body: jsonBody(input) });

export function useCreateSchedule() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: createSchedule,
    onSuccess: () => refetchAfterChange(queryClient, careKeys.schedulesAll()),
  });
}
