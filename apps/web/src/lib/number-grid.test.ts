import { describe, expect, it } from "vitest";
import { NO_COMMA, commaRefused, gridText, holdsNumberRule, watchComma, type CommaWatch, type NumberRule } from "./number-grid";

describe("holdsNumberRule", () => {
  const water: NumberRule = { min: 0 };
  const grams: NumberRule = { step: 0.1, min: 0 };
  const lab: NumberRule = { step: 0.01, min: -1_000_000_000 };
  const percent: NumberRule = { step: 0.01, min: 0, max: 100 };
  const weight: NumberRule = { step: 0.5, min: 0.5 };
  it.each([
    ["whole water", "80", water, true],
    ["water with a fraction", "12.5", water, false],
    ["negative water", "-30", water, false],
    ["grams on the tenth grid", "12.3", grams, true],
    ["grams as float sums give them", "0.3", grams, true],
    ["grams with three places", "12.345", grams, false],
    ["negative grams", "-12.345", grams, false],
    ["lab value on the hundredth grid", "24.55", lab, true],
    ["lab value off the grid", "24.555", lab, false],
    ["negative lab value on the grid", "-3.25", lab, true],
    ["percent at the top", "100", percent, true],
    ["percent above the top", "100.01", percent, false],
    ["grid counted from min", "1.5", weight, true],
    ["off a grid counted from min", "1.25", weight, false],
    ["empty text", "", grams, true],
    ["unreadable text", "abc", grams, false],
    ["no grid", "1.23456", { step: "any", min: 0 } as NumberRule, true],
    ["exponent form", "1e-7", grams, false],
  ])("%s", (_name, text, rule, expected) => {
    expect(holdsNumberRule(text, rule)).toBe(expected);
  });
});

describe("gridText", () => {
  const target: NumberRule = { step: 0.1, min: 0.2 };
  const grams: NumberRule = { step: 1, min: 0 };
  const lab: NumberRule = { step: 0.001, min: -1_000_000_000 };
  it.each([
    ["kilograms of a 4.6 lb rabbit", 2.0865, target, "2.1"],
    ["a value already on the grid", 4.2, target, "4.2"],
    ["a float sum's tail", 1.4000000000000057, target, "1.4"],
    ["below the least value", 0.05, target, "0.2"],
    ["whole grams", 1999.6, grams, "2000"],
    ["a negative lab value", -3.14159, lab, "-3.142"],
    ["a cap", 100.004, { step: 0.01, min: 0, max: 100 }, "100"],
  ])("%s", (_name, value, rule, expected) => {
    expect(gridText(value, rule)).toBe(expected);
    expect(holdsNumberRule(gridText(value, rule), rule)).toBe(true);
  });
});

describe("watchComma", () => {
  /** Types the keys one by one into an empty field, as a person does; the field never takes a comma. */
  function typeKeys(keys: string): { value: string; refused: boolean } {
    let watch: CommaWatch = NO_COMMA;
    let value = "";
    for (const key of keys) {
      const step = watchComma(watch, key, value);
      watch = step.watch;
      if (!step.cancel) value += key.normalize("NFKC");
    }
    return { value, refused: commaRefused(watch) };
  }

  it.each([
    ["a decimal comma", "4,5", "45", true],
    ["a decimal comma in a lab value", "25,5", "255", true],
    ["a comma with two digits after it", "1,50", "150", true],
    ["a comma with four digits after it", "1,5000", "15000", true],
    ["a thousands separator", "1,500", "1500", false],
    ["two thousands separators", "1,500,000", "1500000", false],
    ["a thousands separator and a fraction", "1,500.25", "1500.25", false],
    ["a short group before a point", "1,50.5", "150.5", true],
    ["a short first group of two", "1,5,000", "15000", true],
    ["a comma before any digit", ",5", "5", true],
    ["a comma after the decimal point", "1.5,000", "1.5000", true],
    ["a full-width comma", "4，5", "45", true],
    ["full-width digits and point", "４．５", "4.5", false],
    ["a plain decimal", "4.5", "4.5", false],
  ])("%s: %s", (_name, keys, value, refused) => {
    expect(typeKeys(keys)).toEqual({ value, refused });
  });

  it.each([
    ["grouped thousands", "1,500", "", { insert: "1500", refused: false }],
    ["full-width grouped thousands", "１，５００", "", { insert: "1500", refused: false }],
    ["a decimal comma", "4,5", "", { insert: "45", refused: true }],
    ["a group after digits in the field", ",500", "2", { insert: "500", refused: false }],
    ["a lone comma", ",", "", { insert: undefined, refused: true }],
  ])("putting in %s at once", (_name, text, field, expected) => {
    const step = watchComma(NO_COMMA, text, field);
    expect(step.cancel).toBe(true);
    expect({ insert: step.insert, refused: commaRefused(step.watch) }).toEqual(expected);
  });

  it("lets text without a comma in untouched", () => {
    expect(watchComma(NO_COMMA, "12.5", "")).toEqual({ watch: NO_COMMA, cancel: false });
  });
});
