import { useQueryClient } from "@tanstack/react-query";
import { setDataAfterChange, useWriteMutation } from "@/lib/react-query";
import { apiRequest } from "@/lib/api-client";
import { lanSyncStatusQueryOptions, type LanSyncStatus } from "./get-lan-sync-status";

export const stopLanSync = () => apiRequest<LanSyncStatus>("/api/v1/sync/lan/stop", { method: "POST" });

export function useStopLanSync() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: stopLanSync,
    onSuccess: (status) => setDataAfterChange(queryClient, lanSyncStatusQueryOptions().queryKey, status),
  });
}
