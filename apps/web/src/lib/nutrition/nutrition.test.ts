import { afterEach, describe, expect, it, vi } from "vitest";
import type { FoodItemDto } from "../types/food";
import {
  ENERGY_FACTORS,
  analyzeFoodNutrition,
  buildTransitionPlan,
  calculateEnergyRequirement,
  convertDryMatter,
  estimateFoodPortion,
  fixedText,
  foodTypeLabel,
  foodTypeOptions,
  isCatDogFood,
  round1,
  type NutritionFacts,
} from "./index";

const food = (facts: Partial<FoodItemDto>): NutritionFacts => ({ species: "cat", food_type: "wet_main", ...facts });

/** A dry-matter-free food (moisture 0), so a macro's as-fed value is its % DM. */
const dm = (facts: Partial<FoodItemDto>, fallback?: string) =>
  analyzeFoodNutrition(food({ moisture_pct: 0, ...facts }), fallback);

describe("process time zone", () => {
  it("is the zone the test script asked for", () => {
    // The script runs this suite a second time under TZ=America/Los_Angeles; make sure that took effect.
    if (process.env.TZ === "America/Los_Angeles") expect(new Date(2024, 0, 1).getTimezoneOffset()).toBe(480);
    if (process.env.TZ === "UTC") expect(new Date(2024, 0, 1).getTimezoneOffset()).toBe(0);
  });
});

describe("rounding", () => {
  it.each([
    [0.05, 0.1],
    [0.15, 0.2],
    [95.75, 95.8],
    [-0.25, -0.2],
    [2.449, 2.4],
  ])("round1(%s) = %s, halves up", (value, expected) => expect(round1(value)).toBe(expected));

  it.each([
    [25, 1, "25.0"],
    [1.6, 2, "1.60"],
    [0.5, 2, "0.50"],
    [12.05, 1, "12.1"],
    [-0.3, 1, "-0.3"],
    [7, 0, "7"],
  ])("fixedText(%s, %s) = %s", (value, decimals, text) => expect(fixedText(value, decimals)).toBe(text));
});

describe("food nutrition analysis", () => {
  it("works the cat food example through dry matter, estimates and indicators", () => {
    const a = analyzeFoodNutrition(food({ moisture_pct: 78, protein_pct: 11.5, fat_pct: 5.5, fiber_pct: 0.5, ash_pct: 2.0 }));
    expect(a).toMatchObject({
      isCatDogFood: true,
      hasNutritionData: true,
      effectiveSpecies: "cat",
      foodCategory: "main",
      moisturePct: 78,
      dryMatterPct: 22,
      kcalPer100g: 95.8,
      kcalEstimated: true,
      macros: {
        protein: { asFedPct: 11.5, dmPct: 52.3 },
        fat: { asFedPct: 5.5, dmPct: 25 },
        fiber: { asFedPct: 0.5, dmPct: 2.3 },
        ash: { asFedPct: 2, dmPct: 9.1 },
        carb: { asFedPct: 2.5, dmPct: 11.4, estimated: true },
      },
      caPRatio: null,
      caPRatioText: null,
      phosphorusMgPer100Kcal: null,
      prescriptionBanner: null,
      supplementNote: null,
    });
    expect(a.indicators.map((i) => [i.key, i.level, i.valueText])).toEqual([
      ["protein", "green", "52.3% DM"],
      ["fat", "green", "25.0% DM"],
      ["carb", "yellow", "11.4% DM"],
    ]);
    expect(a.indicators[0]).toMatchObject({ title: "蛋白質（乾物質比）", badge: "蛋白充足" });
  });

  it.each([
    ["moisture 100", 100],
    ["moisture above 100", 120],
    ["moisture below 0", -1],
  ])("%s gives no dry matter and no macro indicators", (_what, moisture) => {
    const a = analyzeFoodNutrition(
      food({ moisture_pct: moisture, protein_pct: 10, fat_pct: 5, phosphorus_pct: 0.2, kcal_per_100g: 100 }),
    );
    expect(a.dryMatterPct).toBeNull();
    expect([a.macros.protein.dmPct, a.macros.fat.dmPct, a.macros.carb.dmPct]).toEqual([null, null, null]);
    expect(a.indicators.map((i) => i.key)).toEqual(["phosphorus"]);
  });

  it("estimates carbohydrate as 0 when moisture, protein and fat pass 100, and keeps a given carb", () => {
    expect(analyzeFoodNutrition(food({ moisture_pct: 60, protein_pct: 30, fat_pct: 20 })).macros.carb).toEqual({
      asFedPct: 0,
      dmPct: 0,
      estimated: true,
    });
    expect(
      analyzeFoodNutrition(food({ moisture_pct: 10, protein_pct: 30, fat_pct: 20, carb_pct: 33 })).macros.carb,
    ).toMatchObject({
      asFedPct: 33,
      estimated: false,
    });
    expect(analyzeFoodNutrition(food({ moisture_pct: 10, protein_pct: 30 })).macros.carb.asFedPct).toBeNull();
  });

  it.each([
    ["given energy is rounded", { kcal_per_100g: 380.25 }, 380.3, false],
    [
      "0 kcal is missing and estimated",
      { kcal_per_100g: 0, protein_pct: 10, fat_pct: 2, moisture_pct: 80 },
      35 + 17 + 3.5 * 8,
      true,
    ],
    ["estimate without moisture counts no carb", { protein_pct: 10, fat_pct: 2 }, 52, true],
    ["no protein, no estimate", { fat_pct: 2 }, null, false],
    ["an estimate of 0 is no energy", { protein_pct: 0, fat_pct: 0, moisture_pct: 100 }, null, false],
  ])("energy: %s", (_what, facts, kcal, estimated) => {
    const a = analyzeFoodNutrition(food(facts));
    expect(a.kcalPer100g).toBe(kcal);
    expect(a.kcalEstimated).toBe(estimated);
  });

  it.each<[string, Partial<FoodItemDto>, boolean]>([
    ["no facts", {}, false],
    ["fibre, ash and carb alone", { fiber_pct: 1, ash_pct: 2, carb_pct: 3 }, false],
    ["sodium alone", { sodium_pct: 0.1 }, true],
    ["given energy alone", { kcal_per_100g: 90 }, true],
  ])("hasNutritionData: %s", (_what, facts, expected) =>
    expect(analyzeFoodNutrition(food(facts)).hasNutritionData).toBe(expected),
  );

  it.each<[string, string, string | undefined, string]>([
    ["dog", "dry", undefined, "dog"],
    ["cat", "dry", "dog", "cat"],
    ["both", "dry", undefined, "cat"],
    ["both", "dry", "dog", "dog"],
    ["all", "dry", "dog", "dog"],
    ["all", "dry", "rabbit", "cat"],
    ["rabbit", "hay", "dog", "dog"],
  ])("species %s (%s) with fallback %s is judged as %s", (species, food_type, fallback, expected) => {
    expect(analyzeFoodNutrition({ species, food_type }, fallback).effectiveSpecies).toBe(expected);
  });

  // Boundaries of every limit table: [species, key, value, level, badge]. Moisture 0 makes the value the % DM.
  it.each<[string, "protein_pct" | "fat_pct" | "carb_pct", number, string, string]>([
    ["cat", "protein_pct", 25.9, "red", "蛋白過低"],
    ["cat", "protein_pct", 26, "yellow", "蛋白偏低"],
    ["cat", "protein_pct", 34.9, "yellow", "蛋白偏低"],
    ["cat", "protein_pct", 35, "green", "蛋白充足"],
    ["dog", "protein_pct", 17.9, "red", "蛋白過低"],
    ["dog", "protein_pct", 18, "yellow", "蛋白略低"],
    ["dog", "protein_pct", 22, "green", "蛋白充足"],
    ["cat", "fat_pct", 8.9, "red", "脂肪過低"],
    ["cat", "fat_pct", 9, "yellow", "脂肪偏低"],
    ["cat", "fat_pct", 14, "green", "脂肪適中"],
    ["cat", "fat_pct", 35, "green", "脂肪適中"],
    ["cat", "fat_pct", 35.1, "yellow", "脂肪偏高"],
    ["dog", "fat_pct", 5.4, "red", "脂肪過低"],
    ["dog", "fat_pct", 5.5, "yellow", "脂肪偏低"],
    ["dog", "fat_pct", 10, "green", "脂肪適中"],
    ["dog", "fat_pct", 25, "green", "脂肪適中"],
    ["dog", "fat_pct", 25.1, "yellow", "脂肪偏高"],
    ["cat", "carb_pct", 10, "green", "低碳水"],
    ["cat", "carb_pct", 10.1, "yellow", "碳水中等"],
    ["cat", "carb_pct", 20, "yellow", "碳水中等"],
    ["cat", "carb_pct", 20.1, "red", "碳水偏高"],
    ["dog", "carb_pct", 30, "green", "碳水適中"],
    ["dog", "carb_pct", 30.1, "yellow", "碳水偏高"],
    ["dog", "carb_pct", 45, "yellow", "碳水偏高"],
    ["dog", "carb_pct", 45.1, "red", "碳水過高"],
  ])("%s %s %s %% DM is %s", (species, key, value, level, badge) => {
    const a = dm({ species, [key]: value });
    expect(a.indicators).toHaveLength(1);
    expect(a.indicators[0]).toMatchObject({ level, badge, valueText: `${fixedText(value, 1)}% DM` });
  });

  // kcal 100 per 100 g: phosphorus_pct x 1000 is the mg per 100 kcal.
  it.each<["phosphorus_pct" | "sodium_pct", number, number, string, string]>([
    ["phosphorus_pct", 0.124, 124, "yellow", "極低磷"],
    ["phosphorus_pct", 0.125, 125, "green", "磷適中 / 低磷"],
    ["phosphorus_pct", 0.25, 250, "green", "磷適中 / 低磷"],
    ["phosphorus_pct", 0.251, 251, "yellow", "磷偏高"],
    ["phosphorus_pct", 0.35, 350, "yellow", "磷偏高"],
    ["phosphorus_pct", 0.351, 351, "red", "磷過高"],
    ["sodium_pct", 0.049, 49, "yellow", "鈉偏低"],
    ["sodium_pct", 0.05, 50, "green", "低鈉 / 適中"],
    ["sodium_pct", 0.25, 250, "green", "低鈉 / 適中"],
    ["sodium_pct", 0.4, 400, "yellow", "鈉偏高"],
    ["sodium_pct", 0.401, 401, "red", "鈉過高"],
  ])("%s %s is %s mg / 100 kcal, %s", (key, value, mg, level, badge) => {
    const a = analyzeFoodNutrition(food({ kcal_per_100g: 100, [key]: value }));
    expect(a.indicators).toHaveLength(1);
    expect(a.indicators[0]).toMatchObject({ level, badge, valueText: `${mg} mg / 100kcal` });
  });

  it("measures minerals against an estimated energy too", () => {
    // Estimated K = 3.5 x 20 + 8.5 x 10 = 155 (no moisture, so no carb).
    expect(analyzeFoodNutrition(food({ protein_pct: 20, fat_pct: 10, phosphorus_pct: 0.3 })).phosphorusMgPer100Kcal).toBe(194);
  });

  it.each<[number, string, string]>([
    [0.79, "red", "0.79:1"],
    [0.8, "yellow", "0.80:1"],
    [0.99, "yellow", "0.99:1"],
    [1, "green", "1.00:1"],
    [1.6, "green", "1.60:1"],
    [1.61, "yellow", "1.61:1"],
    [2, "yellow", "2.00:1"],
    [2.01, "red", "2.01:1"],
  ])("Ca:P %s is %s", (ratio, level, text) => {
    const a = analyzeFoodNutrition(food({ calcium_pct: ratio, phosphorus_pct: 1 }));
    expect(a.caPRatio).toBe(ratio);
    expect(a.indicators).toEqual([expect.objectContaining({ key: "ca_p", level, valueText: text })]);
  });

  it("rounds the ratio before judging it", () => {
    // 1.604 rounds to 1.6 (green); 0.321 / 0.2 = 1.605 rounds up to 1.61.
    expect(analyzeFoodNutrition(food({ calcium_pct: 1.604, phosphorus_pct: 1 })).indicators[0]?.level).toBe("green");
    expect(analyzeFoodNutrition(food({ calcium_pct: 0.321, phosphorus_pct: 0.2 })).caPRatio).toBe(1.61);
    expect(analyzeFoodNutrition(food({ calcium_pct: 1, phosphorus_pct: 0 })).caPRatio).toBeNull();
  });

  it.each<[string, string, string, string[], boolean, boolean]>([
    ["prescription", "cat", "prescription", [], true, false],
    ["wet_supplement", "cat", "supplement", ["phosphorus", "sodium"], false, true],
    ["dry", "dog", "main", ["protein", "fat", "carb", "phosphorus", "sodium", "ca_p"], false, false],
    ["hay", "rabbit", "other", [], false, false],
    ["prescription", "rabbit", "prescription", [], true, false],
  ])("food type %s (%s) is category %s", (food_type, species, category, keys, banner, note) => {
    const a = analyzeFoodNutrition({
      species,
      food_type,
      moisture_pct: 10,
      protein_pct: 30,
      fat_pct: 15,
      calcium_pct: 1.2,
      phosphorus_pct: 1,
      sodium_pct: 0.3,
      kcal_per_100g: 380,
    });
    expect(a.foodCategory).toBe(category);
    expect(a.indicators.map((i) => i.key)).toEqual(keys);
    expect(a.prescriptionBanner !== null).toBe(banner);
    expect(a.supplementNote !== null).toBe(note);
  });

  it("writes the fixed banner and note", () => {
    expect(analyzeFoodNutrition({ species: "cat", food_type: "prescription" }).prescriptionBanner).toBe(
      "處方飼糧・請依獸醫師指示使用，本系統不以一般主食標準顯示紅黃綠燈，仍保留完整營養數值供檢視。",
    );
    expect(analyzeFoodNutrition({ species: "cat", food_type: "wet_supplement" }).supplementNote).toBe(
      "副食罐／點心不以主食標準評斷蛋白質、脂肪與碳水，僅評估與心腎負擔相關的磷、鈉含量（每 100 大卡）。",
    );
  });
});

describe("cat-dog food check and food types", () => {
  it.each<[string, string, boolean]>([
    ["cat", "dry", true],
    ["both", "prescription", true],
    ["dog", "wet_supplement", true],
    ["all", "dry", false],
    ["cat", "supplement", false],
    ["rabbit", "pellet", false],
  ])("%s %s -> %s", (species, food_type, expected) => expect(isCatDogFood({ species, food_type })).toBe(expected));

  it.each<[string | null | undefined, number, string]>([
    ["both", 14, "wet_main"],
    ["all", 14, "wet_main"],
    [undefined, 14, "wet_main"],
    ["constructor", 14, "wet_main"],
    ["insect", 3, "insect_jelly"],
    ["dog", 7, "dry"],
    ["rabbit", 6, "hay"],
    ["other", 8, "pellet"],
  ])("options for %s: %s types from %s", (species, count, first) => {
    const options = foodTypeOptions(species);
    expect(options).toHaveLength(count);
    expect(options[0]?.value).toBe(first);
  });

  it("labels a type, or gives the text back", () => {
    expect(foodTypeOptions("insect")).toEqual([
      { value: "insect_jelly", label: "昆蟲果凍 / 菌瓶木屑" },
      { value: "fresh_veggie", label: "新鮮葉菜 / 蔬果" },
      { value: "other", label: "其他食品" },
    ]);
    expect(foodTypeLabel("hay")).toBe("牧草（提摩西 / 苜蓿）");
    expect(foodTypeLabel("kibble")).toBe("kibble");
  });
});

describe("food portion estimator", () => {
  const wet = food({ moisture_pct: 78, protein_pct: 11.5, fat_pct: 5.5, fiber_pct: 0.5, ash_pct: 2 });
  it.each<[string, NutritionFacts, number, number | null, boolean, number | null]>([
    ["85 g of the example cat food", wet, 85, 81, true, 66],
    ["0 g", wet, 0, null, false, null],
    ["negative grams", wet, -5, null, false, null],
    ["NaN grams", wet, Number.NaN, null, false, null],
    ["a dry food gives no water", food({ moisture_pct: 45, kcal_per_100g: 200 }), 50, 100, false, null],
    ["moisture exactly 50", food({ moisture_pct: 50, kcal_per_100g: 100 }), 3, 3, false, 2],
    [
      "a hay still gives energy and water",
      { species: "rabbit", food_type: "hay", moisture_pct: 60, kcal_per_100g: 250 },
      10,
      25,
      false,
      6,
    ],
    ["no energy facts", food({ moisture_pct: 80 }), 100, null, false, 80],
  ])("%s", (_what, f, grams, kcal, estimated, water) => {
    expect(estimateFoodPortion(f, grams)).toEqual({ caloriesKcal: kcal, caloriesEstimated: estimated, waterMl: water });
  });
});

describe("dry-matter converter", () => {
  it("converts the label values and estimates carbohydrate", () => {
    expect(
      convertDryMatter({
        moisturePct: 78,
        proteinPct: 11.5,
        fatPct: 5.5,
        fiberPct: 0.5,
        ashPct: 2,
        calciumPct: 0.3,
        phosphorusPct: 0.25,
      }),
    ).toEqual({
      dryMatterPct: 22,
      proteinDmb: 52.3,
      fatDmb: 25,
      fiberDmb: 2.3,
      ashDmb: 9.1,
      carbDmb: 11.4,
      phosphorusDmb: 1.1,
      caPRatio: 1.2,
    });
  });

  it.each<[string, number | null | undefined]>([
    ["moisture 100", 100],
    ["moisture below 0", -0.1],
    ["no moisture", undefined],
    ["moisture NaN", Number.NaN],
    ["moisture infinite", Number.POSITIVE_INFINITY],
  ])("%s gives null", (_what, moisture) =>
    expect(convertDryMatter({ moisturePct: moisture, proteinPct: 10, fatPct: 5 })).toBeNull(),
  );

  it("accepts moisture 0 and just under 100", () => {
    expect(convertDryMatter({ moisturePct: 0, proteinPct: 30 })).toMatchObject({
      dryMatterPct: 100,
      proteinDmb: 30,
      carbDmb: null,
    });
    expect(convertDryMatter({ moisturePct: 99.96 })?.dryMatterPct).toBe(0);
  });

  it("uses the unrounded dry matter and skips negative values", () => {
    // D = 100 - 66.66 = 33.34 (shown as 33.3).
    const r = convertDryMatter({ moisturePct: 66.66, proteinPct: 3.4, fatPct: -1, fiberPct: Number.NaN });
    expect(r?.dryMatterPct).toBe(33.3);
    expect(r?.proteinDmb).toBe(10.2);
    expect(r?.fatDmb).toBeNull();
    expect(r?.fiberDmb).toBeNull();
    // carb as fed = 100 - 66.66 - 3.4 + 1 = 30.94 -> 30.94 / 33.34 x 100 = 92.80 (with D 33.3: 92.91 -> 92.9).
    expect(r?.carbDmb).toBe(92.8);
    expect(convertDryMatter({ moisturePct: 10, proteinPct: 50, fatPct: 50 })?.carbDmb).toBe(0);
    expect(convertDryMatter({ moisturePct: 10, calciumPct: 1 })?.caPRatio).toBeNull();
  });
});

describe("transition plan", () => {
  afterEach(() => vi.useRealTimers());

  it("splits 60 g over eight days", () => {
    const plan = buildTransitionPlan(60, "2025-03-10");
    expect(plan.map((d) => [d.day, d.date, d.newPct, d.oldPct, d.newGrams, d.oldGrams])).toEqual([
      [1, "2025-03-10", 15, 85, 9, 51],
      [2, "2025-03-11", 25, 75, 15, 45],
      [3, "2025-03-12", 40, 60, 24, 36],
      [4, "2025-03-13", 50, 50, 30, 30],
      [5, "2025-03-14", 65, 35, 39, 21],
      [6, "2025-03-15", 75, 25, 45, 15],
      [7, "2025-03-16", 90, 10, 54, 6],
      [8, "2025-03-17", 100, 0, 60, 0],
    ]);
  });

  it.each<[string, number, number[], number[]]>([
    ["halves of grams go up", 10, [2, 3, 4, 5, 7, 8, 9, 10], [8, 7, 6, 5, 3, 2, 1, 0]],
    ["a fraction of a gram total", 33.5, [5, 8, 13, 17, 22, 25, 30, 34], [29, 26, 21, 17, 12, 9, 4, 0]],
    ["0 grams", 0, [0, 0, 0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0, 0, 0]],
    ["negative grams count as 0", -20, [0, 0, 0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0, 0, 0]],
    ["NaN counts as 0", Number.NaN, [0, 0, 0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0, 0, 0]],
  ])("%s", (_what, grams, newGrams, oldGrams) => {
    const plan = buildTransitionPlan(grams, "2025-01-01");
    expect(plan.map((d) => d.newGrams)).toEqual(newGrams);
    expect(plan.map((d) => d.oldGrams)).toEqual(oldGrams);
  });

  // Spans over the daylight-saving changes of several zones, a leap day and a year end: one day per row,
  // whatever TZ the suite runs under.
  it.each([
    ["2024-11-02", "2024-11-09"],
    ["2024-03-09", "2024-03-16"],
    ["2024-10-26", "2024-11-02"],
    ["2024-03-30", "2024-04-06"],
    ["2024-02-26", "2024-03-04"],
    ["2024-12-28", "2025-01-04"],
  ])("from %s runs day by day to %s", (start, last) => {
    const dates = buildTransitionPlan(60, start).map((d) => d.date);
    expect(dates[0]).toBe(start);
    expect(dates[7]).toBe(last);
    expect(new Set(dates).size).toBe(8);
    for (let i = 1; i < 8; i++) expect(Date.parse(dates[i]!) - Date.parse(dates[i - 1]!)).toBe(86_400_000);
  });

  it.each(["", "2024-02-30", "2024/03/01", "not a date"])("an unreadable start %j starts today", (start) => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2024-06-15T12:00:00Z")); // the same calendar day from UTC-10 to UTC+11
    const plan = buildTransitionPlan(60, start);
    expect(plan[0]?.date).toBe("2024-06-15");
    expect(plan[7]?.date).toBe("2024-06-22");
  });
});

describe("energy requirement", () => {
  it("has the ten factors in order", () => {
    expect(ENERGY_FACTORS.map((f) => `${f.id}:${f.factor}`)).toEqual([
      "cat_kitten:2.5",
      "cat_neutered:1.2",
      "cat_intact:1.4",
      "cat_weight_loss:0.8",
      "cat_senior:1.1",
      "dog_puppy:2",
      "dog_neutered:1.6",
      "dog_intact:1.8",
      "dog_weight_loss:1",
      "dog_active:2.5",
    ]);
    expect(ENERGY_FACTORS[4]?.label).toBe("熟齡貓（7 歲以上）");
  });

  it.each<
    [
      string,
      number,
      number,
      number | null | undefined,
      { rerKcal: number; derKcal: number; dailyFoodGrams: number | null } | null,
    ]
  >([
    ["4.2 kg, 1.2, 380 kcal", 4.2, 1.2, 380, { rerKcal: 205, derKcal: 246, dailyFoodGrams: 65 }],
    ["no energy value", 4.2, 1.2, undefined, { rerKcal: 205, derKcal: 246, dailyFoodGrams: null }],
    ["energy 0", 4.2, 1.2, 0, { rerKcal: 205, derKcal: 246, dailyFoodGrams: null }],
    // RER of 1 kg is exactly 70: DER from the unrounded RER.
    ["1 kg, 2.5", 1, 2.5, 350, { rerKcal: 70, derKcal: 175, dailyFoodGrams: 50 }],
    ["weight 0", 0, 1.2, 380, null],
    ["negative weight", -3, 1.2, 380, null],
    ["factor 0", 4, 0, 380, null],
    ["weight NaN", Number.NaN, 1.2, 380, null],
  ])("%s", (_what, kg, factor, kcal, expected) => expect(calculateEnergyRequirement(kg, factor, kcal)).toEqual(expected));

  it("takes DER from the unrounded RER", () => {
    // 3 kg: RER = 159.67..., DER x 2.5 = 399.19 -> 399 (from a rounded 160 it would be 400).
    expect(calculateEnergyRequirement(3, 2.5)).toEqual({ rerKcal: 160, derKcal: 399, dailyFoodGrams: null });
  });
});
