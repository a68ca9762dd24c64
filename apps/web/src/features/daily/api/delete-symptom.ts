import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { apiRequest } from "@/lib/api-client";
import { vitalSymptomsQueryOptions } from "@/lib/api/get-vital-symptoms";

export const deleteSymptom = (symptomId: string) =>
  apiRequest<void>(`/api/v1/symptoms/${encodeURIComponent(symptomId)}`, { method: "DELETE" });

export function useDeleteSymptom(petId: string) {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: deleteSymptom,
    onSuccess: () => queryClient.invalidateQueries({ queryKey: vitalSymptomsQueryOptions(petId).queryKey }),
  });
}
