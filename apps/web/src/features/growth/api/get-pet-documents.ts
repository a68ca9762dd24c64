import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";
import { growthKeys } from "@/lib/query-keys";

export interface PetDocumentRow {
  id: string;
  pet_id: string | null;
  doc_type: string;
  title: string;
  file_url: string;
  issued_date: string | null;
  expiry_date: string | null;
  notes: string | null;
  created_at: string;
  updated_at: string;
}

export const getPetDocuments = (petId: string) =>
  apiRequest<PetDocumentRow[]>(petId ? `/api/v1/documents?pet_id=${encodeURIComponent(petId)}` : "/api/v1/documents");

/** The pet's documents with the household's, newest first. */
export const petDocumentsQueryOptions = (petId: string) =>
  queryOptions({ queryKey: growthKeys.documents(petId), queryFn: () => getPetDocuments(petId) });

/** Every pet's document list, for the writes that change any of them. */
export const allPetDocumentsKey = () => growthKeys.documentsAll();

export function usePetDocuments(petId: string) {
  return useQuery(petDocumentsQueryOptions(petId));
}
