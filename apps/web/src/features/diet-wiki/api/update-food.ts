import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { apiRequest, jsonBody } from "@/lib/api-client";
import { foodMatrixQueryOptions } from "@/lib/api/get-food-matrix";
import type { FoodItemDto } from "@/lib/types/food";
import type { FoodInput } from "./create-food";

export const updateFood = (id: string, input: Partial<FoodInput>) =>
  apiRequest<FoodItemDto>(`/api/v1/foods/${encodeURIComponent(id)}`, { method: "PATCH", body: jsonBody(input) });

export function useUpdateFood() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: ({ id, input }: { id: string; input: Partial<FoodInput> }) => updateFood(id, input),
    onSuccess: () => queryClient.invalidateQueries({ queryKey: foodMatrixQueryOptions().queryKey }),
  });
}
