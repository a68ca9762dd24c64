import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { apiRequest, jsonBody } from "../api-client";
import type { DiaryEntryInput, PhotoDiaryDto } from "../types/diary";
import { refreshAfterDiaryWrite } from "./diary-writes";

// Shared by the diary screen and the quick-log sheet's photo mode.
export const createDiaryEntry = (input: DiaryEntryInput) =>
  apiRequest<PhotoDiaryDto>("/api/v1/diary", { method: "POST", body: jsonBody(input) });

export function useCreateDiaryEntry() {
  const queryClient = useQueryClient();
  return useWriteMutation({ mutationFn: createDiaryEntry, onSuccess: () => refreshAfterDiaryWrite(queryClient) });
}
