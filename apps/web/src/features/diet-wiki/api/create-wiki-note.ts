import { useQueryClient } from "@tanstack/react-query";
import { refetchAfterChange, useWriteMutation } from "@/lib/react-query";
import { apiRequest, jsonBody } from "@/lib/api-client";
import { wikiNotesQueryOptions, type WikiNoteDto } from "./get-wiki-notes";

export interface WikiNoteInput {
  pet_id: string | null;
  title: string;
  content_markdown: string;
  tags: string[];
}

export const createWikiNote = (input: WikiNoteInput) =>
  apiRequest<WikiNoteDto>("/api/v1/wiki", { method: "POST", body: jsonBody(input) });

export function useCreateWikiNote() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: createWikiNote,
    onSuccess: () => refetchAfterChange(queryClient, wikiNotesQueryOptions().queryKey),
  });
}
