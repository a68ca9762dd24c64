// Energy and water of one portion of a library food, for the intake forms.

import { analyzeFoodNutrition, type NutritionFacts } from "./analysis";
import { roundWhole } from "./rounding";

export interface FoodPortionEstimate {
  caloriesKcal: number | null;
  caloriesEstimated: boolean;
  waterMl: number | null;
}

/** Whole kcal and whole ml of `grams` of the food; water only for moist foods (moisture 50 % or more). */
export function estimateFoodPortion(food: NutritionFacts, grams: number): FoodPortionEstimate {
  if (!Number.isFinite(grams) || grams <= 0) return { caloriesKcal: null, caloriesEstimated: false, waterMl: null };
  const analysis = analyzeFoodNutrition(food);
  const K = analysis.kcalPer100g;
  const M = analysis.moisturePct;
  return {
    caloriesKcal: K !== null ? roundWhole((grams * K) / 100) : null,
    caloriesEstimated: analysis.kcalEstimated,
    waterMl: M !== null && M >= 50 ? roundWhole((grams * M) / 100) : null,
  };
}
