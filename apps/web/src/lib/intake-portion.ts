// The intake forms of the daily screen and the quick-log sheet fill energy and water from a picked food.
import { estimateFoodPortion } from "./nutrition";
import type { FoodItemDto } from "./types/food";

export function foodItemName(food: Pick<FoodItemDto, "brand" | "product_name">): string {
  return `${food.brand} ${food.product_name}`;
}

/** A number field's value, or null when it is empty or not a number. */
export function numberOrNull(text: string): number | null {
  if (text.trim() === "") return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}

/** Grams as typed when they are a finite number above 0; null otherwise. */
export function positiveGrams(text: string): number | null {
  const grams = numberOrNull(text);
  return grams !== null && grams > 0 ? grams : null;
}

export interface PortionFields {
  grams: string;
  kcal: string;
  ml: string;
}

/**
 * The energy and water fields once a food is picked or its grams change: each value the estimator gives
 * overwrites its field; without a food or grams above 0 nothing changes.
 */
export function withPortion<T extends PortionFields>(fields: T, food: FoodItemDto | undefined): T {
  const grams = positiveGrams(fields.grams);
  if (!food || grams === null) return fields;
  const estimate = estimateFoodPortion(food, grams);
  return {
    ...fields,
    kcal: estimate.caloriesKcal !== null ? String(estimate.caloriesKcal) : fields.kcal,
    ml: estimate.waterMl !== null ? String(estimate.waterMl) : fields.ml,
  };
}
