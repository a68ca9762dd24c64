import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { apiRequest } from "@/lib/api-client";
import { lanSyncStatusQueryOptions, type LanSyncStatus } from "./get-lan-sync-status";

export const startLanSync = () => apiRequest<LanSyncStatus>("/api/v1/sync/lan/start", { method: "POST" });

/** The reply is the new session's status: the card shows it without a refetch. */
export function useStartLanSync() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: startLanSync,
    onSuccess: (status) => queryClient.setQueryData(lanSyncStatusQueryOptions().queryKey, status),
  });
}
