import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "../api-client";
import { systemKeys } from "../query-keys";

export interface UpdateCheck {
  current_version: string;
  latest_version: string | null;
  has_update: boolean;
  download_url: string;
  release_notes: string | null;
  published_at: string | null;
  checked: boolean;
}

export const checkAppUpdate = () => apiRequest<UpdateCheck>("/api/v1/system/update-check");

export const updateCheckQueryOptions = (enabled = true) =>
  queryOptions({
    queryKey: systemKeys.updateCheck(),
    queryFn: checkAppUpdate,
    enabled,
    staleTime: 3_600_000,
    retry: false,
    // Each check asks the internet: a failed one waits for the next opening, not for the failed-read retry.
    refetchInterval: false,
  });

export function useUpdateCheck(enabled = true) {
  return useQuery(updateCheckQueryOptions(enabled));
}
