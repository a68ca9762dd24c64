import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "../api-client";
import { systemKeys } from "../query-keys";

export interface SystemInfo {
  app_name: string;
  version: string;
  api_version: string;
  runtime_mode: "desktop" | "mobile" | string;
  data_dir: string;
}

export const getSystemInfo = () => apiRequest<SystemInfo>("/api/v1/system/info");

export const systemInfoQueryOptions = () => queryOptions({ queryKey: systemKeys.info(), queryFn: getSystemInfo });

export function useSystemInfo() {
  return useQuery(systemInfoQueryOptions());
}
