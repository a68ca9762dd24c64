import { useMutation, useQueryClient } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";
import { allPetDocumentsKey } from "./get-pet-documents";

export const deletePetDocument = (id: string) =>
  apiRequest<void>(`/api/v1/documents/${encodeURIComponent(id)}`, { method: "DELETE" });

export function useDeletePetDocument() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: deletePetDocument,
    onSuccess: () => queryClient.invalidateQueries({ queryKey: allPetDocumentsKey() }),
  });
}
