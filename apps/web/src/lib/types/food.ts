/** A food of the library as the API returns it; percentages are as fed, `proteins` the main ingredients. */
export interface FoodItemDto {
  id: string;
  species: string;
  brand: string;
  product_name: string;
  food_type: string;
  proteins: string[];
  texture: string | null;
  life_stage: string;
  general_notes: string | null;
  barcode: string | null;
  origin: string | null;
  moisture_pct: number | null;
  protein_pct: number | null;
  fat_pct: number | null;
  fiber_pct: number | null;
  ash_pct: number | null;
  carb_pct: number | null;
  kcal_per_100g: number | null;
  calcium_pct: number | null;
  phosphorus_pct: number | null;
  sodium_pct: number | null;
  data_source: string | null;
  data_updated_at: string | null;
  created_at: string;
  updated_at: string;
}

export type FoodTier = "T1" | "T2" | "T3" | "clinical" | "blacklist";

/** One pet's rating of one food; `allergy_flag` is 0 or 1. */
export interface PetFoodReviewRow {
  id: string;
  pet_id: string;
  food_id: string;
  tier: FoodTier;
  palatability_rating: number | null;
  stool_feedback: string | null;
  allergy_flag: number;
  notes: string | null;
  updated_at: string;
}

export interface FoodMatrixResponse {
  foods: FoodItemDto[];
  reviews: PetFoodReviewRow[];
}
