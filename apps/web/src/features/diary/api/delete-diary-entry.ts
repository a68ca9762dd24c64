import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { apiRequest } from "@/lib/api-client";
import { refreshAfterDiaryWrite } from "@/lib/api/diary-writes";

export const deleteDiaryEntry = (entryId: string) =>
  apiRequest<void>(`/api/v1/diary/${encodeURIComponent(entryId)}`, { method: "DELETE" });

export function useDeleteDiaryEntry() {
  const queryClient = useQueryClient();
  return useWriteMutation({ mutationFn: deleteDiaryEntry, onSuccess: () => refreshAfterDiaryWrite(queryClient) });
}
