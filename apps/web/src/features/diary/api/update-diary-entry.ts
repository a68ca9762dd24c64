import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { apiRequest, jsonBody } from "@/lib/api-client";
import { refreshAfterDiaryWrite } from "@/lib/api/diary-writes";
import type { DiaryEntryInput, PhotoDiaryDto } from "@/lib/types/diary";

export const updateDiaryEntry = ({ entryId, input }: { entryId: string; input: Partial<DiaryEntryInput> }) =>
  apiRequest<PhotoDiaryDto>(`/api/v1/diary/${encodeURIComponent(entryId)}`, { method: "PATCH", body: jsonBody(input) });

export function useUpdateDiaryEntry() {
  const queryClient = useQueryClient();
  return useWriteMutation({ mutationFn: updateDiaryEntry, onSuccess: () => refreshAfterDiaryWrite(queryClient) });
}
