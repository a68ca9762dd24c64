import { describe, expect, it } from "vitest";
import type { FoodItemDto, PetFoodReviewRow } from "@/lib/types/food";
import { foodAnalysis, foodNamesRefusal, indexReviews, numberOrNull, speciesChip, splitList, visibleFoods } from "./diet-rules";

const food = (id: string, species: string, extra: Partial<FoodItemDto> = {}): FoodItemDto => ({
  id,
  species,
  brand: `Brand ${id}`,
  product_name: `Name ${id}`,
  food_type: "dry",
  proteins: [],
  texture: null,
  life_stage: "all_stages",
  general_notes: null,
  barcode: null,
  origin: null,
  moisture_pct: null,
  protein_pct: null,
  fat_pct: null,
  fiber_pct: null,
  ash_pct: null,
  carb_pct: null,
  kcal_per_100g: null,
  calcium_pct: null,
  phosphorus_pct: null,
  sodium_pct: null,
  data_source: null,
  data_updated_at: null,
  created_at: "",
  updated_at: "",
  ...extra,
});

const review = (petId: string, foodId: string): PetFoodReviewRow => ({
  id: `${petId}-${foodId}`,
  pet_id: petId,
  food_id: foodId,
  tier: "T1",
  palatability_rating: null,
  stool_feedback: null,
  allergy_flag: 0,
  notes: null,
  updated_at: "",
});

describe("splitList", () => {
  it.each<[string, string[]]>([
    ["雞肉,鮭魚、火雞 鴨", ["雞肉", "鮭魚", "火雞", "鴨"]],
    ["a，b", ["a", "b"]],
    [" , 、，\u3000 ", []],
    ["", []],
    ["  single  ", ["single"]],
  ])("%j -> %j", (text, list) => expect(splitList(text)).toEqual(list));
});

describe("foodNamesRefusal", () => {
  it.each<[string, string, string | null]>([
    ["Ziwi", "雞肉主食罐", null],
    [" \u3000", "雞肉主食罐", "請填寫品牌與產品名稱"],
    ["Ziwi", "", "請填寫品牌與產品名稱"],
    ["\t\u00A0\u0085\u2028", "x", "請填寫品牌與產品名稱"],
    // Not white space to the server, so a name of its own.
    ["\uFEFF", "x", null],
    [" Ziwi ", " 罐 ", null],
  ])("%j / %j -> %j", (brand, productName, refusal) => expect(foodNamesRefusal(brand, productName)).toBe(refusal));
});

describe("numberOrNull", () => {
  it.each<[string, number | null]>([
    ["", null],
    ["   ", null],
    ["79.5", 79.5],
    ["0", 0],
    [" 12 ", 12],
    ["abc", null],
    ["Infinity", null],
  ])("%j -> %s", (text, value) => expect(numberOrNull(text)).toBe(value));
});

describe("visibleFoods", () => {
  const foods = [
    food("both", "both"),
    food("all", "all"),
    food("dog", "dog"),
    food("cat", "cat", { barcode: "4712345678901" }),
    food("rabbit", "rabbit"),
    food("rated-dog", "dog"),
  ];
  const reviews = indexReviews([review("P", "rated-dog"), review("Q", "dog")]);
  const ids = (list: FoodItemDto[]) => list.map((f) => f.id);

  it.each<[string, string, { id: string; species: string } | null, string[]]>([
    ["matrix, no search", "", null, ["both", "all", "dog", "cat", "rabbit", "rated-dog"]],
    ["a cat sees both, all, cat and what it rated", "", { id: "P", species: "cat" }, ["both", "all", "cat", "rated-dog"]],
    ["a rabbit sees all and rabbit", "", { id: "R", species: "rabbit" }, ["all", "rabbit"]],
    ["a dog sees both, all and dog foods", "", { id: "D", species: "dog" }, ["both", "all", "dog", "rated-dog"]],
    ["search in any case", "  NAME RAB ", null, ["rabbit"]],
    ["search by barcode", "45678", null, ["cat"]],
    ["search and view together", "brand", { id: "R", species: "rabbit" }, ["all", "rabbit"]],
  ])("%s", (_what, search, pet, expected) => expect(ids(visibleFoods(foods, search, pet, reviews))).toEqual(expected));
});

describe("food rows", () => {
  it.each([
    ["both", "貓狗通用"],
    ["all", "全物種"],
    ["turtle", "烏龜"],
    ["cat", "貓咪"],
    ["unknown", "其他寵物"],
  ])("species %s shows the chip %s", (species, chip) => expect(speciesChip(species)).toBe(chip));

  it("keeps one analysis per food and fallback species", () => {
    const f = food("x", "both", { moisture_pct: 10, protein_pct: 20, fat_pct: 8 });
    const asCat = foodAnalysis(f, "cat");
    expect(foodAnalysis(f, "cat")).toBe(asCat);
    expect(foodAnalysis(f, "dog")).not.toBe(asCat);
    expect(foodAnalysis(f, "dog").effectiveSpecies).toBe("dog");
    expect(foodAnalysis({ ...f }, "cat")).not.toBe(asCat);
  });
});
