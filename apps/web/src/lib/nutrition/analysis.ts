// The nutrition analysis of one food: dry-matter values, estimated carbohydrate and energy, minerals
// per 100 kcal, the Ca:P ratio and the traffic-light indicators. Pure: missing facts give nulls.

import type { FoodItemDto } from "../types/food";
import { isCatDogFood } from "./food-types";
import { finiteOrNull, fixedText, round1, round2, roundWhole } from "./rounding";

export type NutritionSpecies = "cat" | "dog";
export type FoodCategory = "prescription" | "supplement" | "main" | "other";
export type IndicatorKey = "protein" | "fat" | "carb" | "phosphorus" | "sodium" | "ca_p";
export type IndicatorLevel = "green" | "yellow" | "red";

export interface NutritionIndicator {
  key: IndicatorKey;
  title: string;
  level: IndicatorLevel;
  badge: string;
  valueText: string;
  description: string;
}

export interface MacroValue {
  asFedPct: number | null;
  dmPct: number | null;
}

export interface NutritionAnalysis {
  isCatDogFood: boolean;
  hasNutritionData: boolean;
  effectiveSpecies: NutritionSpecies;
  foodCategory: FoodCategory;
  moisturePct: number | null;
  dryMatterPct: number | null;
  kcalPer100g: number | null;
  kcalEstimated: boolean;
  macros: {
    protein: MacroValue;
    fat: MacroValue;
    fiber: MacroValue;
    ash: MacroValue;
    carb: MacroValue & { estimated: boolean };
  };
  caPRatio: number | null;
  caPRatioText: string | null;
  phosphorusMgPer100Kcal: number | null;
  sodiumMgPer100Kcal: number | null;
  indicators: NutritionIndicator[];
  prescriptionBanner: string | null;
  supplementNote: string | null;
}

/** The facts the analysis reads; any of them may be missing. */
export type NutritionFacts = Pick<FoodItemDto, "species" | "food_type"> &
  Partial<
    Pick<
      FoodItemDto,
      | "moisture_pct"
      | "protein_pct"
      | "fat_pct"
      | "fiber_pct"
      | "ash_pct"
      | "carb_pct"
      | "kcal_per_100g"
      | "calcium_pct"
      | "phosphorus_pct"
      | "sodium_pct"
    >
  >;

export const PRESCRIPTION_BANNER = "處方飼糧・請依獸醫師指示使用，本系統不以一般主食標準顯示紅黃綠燈，仍保留完整營養數值供檢視。";
export const SUPPLEMENT_NOTE =
  "副食罐／點心不以主食標準評斷蛋白質、脂肪與碳水，僅評估與心腎負擔相關的磷、鈉含量（每 100 大卡）。";

/** One row of a limit table: the first row whose test holds applies. */
interface Band {
  test: (value: number) => boolean;
  level: IndicatorLevel;
  badge: string;
  description: string;
}

const PROTEIN_BANDS: Record<NutritionSpecies, Band[]> = {
  cat: [
    {
      test: (v) => v < 26,
      level: "red",
      badge: "蛋白過低",
      description: "低於 AAFCO 成貓維持期最低標準 26% DM，不建議作為長期單一主食。",
    },
    {
      test: (v) => v < 35,
      level: "yellow",
      badge: "蛋白偏低",
      description: "達最低標準但對純肉食貓咪略低，建議搭配高肉量主食輪替。",
    },
    { test: () => true, level: "green", badge: "蛋白充足", description: "符合成貓高蛋白肉食需求（≥ 35% DM），有助維持肌肉量。" },
  ],
  dog: [
    {
      test: (v) => v < 18,
      level: "red",
      badge: "蛋白過低",
      description: "低於 AAFCO 成犬維持期最低標準 18% DM，建議確認配方適口性與定位。",
    },
    {
      test: (v) => v < 22,
      level: "yellow",
      badge: "蛋白略低",
      description: "達基礎門檻但偏保守，活動量高的狗狗可搭配較高蛋白主食。",
    },
    { test: () => true, level: "green", badge: "蛋白充足", description: "符合成犬日常維持與肌肉修護需求（≥ 22% DM）。" },
  ],
};

const FAT_BANDS: Record<NutritionSpecies, Band[]> = {
  cat: [
    { test: (v) => v < 9, level: "red", badge: "脂肪過低", description: "低於 AAFCO 成貓最低標準 9% DM，可能缺乏必需脂肪酸。" },
    {
      test: (v) => v < 14,
      level: "yellow",
      badge: "脂肪偏低",
      description: "屬低脂路線，適合減重或胰臟敏感貓咪，一般成貓可搭配輪替。",
    },
    {
      test: (v) => v <= 35,
      level: "green",
      badge: "脂肪適中",
      description: "落在成貓健康脂肪區間（14%–35% DM），兼顧熱量密度與適口性。",
    },
    {
      test: () => true,
      level: "yellow",
      badge: "脂肪偏高",
      description: "熱量與油脂較高（> 35% DM），易胖或胰臟敏感貓咪請控制份量。",
    },
  ],
  dog: [
    { test: (v) => v < 5.5, level: "red", badge: "脂肪過低", description: "低於 AAFCO 成犬最低標準 5.5% DM。" },
    { test: (v) => v < 10, level: "yellow", badge: "脂肪偏低", description: "屬低脂配方，適合減重或腸胃敏感犬隻。" },
    { test: (v) => v <= 25, level: "green", badge: "脂肪適中", description: "落在成犬理想脂肪區間（10%–25% DM）。" },
    {
      test: () => true,
      level: "yellow",
      badge: "脂肪偏高",
      description: "屬高脂高能量配方（> 25% DM），室內低活動犬隻請留意體態。",
    },
  ],
};

const CARB_BANDS: Record<NutritionSpecies, Band[]> = {
  cat: [
    { test: (v) => v <= 10, level: "green", badge: "低碳水", description: "碳水 ≤ 10% DM，非常貼合貓咪天然低醣飲食結構。" },
    {
      test: (v) => v <= 20,
      level: "yellow",
      badge: "碳水中等",
      description: "碳水介於 10%–20% DM，日常可食用，減重或控糖貓建議優先低碳款。",
    },
    { test: () => true, level: "red", badge: "碳水偏高", description: "超過 20% DM，長期單一食用容易造成肥胖或血糖波動。" },
  ],
  dog: [
    {
      test: (v) => v <= 30,
      level: "green",
      badge: "碳水適中",
      description: "碳水比例控制良好（≤ 30% DM），兼顧消化與營養密度。",
    },
    {
      test: (v) => v <= 45,
      level: "yellow",
      badge: "碳水偏高",
      description: "常見於一般乾糧（30%–45% DM），可搭配濕食或鮮食平衡。",
    },
    { test: () => true, level: "red", badge: "碳水過高", description: "碳水超過 45% DM，蛋白質與肉含量相對偏低。" },
  ],
};

const PHOSPHORUS_BANDS: Band[] = [
  {
    test: (v) => v < 125,
    level: "yellow",
    badge: "極低磷",
    description: "低於一般成貓維護期下限 125 mg，對腎臟友善，但健康成貓建議輪替。",
  },
  {
    test: (v) => v <= 250,
    level: "green",
    badge: "磷適中 / 低磷",
    description: "落在腎臟友善區間（125–250 mg / 100kcal），熟齡寵物也能安心輪替。",
  },
  {
    test: (v) => v <= 350,
    level: "yellow",
    badge: "磷偏高",
    description: "健康年輕寵物可接受，7 歲以上或腎臟敏感族群建議與低磷款輪替。",
  },
  { test: () => true, level: "red", badge: "磷過高", description: "超過 350 mg / 100kcal，長期單一食用可能增加腎臟負擔。" },
];

const SODIUM_BANDS: Band[] = [
  { test: (v) => v < 50, level: "yellow", badge: "鈉偏低", description: "略低於一般基礎維持需求，可與其他主食輪替。" },
  {
    test: (v) => v <= 250,
    level: "green",
    badge: "低鈉 / 適中",
    description: "溫和低鈉（50–250 mg / 100kcal），不造成心腎額外負擔。",
  },
  { test: (v) => v <= 400, level: "yellow", badge: "鈉偏高", description: "鈉含量稍高，食用時請確保每日飲水充足。" },
  { test: () => true, level: "red", badge: "鈉過高", description: "超過 400 mg / 100kcal，心臟或腎臟敏感寵物不建議長期食用。" },
];

const CA_P_BANDS: Band[] = [
  {
    test: (v) => v >= 1 && v <= 1.6,
    level: "green",
    badge: "鈣磷比適中",
    description: "落在理想區間（1.0:1～1.6:1），有助骨骼與礦物質代謝平衡。",
  },
  {
    test: (v) => (v >= 0.8 && v < 1) || (v > 1.6 && v <= 2),
    level: "yellow",
    badge: "鈣磷比略偏離",
    description: "稍偏離建議區間，建議與其他鈣磷比均衡的主食交替食用。",
  },
  { test: () => true, level: "red", badge: "鈣磷比失衡", description: "偏離標準較多（< 0.8:1 或 > 2.0:1），請勿長期單一餵食。" },
];

const TITLES: Record<IndicatorKey, string> = {
  protein: "蛋白質（乾物質比）",
  fat: "脂肪（乾物質比）",
  carb: "碳水化合物（乾物質比）",
  phosphorus: "磷含量（每 100 大卡）",
  sodium: "鈉含量（每 100 大卡）",
  ca_p: "鈣磷比（Ca : P）",
};

function indicator(key: IndicatorKey, bands: Band[], value: number, valueText: string): NutritionIndicator {
  // The last band of every table always holds, so a band is always found.
  const band = bands.find((b) => b.test(value)) ?? bands[bands.length - 1]!;
  return { key, title: TITLES[key], level: band.level, badge: band.badge, valueText, description: band.description };
}

function categoryOf(foodType: string): FoodCategory {
  if (foodType === "prescription") return "prescription";
  if (foodType === "wet_supplement") return "supplement";
  if (foodType === "wet_main" || foodType === "dry" || foodType === "freeze_dried") return "main";
  return "other";
}

function speciesOf(foodSpecies: string, fallback?: string | null): NutritionSpecies {
  if (foodSpecies === "dog") return "dog";
  if (foodSpecies === "cat") return "cat";
  return fallback === "dog" ? "dog" : "cat";
}

/** The analysis of one food; `fallbackSpecies` is the shown pet's species, used for 'both', 'all' and others. */
export function analyzeFoodNutrition(food: NutritionFacts, fallbackSpecies?: string | null): NutritionAnalysis {
  const effectiveSpecies = speciesOf(food.species, fallbackSpecies);
  const foodCategory = categoryOf(food.food_type);

  const M = finiteOrNull(food.moisture_pct);
  const dryMatterPct = M !== null && M >= 0 && M < 100 ? round1(100 - M) : null;
  const P = finiteOrNull(food.protein_pct);
  const F = finiteOrNull(food.fat_pct);
  const Fi = finiteOrNull(food.fiber_pct);
  const A = finiteOrNull(food.ash_pct);

  let C = finiteOrNull(food.carb_pct);
  let carbEstimated = false;
  if (C === null && M !== null && P !== null && F !== null) {
    C = round1(Math.max(0, 100 - M - P - F - (Fi ?? 0) - (A ?? 0)));
    carbEstimated = true;
  }

  let kcalPer100g: number | null = null;
  let kcalEstimated = false;
  const givenKcal = finiteOrNull(food.kcal_per_100g);
  if (givenKcal !== null && givenKcal > 0) {
    kcalPer100g = round1(givenKcal);
  } else if (P !== null && F !== null) {
    const E = 3.5 * P + 8.5 * F + 3.5 * (C ?? 0);
    if (E > 0) {
      kcalPer100g = round1(E);
      kcalEstimated = true;
    }
  }

  const dm = (value: number | null): number | null =>
    value !== null && dryMatterPct !== null && dryMatterPct > 0 ? round1((value / dryMatterPct) * 100) : null;
  const macros = {
    protein: { asFedPct: P, dmPct: dm(P) },
    fat: { asFedPct: F, dmPct: dm(F) },
    fiber: { asFedPct: Fi, dmPct: dm(Fi) },
    ash: { asFedPct: A, dmPct: dm(A) },
    carb: { asFedPct: C, dmPct: dm(C), estimated: carbEstimated },
  };

  const Ca = finiteOrNull(food.calcium_pct);
  const Ph = finiteOrNull(food.phosphorus_pct);
  const Na = finiteOrNull(food.sodium_pct);
  const caPRatio = Ca !== null && Ph !== null && Ph > 0 ? round2(Ca / Ph) : null;
  const caPRatioText = caPRatio !== null ? `${fixedText(caPRatio, 2)}:1` : null;
  const perKcal = (value: number | null): number | null =>
    value !== null && kcalPer100g !== null && kcalPer100g > 0 ? roundWhole((value * 100000) / kcalPer100g) : null;
  const phosphorusMgPer100Kcal = perKcal(Ph);
  const sodiumMgPer100Kcal = perKcal(Na);

  const hasNutritionData = [M, P, F, Ca, Ph, Na].some((v) => v !== null) || kcalPer100g !== null;

  const indicators: NutritionIndicator[] = [];
  const dmText = (v: number) => `${fixedText(v, 1)}% DM`;
  const mgText = (v: number) => `${v} mg / 100kcal`;
  const pushMinerals = () => {
    if (phosphorusMgPer100Kcal !== null) {
      indicators.push(indicator("phosphorus", PHOSPHORUS_BANDS, phosphorusMgPer100Kcal, mgText(phosphorusMgPer100Kcal)));
    }
    if (sodiumMgPer100Kcal !== null) {
      indicators.push(indicator("sodium", SODIUM_BANDS, sodiumMgPer100Kcal, mgText(sodiumMgPer100Kcal)));
    }
  };
  if (foodCategory === "main") {
    const { protein, fat, carb } = macros;
    if (protein.dmPct !== null)
      indicators.push(indicator("protein", PROTEIN_BANDS[effectiveSpecies], protein.dmPct, dmText(protein.dmPct)));
    if (fat.dmPct !== null) indicators.push(indicator("fat", FAT_BANDS[effectiveSpecies], fat.dmPct, dmText(fat.dmPct)));
    if (carb.dmPct !== null) indicators.push(indicator("carb", CARB_BANDS[effectiveSpecies], carb.dmPct, dmText(carb.dmPct)));
    pushMinerals();
    if (caPRatio !== null && caPRatioText !== null) indicators.push(indicator("ca_p", CA_P_BANDS, caPRatio, caPRatioText));
  } else if (foodCategory === "supplement") {
    pushMinerals();
  }

  return {
    isCatDogFood: isCatDogFood(food),
    hasNutritionData,
    effectiveSpecies,
    foodCategory,
    moisturePct: M,
    dryMatterPct,
    kcalPer100g,
    kcalEstimated,
    macros,
    caPRatio,
    caPRatioText,
    phosphorusMgPer100Kcal,
    sodiumMgPer100Kcal,
    indicators,
    prescriptionBanner: foodCategory === "prescription" ? PRESCRIPTION_BANNER : null,
    supplementNote: foodCategory === "supplement" ? SUPPLEMENT_NOTE : null,
  };
}
