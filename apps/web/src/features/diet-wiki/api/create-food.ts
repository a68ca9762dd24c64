import { useQueryClient } from "@tanstack/react-query";
import { refetchAfterChange, useWriteMutation } from "@/lib/react-query";
import { apiRequest, jsonBody } from "@/lib/api-client";
import { foodMatrixQueryOptions } from "@/lib/api/get-food-matrix";
import type { FoodItemDto } from "@/lib/types/food";

/** The food form's body: a food's fields but its id, life stage and times; the server trims the names. */
export type FoodInput = Omit<FoodItemDto, "id" | "life_stage" | "created_at" | "updated_at">;

export const createFood = (input: FoodInput) =>
  apiRequest<FoodItemDto>("/api/v1/foods", { method: "POST", body: jsonBody(input) });

export function useCreateFood() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: createFood,
    onSuccess: () => refetchAfterChange(queryClient, foodMatrixQueryOptions().queryKey),
  });
}
