import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { apiRequest } from "@/lib/api-client";
import { petsQueryOptions } from "@/lib/api/get-pets";

export const deletePet = (id: string) => apiRequest<void>(`/api/v1/pets/${encodeURIComponent(id)}`, { method: "DELETE" });

export function useDeletePet() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: deletePet,
    onSuccess: () => queryClient.invalidateQueries({ queryKey: petsQueryOptions().queryKey }),
  });
}
