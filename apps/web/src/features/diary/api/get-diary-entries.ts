import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";
import type { PhotoDiaryDto } from "@/lib/types/diary";
import { diaryKeys } from "@/lib/query-keys";

/** The pet only when one is chosen, the search only when its trimmed text is not empty. */
export function diaryPath(petId: string, search: string): string {
  const params = new URLSearchParams();
  if (petId) params.set("pet_id", petId);
  const q = search.trim();
  if (q) params.set("q", q);
  const query = params.toString();
  return query ? `/api/v1/diary?${query}` : "/api/v1/diary";
}

export const getDiaryEntries = (petId: string, search: string) => apiRequest<PhotoDiaryDto[]>(diaryPath(petId, search));

/** Keyed by the search as typed: every keystroke is a new query, without a delay. */
export const diaryEntriesQueryOptions = (petId: string, search: string) =>
  queryOptions({ queryKey: diaryKeys.entries(petId, search), queryFn: () => getDiaryEntries(petId, search) });

/** The 200 newest live entries that pass the filters, newest day first. */
export function useDiaryEntries(petId: string, search: string) {
  return useQuery(diaryEntriesQueryOptions(petId, search));
}
