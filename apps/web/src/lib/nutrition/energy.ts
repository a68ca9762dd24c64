// Daily energy: the resting requirement (RER = 70 x kg^0.75), a life-stage factor, and grams of food.

import { finiteOrNull, roundWhole } from "./rounding";

export interface EnergyFactor {
  id: string;
  label: string;
  factor: number;
}

export const ENERGY_FACTORS: readonly EnergyFactor[] = [
  { id: "cat_kitten", label: "幼貓（成長期）", factor: 2.5 },
  { id: "cat_neutered", label: "已結紮成貓", factor: 1.2 },
  { id: "cat_intact", label: "未結紮成貓", factor: 1.4 },
  { id: "cat_weight_loss", label: "減重成貓", factor: 0.8 },
  { id: "cat_senior", label: "熟齡貓（7 歲以上）", factor: 1.1 },
  { id: "dog_puppy", label: "幼犬（成長期）", factor: 2 },
  { id: "dog_neutered", label: "已結紮成犬", factor: 1.6 },
  { id: "dog_intact", label: "未結紮成犬", factor: 1.8 },
  { id: "dog_weight_loss", label: "減重成犬", factor: 1 },
  { id: "dog_active", label: "高活動量成犬", factor: 2.5 },
];

export interface EnergyRequirement {
  rerKcal: number;
  derKcal: number;
  dailyFoodGrams: number | null;
}

/** Null unless the weight and the factor are numbers above 0; grams only with a kcal-per-100 g above 0. */
export function calculateEnergyRequirement(
  weightKg: number,
  factor: number,
  kcalPer100g?: number | null,
): EnergyRequirement | null {
  const W = finiteOrNull(weightKg);
  const f = finiteOrNull(factor);
  if (W === null || f === null || W <= 0 || f <= 0) return null;
  const rer = 70 * Math.pow(W, 0.75);
  const der = rer * f;
  const k = finiteOrNull(kcalPer100g);
  return {
    rerKcal: roundWhole(rer),
    derKcal: roundWhole(der),
    dailyFoodGrams: k !== null && k > 0 ? roundWhole((der / k) * 100) : null,
  };
}
