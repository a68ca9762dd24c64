import { describe, expect, it } from "vitest";
import { bannerLine, enteredKilograms, thresholdText } from "./growth-rules";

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
  });
});
