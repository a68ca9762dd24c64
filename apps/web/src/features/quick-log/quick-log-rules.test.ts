import { describe, expect, it } from "vitest";
import {
  addWater,
  enteredWeight,
  initialQuickIntake,
  initialQuickSymptom,
  modesFor,
  quickIntakeAfterSave,
  quickIntakeRequest,
  quickPhotoRequest,
  quickSymptomRequest,
  firedAlertLine,
  withQuickPreset,
} from "./quick-log-rules";

describe("modes", () => {
  it("drops the weight mode for animals that are not weighed", () => {
    expect(modesFor(true)).toEqual(["intake", "symptom", "weight", "photo"]);
    expect(modesFor(false)).toEqual(["intake", "symptom", "photo"]);
  });
});

describe("intake mode", () => {
  it.each([
    ["", 50, "50"],
    ["50", 50, "100"],
    ["12.5", 30, "42.5"],
    ["abc", 30, "30"],
  ])("%j plus %d ml is %s", (ml, step, sum) => {
    expect(addWater(ml, step)).toBe(sum);
  });

  it.each([
    [
      "a food without a name",
      { ...initialQuickIntake, grams: "80", kcal: "76", ml: "62", foodId: "F1" },
      { intake_type: "food", food_id: "F1", item_name: "日常餵食", amount_grams: 80, water_ml: 62, calories_kcal: 76 },
    ],
    [
      "a named food without amounts",
      { ...initialQuickIntake, itemName: " 乾糧 " },
      { intake_type: "food", food_id: null, item_name: "乾糧", amount_grams: null, water_ml: null, calories_kcal: null },
    ],
    [
      "water, whatever the food fields hold",
      { ...initialQuickIntake, kind: "water" as const, itemName: "x", foodId: "F1", grams: "80", ml: "100" },
      { intake_type: "water", food_id: null, item_name: "飲水補給", amount_grams: null, water_ml: 100, calories_kcal: null },
    ],
    [
      "water without an amount",
      { ...initialQuickIntake, kind: "water" as const },
      { intake_type: "water", item_name: "飲水補給", water_ml: null },
    ],
  ])("sends %s", (_name, state, expected) => {
    const body = quickIntakeRequest(state, "2026-12-14", "00:30");
    expect(body).toMatchObject({ recorded_date: "2026-12-14", recorded_time: "00:30", ...expected });
    expect(body).not.toHaveProperty("notes");
  });

  it("keeps the kind after a save", () => {
    const state = { kind: "water" as const, foodId: "F", itemName: "n", grams: "1", kcal: "2", ml: "3" };
    expect(quickIntakeAfterSave(state)).toEqual({ ...initialQuickIntake, kind: "water" });
  });
});

describe("symptom mode", () => {
  it("takes kind, title and severity from a chip but not its unit", () => {
    const state = withQuickPreset(initialQuickSymptom, { label: "體溫量測", kind: "temperature", severity: 1, unit: "°C" });
    expect(state).toEqual({ kind: "temperature", title: "體溫量測", severity: 1, notes: "" });
    expect(quickSymptomRequest({ ...state, title: "發燒", notes: " " }, "2026-12-14", "08:00")).toEqual({
      recorded_date: "2026-12-14",
      recorded_time: "08:00",
      log_kind: "temperature",
      title: "發燒",
      severity: 1,
      notes: null,
    });
    expect(quickSymptomRequest({ ...state, title: "  " }, "2026-12-14", "08:00")).toBeNull();
  });
});

describe("weight and photo modes", () => {
  it.each([
    ["4.65", 4.65],
    ["0", null],
    ["-1", null],
    ["", null],
    ["abc", null],
  ])("weight %j", (text, value) => {
    expect(enteredWeight(text)).toBe(value);
  });

  it.each([
    ["a fixed rule in kilograms", "fixed_gte", 4.6, null, "kg", "• 體重達標（目前 4.60 kg）"],
    ["a fixed rule in grams", "fixed_lte", 0.0346, null, "g", "• 體重達標（目前 34.6 g）"],
    ["a trend rule with its change", "trend_drop_pct", 4.2, 12.0, "kg", "• 體重達標（目前 4.20 kg，幅度 12%）"],
  ])("writes a fired alert of %s in the pet's unit", (_name, mode, kg, change, unit, line) => {
    const alert = { alert_id: "A", alert_mode: mode, message: "體重達標", current_weight_kg: kg, reference_weight_kg: null };
    expect(firedAlertLine({ ...alert, change_pct: change }, unit)).toBe(line);
  });

  it("saves a photo for today's diary under the quick-log tag", () => {
    expect(quickPhotoRequest("P1", "2026-12-14", "/api/v1/files/a.webp", "  ")).toEqual({
      pet_id: "P1",
      entry_date: "2026-12-14",
      caption: null,
      photo_urls: ["/api/v1/files/a.webp"],
      tags: ["手機隨手記"],
    });
  });
});
