// Rules of the diet wiki screen that draw nothing: list splitting, number fields, the food table's filter,
// the tiers and the species chips. Kept pure so they are tested apart from the screen.

import { analyzeFoodNutrition, type NutritionAnalysis } from "@/lib/nutrition";
import { speciesProfile } from "@/lib/species-profiles";
import type { FoodItemDto, FoodTier, PetFoodReviewRow } from "@/lib/types/food";
import type { FoodReviewInput } from "./api/upsert-food-review";

/** Ingredients and tags: split at commas (half and full width), ideographic commas and white space. */
export function splitList(text: string): string[] {
  return text
    .split(/[,，、\s]+/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");
}

/** A number field's value for the API: null when blank or not a finite number. */
export function numberOrNull(text: string): number | null {
  if (text.trim() === "") return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}

// Unicode White_Space, as the server trims: JavaScript's trim misses U+0085 and takes U+FEFF.
const ONLY_WHITE_SPACE = /^[\t-\r \u0085\u00A0\u1680\u2000-\u200A\u2028\u2029\u202F\u205F\u3000]*$/;

/** The form's refusal of a food whose brand or product name is blank, else null. */
export function foodNamesRefusal(brand: string, productName: string): string | null {
  return ONLY_WHITE_SPACE.test(brand) || ONLY_WHITE_SPACE.test(productName) ? "請填寫品牌與產品名稱" : null;
}

export const TIERS: readonly { id: FoodTier; label: string; badge: string }[] = [
  { id: "T1", label: "T1 主力", badge: "border-emerald-200 bg-emerald-50 text-emerald-700" },
  { id: "T2", label: "T2 備選", badge: "border-teal-200 bg-teal-50 text-teal-700" },
  { id: "T3", label: "T3 偶爾", badge: "border-slate-200 bg-slate-100 text-slate-600" },
  { id: "clinical", label: "處方 / 醫療", badge: "border-indigo-200 bg-indigo-50 text-indigo-700" },
  { id: "blacklist", label: "黑名單 / 雷品", badge: "border-rose-200 bg-rose-50 text-rose-700" },
];

export function tierOf(tier: string) {
  return TIERS.find((t) => t.id === tier) ?? { id: tier as FoodTier, label: tier, badge: TIERS[2]!.badge };
}

/** The species choices of the food form: the eleven species, then cat-and-dog and every species. */
export const FORM_SPECIES_EXTRA: readonly { id: string; label: string }[] = [
  { id: "both", label: "貓狗通用" },
  { id: "all", label: "全物種通用" },
];

/** The short species chip of a food row. */
export function speciesChip(species: string): string {
  if (species === "both") return "貓狗通用";
  if (species === "all") return "全物種";
  const label = speciesProfile(species).label;
  const cut = label.indexOf("（");
  return cut >= 0 ? label.slice(0, cut) : label;
}

export const reviewKey = (petId: string, foodId: string) => `${petId}:${foodId}`;

export function indexReviews(reviews: readonly PetFoodReviewRow[]): Map<string, PetFoodReviewRow> {
  const map = new Map<string, PetFoodReviewRow>();
  for (const review of reviews) map.set(reviewKey(review.pet_id, review.food_id), review);
  return map;
}

/** The pet of the single view: its species and id. */
export interface ViewPet {
  id: string;
  species: string;
}

/** The foods the table lists: by search text, and in the single view by what suits or was rated by the pet. */
export function visibleFoods(
  foods: readonly FoodItemDto[],
  search: string,
  singlePet: ViewPet | null,
  reviews: ReadonlyMap<string, PetFoodReviewRow>,
): FoodItemDto[] {
  const needle = search.trim().toLowerCase();
  return foods.filter((food) => {
    if (
      needle &&
      !food.brand.toLowerCase().includes(needle) &&
      !food.product_name.toLowerCase().includes(needle) &&
      !(food.barcode ?? "").toLowerCase().includes(needle)
    ) {
      return false;
    }
    if (!singlePet) return true;
    const catOrDog = singlePet.species === "cat" || singlePet.species === "dog";
    return (
      reviews.has(reviewKey(singlePet.id, food.id)) ||
      food.species === "all" ||
      (food.species === "both" && catOrDog) ||
      food.species === singlePet.species
    );
  });
}

// One analysis per food object and fallback species: the query keeps unchanged foods as the same
// objects, so typing in the search box never re-runs the analysis of a few hundred rows.
const analyses = new WeakMap<FoodItemDto, Map<string, NutritionAnalysis>>();

export function foodAnalysis(food: FoodItemDto, fallbackSpecies: string | null | undefined): NutritionAnalysis {
  let perSpecies = analyses.get(food);
  if (!perSpecies) {
    perSpecies = new Map();
    analyses.set(food, perSpecies);
  }
  const key = fallbackSpecies ?? "";
  let analysis = perSpecies.get(key);
  if (!analysis) {
    analysis = analyzeFoodNutrition(food, fallbackSpecies);
    perSpecies.set(key, analysis);
  }
  return analysis;
}

/** The rating dialog's fields for a review, or as they start without one. */
export interface RatingFields {
  tier: FoodTier;
  rating: string;
  stool: string;
  allergy: boolean;
  notes: string;
}

export function ratingFields(review: PetFoodReviewRow | undefined): RatingFields {
  return {
    tier: review?.tier ?? "T1",
    rating: String(review?.palatability_rating ?? 5),
    stool: review?.stool_feedback ?? "成型正常",
    allergy: review?.allergy_flag === 1,
    notes: review?.notes ?? "",
  };
}

/** The review a rating dialog's fields save. */
export function ratingInput(foodId: string, fields: RatingFields): FoodReviewInput {
  return {
    food_id: foodId,
    tier: fields.tier,
    palatability_rating: numberOrNull(fields.rating),
    stool_feedback: fields.stool.trim() || null,
    allergy_flag: fields.allergy,
    notes: fields.notes.trim() || null,
  };
}

/** A stored review as the body that would store it again. */
export function storedRating(review: PetFoodReviewRow): FoodReviewInput {
  return {
    food_id: review.food_id,
    tier: review.tier,
    palatability_rating: review.palatability_rating,
    stool_feedback: review.stool_feedback,
    allergy_flag: review.allergy_flag === 1,
    notes: review.notes,
  };
}
