import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { apiRequest, jsonBody } from "@/lib/api-client";
import type { WikiNoteInput } from "./create-wiki-note";
import { wikiNotesQueryOptions, type WikiNoteDto } from "./get-wiki-notes";

/** Those of the form's four keys that changed (a null pet makes a household note), or `pinned` alone. */
export type WikiNotePatch = Partial<WikiNoteInput> | { pinned: boolean };

export const updateWikiNote = (id: string, patch: WikiNotePatch) =>
  apiRequest<WikiNoteDto>(`/api/v1/wiki/${encodeURIComponent(id)}`, { method: "PATCH", body: jsonBody(patch) });

export function useUpdateWikiNote() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: ({ id, patch }: { id: string; patch: WikiNotePatch }) => updateWikiNote(id, patch),
    onSuccess: () => queryClient.invalidateQueries({ queryKey: wikiNotesQueryOptions().queryKey }),
  });
}
