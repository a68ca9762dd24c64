import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "../api-client";
import type { FoodMatrixResponse } from "../types/food";
import { dietKeys } from "../query-keys";

export type { FoodItemDto, FoodMatrixResponse, FoodTier, PetFoodReviewRow } from "../types/food";

/** The food library with every pet's reviews; read by the diet wiki and the daily intake forms. */
export const getFoodMatrix = () => apiRequest<FoodMatrixResponse>("/api/v1/food-matrix");

export const foodMatrixQueryOptions = () => queryOptions({ queryKey: dietKeys.foodMatrix(), queryFn: getFoodMatrix });

export function useFoodMatrix() {
  return useQuery(foodMatrixQueryOptions());
}
