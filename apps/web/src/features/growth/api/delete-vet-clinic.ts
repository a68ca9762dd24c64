import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { apiRequest } from "@/lib/api-client";
import { vetClinicsQueryOptions } from "./get-vet-clinics";

export const deleteVetClinic = (id: string) =>
  apiRequest<void>(`/api/v1/vet-clinics/${encodeURIComponent(id)}`, { method: "DELETE" });

export function useDeleteVetClinic() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: deleteVetClinic,
    onSuccess: () => queryClient.invalidateQueries({ queryKey: vetClinicsQueryOptions().queryKey }),
  });
}
