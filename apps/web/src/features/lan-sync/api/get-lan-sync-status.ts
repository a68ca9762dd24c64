import { useQuery } from "@tanstack/react-query";
import { lanSyncStatusQueryOptions } from "@/lib/api/get-lan-sync-status";

export { getLanSyncStatus, lanSyncStatusQueryOptions, type LanSyncStatus } from "@/lib/api/get-lan-sync-status";

export function useLanSyncStatus(options: { enabled?: boolean } = {}) {
  return useQuery({ ...lanSyncStatusQueryOptions(), enabled: options.enabled ?? true });
}
