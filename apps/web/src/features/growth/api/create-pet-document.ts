import { useQueryClient } from "@tanstack/react-query";
import { refetchAfterChange, useWriteMutation } from "@/lib/react-query";
import { apiRequest, jsonBody } from "@/lib/api-client";
import { allPetDocumentsKey, type PetDocumentRow } from "./get-pet-documents";

export interface PetDocumentInput {
  pet_id: string;
  doc_type: string;
  title: string;
  file_url: string;
  issued_date: string | null;
  expiry_date: string | null;
}

export const createPetDocument = (input: PetDocumentInput) =>
  apiRequest<PetDocumentRow>("/api/v1/documents", { method: "POST", body: jsonBody(input) });

export function useCreatePetDocument() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: createPetDocument,
    onSuccess: () => refetchAfterChange(queryClient, allPetDocumentsKey()),
  });
}
