// Food types: their labels, the types offered per species, and the cat-dog food check.

import type { FoodItemDto } from "../types/food";

/** Every food type with its label, in the order of the full list. */
export const FOOD_TYPE_LABELS = [
  ["wet_main", "主食罐"],
  ["dry", "乾糧"],
  ["freeze_dried", "凍乾"],
  ["wet_supplement", "副食罐"],
  ["prescription", "處方糧"],
  ["hay", "牧草（提摩西 / 苜蓿）"],
  ["pellet", "壓縮糧 / 滋養丸 / 龜糧"],
  ["fresh_veggie", "新鮮葉菜 / 蔬果"],
  ["live_feeder", "活體餌料（杜比亞 / 蟋蟀 / 乳鼠）"],
  ["seed_nut", "穀物種子 / 堅果"],
  ["fish_food", "魚飼料 / 蝦糧"],
  ["insect_jelly", "昆蟲果凍 / 菌瓶木屑"],
  ["supplement", "鈣粉 / 維他命 / 營養品"],
  ["other", "其他食品"],
] as const;

export type FoodType = (typeof FOOD_TYPE_LABELS)[number][0];

const LABELS = new Map<string, string>(FOOD_TYPE_LABELS);

/** The types offered per species, in offer order; the first is the food form's preset. */
export const FOOD_TYPES_BY_SPECIES: Readonly<Record<string, readonly FoodType[]>> = {
  cat: ["wet_main", "dry", "freeze_dried", "wet_supplement", "prescription", "supplement", "other"],
  dog: ["dry", "wet_main", "freeze_dried", "wet_supplement", "prescription", "supplement", "other"],
  rabbit: ["hay", "pellet", "fresh_veggie", "supplement", "prescription", "other"],
  hamster: ["seed_nut", "pellet", "freeze_dried", "fresh_veggie", "supplement", "other"],
  bird: ["pellet", "seed_nut", "fresh_veggie", "supplement", "prescription", "other"],
  turtle: ["fresh_veggie", "pellet", "supplement", "prescription", "other"],
  reptile: ["live_feeder", "pellet", "fresh_veggie", "supplement", "other"],
  fish: ["fish_food", "freeze_dried", "supplement", "other"],
  small_mammal: ["pellet", "fresh_veggie", "live_feeder", "supplement", "other"],
  insect: ["insect_jelly", "fresh_veggie", "other"],
  other: ["pellet", "fresh_veggie", "dry", "wet_main", "live_feeder", "seed_nut", "supplement", "other"],
};

export const CAT_DOG_FOOD_TYPES: readonly string[] = ["dry", "wet_main", "wet_supplement", "freeze_dried", "prescription"];

export interface FoodTypeOption {
  value: FoodType;
  label: string;
}

/** The label of a food type, or the type itself when it has none. */
export function foodTypeLabel(foodType: string): string {
  return LABELS.get(foodType) ?? foodType;
}

/** The types to offer for a species; every type for no species, 'both', 'all' or an unknown one. */
export function foodTypeOptions(species?: string | null): FoodTypeOption[] {
  const list =
    species && Object.prototype.hasOwnProperty.call(FOOD_TYPES_BY_SPECIES, species) ? FOOD_TYPES_BY_SPECIES[species] : undefined;
  if (list) return list.map((value) => ({ value, label: foodTypeLabel(value) }));
  return FOOD_TYPE_LABELS.map(([value, label]) => ({ value, label }));
}

/** True for a cat, dog or 'both' food of one of the five cat-dog food types. */
export function isCatDogFood(food: Pick<FoodItemDto, "species" | "food_type">): boolean {
  return (
    (food.species === "cat" || food.species === "dog" || food.species === "both") && CAT_DOG_FOOD_TYPES.includes(food.food_type)
  );
}
