import { describe, expect, it } from "vitest";
import { holdsNumberRule } from "@/lib/number-grid";
import { bannerLine, enteredKilograms, thresholdFieldLimits, thresholdText } from "./growth-rules";

describe("enteredKilograms", () => {
  it.each([
    ["135", "g", 0.135],
    ["9.5", "lb", 9.5 / 2.20462],
    ["4.25", "kg", 4.25],
    ["4.25", "", 4.25],
  ])("%s %s", (text, unit, kg) => {
    expect(enteredKilograms(text, unit)).toBeCloseTo(kg, 12);
  });

  it.each(["", "  ", "abc", "0", "-1", "Infinity"])("refuses %j", (text) => {
    expect(enteredKilograms(text, "kg")).toBeNull();
  });
});

describe("alert texts", () => {
  it("writes a trend line with its change and a fixed line without", () => {
    const base = { alert_id: "A", message: "注意", current_weight_kg: 4.2, reference_weight_kg: null };
    expect(bannerLine({ ...base, alert_mode: "trend_drop_pct", change_pct: 12.0 })).toBe("• 注意（目前 4.20 kg，幅度 12%）");
    expect(bannerLine({ ...base, alert_mode: "fixed_gte", change_pct: null })).toBe("• 注意（目前 4.20 kg）");
  });

  it("writes thresholds in their shortest form with their unit", () => {
    expect(thresholdText("fixed_gte", 2.5, 90)).toBe("2.5 kg（近 90 天）");
    expect(thresholdText("trend_gain_pct", 10, 90)).toBe("10%（近 90 天）");
    expect(thresholdText("fixed_lte", 0.12, 90)).toBe("0.12 kg（近 90 天）");
    expect(thresholdText("fixed_gte", 0.035, 90)).toBe("0.035 kg（近 90 天）");
  });
});

describe("threshold field", () => {
  // What the form's submit check lets through, on the grid the field gives each mode.
  it.each([
    ["fixed_gte", "0.12", true],
    ["fixed_lte", "0.001", true],
    ["fixed_gte", "35", true],
    ["fixed_gte", "0.0005", false],
    ["fixed_lte", "0.1205", false],
    ["fixed_gte", "0", false],
    ["trend_drop_pct", "10.5", true],
    ["trend_gain_pct", "0.12", false],
    ["trend_drop_pct", "0.05", false],
  ])("%s takes %s: %s", (mode, text, holds) => {
    const { step, min } = thresholdFieldLimits(mode);
    expect(holdsNumberRule(text, { step: Number(step), min: Number(min) })).toBe(holds);
  });
});
