import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";
import { dietKeys } from "@/lib/query-keys";

export interface WikiNoteDto {
  id: string;
  pet_id: string | null;
  title: string;
  content_markdown: string;
  tags: string[];
  pinned: boolean;
  created_at: string;
  updated_at: string;
}

export const getWikiNotes = () => apiRequest<WikiNoteDto[]>("/api/v1/wiki");

/** Pinned notes first, then the latest updated. */
export const wikiNotesQueryOptions = () => queryOptions({ queryKey: dietKeys.wikiNotes(), queryFn: getWikiNotes });

export function useWikiNotes() {
  return useQuery(wikiNotesQueryOptions());
}
