import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "../api-client";
import { settingsKeys } from "../query-keys";

/** Setting keys to their stored texts. */
export type SettingsMap = Record<string, string>;

export const getSettings = () => apiRequest<SettingsMap>("/api/v1/settings");

export const settingsQueryOptions = () => queryOptions({ queryKey: settingsKeys.all(), queryFn: getSettings });

export function useSettings() {
  return useQuery(settingsQueryOptions());
}
