import { describe, expect, it } from "vitest";
import { speciesProfile } from "@/lib/species-profiles";
import { withPortion } from "@/lib/intake-portion";
import type { FoodItemDto } from "@/lib/types/food";
import {
  estimateNote,
  foodOptionLabel,
  initialIntakeForm,
  initialSymptomForm,
  intakeDetail,
  intakeFormAfterSave,
  intakeRequest,
  linkOptionLabel,
  quickWaterRequest,
  ringPercent,
  sinceLastIntakeText,
  symptomFormAfterSave,
  symptomRequest,
  withPreset,
} from "./daily-rules";

const food = (over: Partial<FoodItemDto>): FoodItemDto => ({
  id: "F1",
  species: "cat",
  brand: "苔原",
  product_name: "雞肉主食罐",
  food_type: "wet_main",
  proteins: [],
  texture: null,
  life_stage: "all",
  general_notes: null,
  barcode: null,
  origin: null,
  moisture_pct: 78,
  protein_pct: 12,
  fat_pct: 5,
  fiber_pct: 0.5,
  ash_pct: 2,
  carb_pct: null,
  kcal_per_100g: 95,
  calcium_pct: null,
  phosphorus_pct: null,
  sodium_pct: null,
  data_source: null,
  data_updated_at: null,
  created_at: "",
  updated_at: "",
  ...over,
});

describe("summary", () => {
  it.each([
    [135, 100, 135],
    [50, 0, 0],
    [0, 0, 0],
    [1, 3, 33],
    [1, 200, 1],
  ])("%d of %d is %d%%", (total, target, percent) => {
    expect(ringPercent(total, target)).toBe(percent);
  });

  it.each([
    [0, "今日已餵食"],
    [3, "已過 3 天"],
    [null, "尚無紀錄"],
    [undefined, "尚無紀錄"],
  ])("days since the last intake %j", (days, text) => {
    expect(sinceLastIntakeText(days)).toBe(text);
  });
});

describe("intake form", () => {
  it("labels a food with its energy only when it has one", () => {
    expect(foodOptionLabel(food({}))).toBe("苔原 — 雞肉主食罐 (95 kcal/100g)");
    expect(foodOptionLabel(food({ kcal_per_100g: 0 }))).toBe("苔原 — 雞肉主食罐");
    expect(foodOptionLabel(food({ kcal_per_100g: null }))).toBe("苔原 — 雞肉主食罐");
  });

  it("fills energy and water from the picked food's label once grams are given", () => {
    const fields = { grams: "", kcal: "", ml: "" };
    expect(withPortion(fields, food({}))).toEqual(fields);
    expect(withPortion({ ...fields, grams: "80" }, food({}))).toEqual({ grams: "80", kcal: "76", ml: "62" });
    // A dry food gives no water: the field keeps what it held.
    expect(withPortion({ grams: "40", kcal: "", ml: "5" }, food({ moisture_pct: 10, kcal_per_100g: 380 }))).toEqual({
      grams: "40",
      kcal: "152",
      ml: "5",
    });
    expect(withPortion({ ...fields, grams: "-1" }, food({}))).toEqual({ ...fields, grams: "-1" });
    expect(withPortion({ ...fields, grams: "80" }, undefined)).toEqual({ ...fields, grams: "80" });
  });

  it("notes what the label gave, and marks an estimated energy", () => {
    expect(estimateNote(food({}), "80")).toBe("已依食品標示自動換算：熱量約 76 kcal、濕食含水約 62 ml（可直接手動微調）");
    expect(estimateNote(food({ kcal_per_100g: null, carb_pct: 0, moisture_pct: 10 }), "100")).toBe(
      "已依食品標示自動換算：熱量約 85 kcal（推估值）（可直接手動微調）",
    );
    expect(estimateNote(food({}), "")).toBeNull();
    expect(estimateNote(undefined, "80")).toBeNull();
  });

  it("sends the viewed date, trims texts and sends empty numbers as null", () => {
    const form = { ...initialIntakeForm("08:15"), foodId: "F1", itemName: "  雞肉罐 ", grams: "80", kcal: "76", notes: " " };
    expect(intakeRequest(form, "2026-12-14")).toEqual({
      recorded_date: "2026-12-14",
      recorded_time: "08:15",
      intake_type: "food",
      food_id: "F1",
      item_name: "雞肉罐",
      amount_grams: 80,
      water_ml: null,
      calories_kcal: 76,
      notes: null,
    });
    expect(intakeRequest({ ...form, itemName: "   " }, "2026-12-14")).toBeNull();
    expect(intakeRequest({ ...form, time: "" }, "")).toMatchObject({ recorded_date: "", recorded_time: null });
  });

  it("keeps the type and the time after a save", () => {
    const form = { ...initialIntakeForm("08:15"), intakeType: "water", foodId: "F1", itemName: "水", ml: "50" };
    expect(intakeFormAfterSave(form)).toEqual({ ...initialIntakeForm("08:15"), intakeType: "water" });
  });

  it("posts a quick water entry", () => {
    expect(quickWaterRequest(50, "2026-12-14", "09:05")).toEqual({
      recorded_date: "2026-12-14",
      recorded_time: "09:05",
      intake_type: "water",
      food_id: null,
      item_name: "快速補水 50 ml",
      amount_grams: null,
      water_ml: 50,
      calories_kcal: null,
    });
  });

  it.each([
    [{ amount_grams: 80, calories_kcal: 76, water_ml: 62, notes: "吃光" }, "80 g 76 kcal 62 ml・吃光"],
    [{ amount_grams: null, calories_kcal: null, water_ml: 30, notes: null }, "30 ml"],
  ])("intake row detail %j", (intake, text) => {
    expect(intakeDetail(intake)).toBe(text);
  });

  it("names a linkable intake by its day, time and item", () => {
    expect(linkOptionLabel({ recorded_date: "2026-12-14", recorded_time: "08:15", item_name: "雞肉罐" })).toBe(
      "2026-12-14 08:15 — 雞肉罐",
    );
    expect(linkOptionLabel({ recorded_date: "2026-12-14", recorded_time: null, item_name: "雞肉罐" })).toBe(
      "2026-12-14  — 雞肉罐",
    );
  });
});

describe("symptom form", () => {
  const presets = speciesProfile("cat").symptomPresets;
  const temperature = presets.find((p) => p.label === "體溫量測")!;
  const vomit = presets.find((p) => p.label === "嘔吐")!;

  it("takes a preset's unit only when it has one", () => {
    const withTemp = withPreset(initialSymptomForm("10:00"), temperature);
    expect(withTemp).toMatchObject({ kind: "temperature", title: "體溫量測", severity: 1, unit: "°C" });
    expect(withPreset(withTemp, vomit)).toMatchObject({ kind: "symptom", title: "嘔吐", severity: 2, unit: "°C" });
  });

  it("sends the linked intake and attachments, and nothing for a blank title", () => {
    const form = {
      ...initialSymptomForm("10:00"),
      title: " 軟便 ",
      kind: "stool",
      value: "",
      unit: " ",
      linkedIntakeId: "I1",
      attachments: ["/api/v1/files/a.webp"],
    };
    expect(symptomRequest(form, "2026-12-14")).toEqual({
      recorded_date: "2026-12-14",
      recorded_time: "10:00",
      log_kind: "stool",
      title: "軟便",
      severity: 2,
      numeric_value: null,
      unit: null,
      linked_intake_id: "I1",
      attachment_urls: ["/api/v1/files/a.webp"],
      notes: null,
    });
    expect(symptomRequest({ ...form, title: "  " }, "2026-12-14")).toBeNull();
    expect(symptomRequest({ ...form, value: "38.6", unit: "°C" }, "2026-12-14")).toMatchObject({
      numeric_value: 38.6,
      unit: "°C",
    });
  });

  it("keeps kind, severity and time after a save", () => {
    const form = {
      ...initialSymptomForm("10:00"),
      kind: "stool",
      severity: 3,
      title: "x",
      unit: "°C",
      linkedIntakeId: "I",
      attachments: ["a"],
    };
    expect(symptomFormAfterSave(form)).toEqual({ ...initialSymptomForm("10:00"), kind: "stool", severity: 3 });
  });
});
