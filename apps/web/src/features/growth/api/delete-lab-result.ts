import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { apiRequest } from "@/lib/api-client";
import { labResultsQueryOptions } from "@/lib/api/get-lab-results";

export const deleteLabResult = (labId: string) =>
  apiRequest<void>(`/api/v1/lab-results/${encodeURIComponent(labId)}`, { method: "DELETE" });

export function useDeleteLabResult() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: ({ labId }: { labId: string; petId: string }) => deleteLabResult(labId),
    onSuccess: (_data, { petId }) => queryClient.invalidateQueries({ queryKey: labResultsQueryOptions(petId).queryKey }),
  });
}
