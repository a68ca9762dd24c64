import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { setDataAfterChange, useWriteMutation } from "@/lib/react-query";
import { apiRequest } from "@/lib/api-client";
import { lanSyncStatusQueryOptions, type LanSyncStatus } from "./get-lan-sync-status";

export const startLanSync = () => apiRequest<LanSyncStatus>("/api/v1/sync/lan/start", { method: "POST" });

/**
 * The reply is the new session's status: the card shows it without a refetch. The button works before the
 * status first answers, and that answer, read before the start, must not cover the reply.
 */
export const startLanSyncMutationOptions = (queryClient: QueryClient) => ({
  mutationFn: startLanSync,
  onSuccess: (status: LanSyncStatus) => setDataAfterChange(queryClient, lanSyncStatusQueryOptions().queryKey, status),
});

export function useStartLanSync() {
  const queryClient = useQueryClient();
  return useWriteMutation(startLanSyncMutationOptions(queryClient));
}
