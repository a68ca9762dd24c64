import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { apiRequest } from "@/lib/api-client";
import { foodMatrixQueryOptions } from "@/lib/api/get-food-matrix";

export const deleteFood = (id: string) => apiRequest<void>(`/api/v1/foods/${encodeURIComponent(id)}`, { method: "DELETE" });

export function useDeleteFood() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: deleteFood,
    onSuccess: () => queryClient.invalidateQueries({ queryKey: foodMatrixQueryOptions().queryKey }),
  });
}
