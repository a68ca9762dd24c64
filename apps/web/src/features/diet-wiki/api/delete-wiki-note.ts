import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { apiRequest } from "@/lib/api-client";
import { wikiNotesQueryOptions } from "./get-wiki-notes";

export const deleteWikiNote = (id: string) => apiRequest<void>(`/api/v1/wiki/${encodeURIComponent(id)}`, { method: "DELETE" });

export function useDeleteWikiNote() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: deleteWikiNote,
    onSuccess: () => queryClient.invalidateQueries({ queryKey: wikiNotesQueryOptions().queryKey }),
  });
}
