import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { apiRequest, jsonBody } from "@/lib/api-client";
import { foodMatrixQueryOptions } from "@/lib/api/get-food-matrix";
import type { FoodTier, PetFoodReviewRow } from "@/lib/types/food";

/** A full overwrite of the pet's review of the food: a field left null clears the stored one. */
export interface FoodReviewInput {
  food_id: string;
  tier: FoodTier;
  palatability_rating: number | null;
  stool_feedback: string | null;
  allergy_flag: boolean;
  notes: string | null;
}

export const upsertFoodReview = (petId: string, input: FoodReviewInput) =>
  apiRequest<PetFoodReviewRow>(`/api/v1/pets/${encodeURIComponent(petId)}/food-reviews`, {
    method: "PUT",
    body: jsonBody(input),
  });

export function useUpsertFoodReview() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: ({ petId, input }: { petId: string; input: FoodReviewInput }) => upsertFoodReview(petId, input),
    onSuccess: () => queryClient.invalidateQueries({ queryKey: foodMatrixQueryOptions().queryKey }),
  });
}
