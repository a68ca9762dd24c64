import { queryOptions } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";
import { lanSyncKeys } from "@/lib/query-keys";

export interface LanSyncStatus {
  active: boolean;
  lan_url: string | null;
  pair_token: string | null;
  /** The idle deadline, RFC 3339 with a +00:00 offset. */
  expires_at: string | null;
  /** lan_url + "/?token=" + pair_token: what the QR code carries. */
  qr_payload: string | null;
}

export const getLanSyncStatus = () => apiRequest<LanSyncStatus>("/api/v1/sync/lan/status");

/** Read once per visit of the settings screen; the live lists read it again while a session runs. */
export const lanSyncStatusQueryOptions = () => queryOptions({ queryKey: lanSyncKeys.status(), queryFn: getLanSyncStatus });
