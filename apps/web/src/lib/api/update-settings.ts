import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { apiRequest, jsonBody } from "../api-client";
import { settingsQueryOptions, type SettingsMap } from "./get-settings";

export const updateSettings = (settings: SettingsMap) =>
  apiRequest<unknown>("/api/v1/settings", { method: "PATCH", body: jsonBody({ settings }) });

export function useUpdateSettings() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: updateSettings,
    onSuccess: () => queryClient.invalidateQueries({ queryKey: settingsQueryOptions().queryKey }),
  });
}
