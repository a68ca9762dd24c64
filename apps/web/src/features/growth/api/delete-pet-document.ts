import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { apiRequest } from "@/lib/api-client";
import { allPetDocumentsKey } from "./get-pet-documents";

export const deletePetDocument = (id: string) =>
  apiRequest<void>(`/api/v1/documents/${encodeURIComponent(id)}`, { method: "DELETE" });

export function useDeletePetDocument() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: deletePetDocument,
    onSuccess: () => queryClient.invalidateQueries({ queryKey: allPetDocumentsKey() }),
  });
}
