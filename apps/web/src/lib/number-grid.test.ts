import { describe, expect, it } from "vitest";
import {
  fieldChanged,
  gridText,
  holdsNumberRule,
  markRefusal,
  marksTyped,
  splitMarks,
  typedNumber,
  waitingDropped,
  type MarkRefusal,
  type NumberRule,
} from "./number-grid";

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

describe("a number field's left-out marks", () => {
  type Step = string | { backspace: number } | { now: string; put?: string | "history" };
  /**
   * The field as the number input drives it: a text is typed key by key at the end (a mark is held back), a
   * Backspace deletes at the end, `now` is any other change (a paste's text or an undo, or a caret elsewhere).
   */
  function edit(steps: Step[], from = ""): { value: string; refused: MarkRefusal } {
    let typed = typedNumber(from);
    for (const step of steps) {
      if (typeof step === "string") {
        for (const key of step) {
          const given = splitMarks(key);
          typed = given.marks.length ? marksTyped(typed, given.marks) : fieldChanged(typed, typed.value + given.text, given);
        }
      } else if ("backspace" in step) {
        for (let n = 0; n < step.backspace; n += 1) typed = fieldChanged(waitingDropped(typed), typed.value.slice(0, -1));
      } else {
        const put = step.put === undefined || step.put === "history" ? step.put : splitMarks(step.put);
        // Marks alone are held back, as typed ones are; other text goes in.
        if (put !== undefined && put !== "history" && put.text === "") typed = marksTyped(typed, put.marks);
        else typed = fieldChanged(put === "history" ? waitingDropped(typed) : typed, step.now, put);
      }
    }
    return { value: typed.value, refused: markRefusal(typed) };
  }

  it.each<[string, Step[], string, MarkRefusal]>([
    ["a decimal comma", ["4,5"], "45", "comma"],
    ["a decimal comma in a lab value", ["25,5"], "255", "comma"],
    ["a comma with two digits after it", ["1,50"], "150", "comma"],
    ["a comma with four digits after it", ["1,5000"], "15000", "comma"],
    ["a comma waiting for its digits", ["4,"], "4", "comma"],
    ["a thousands separator", ["1,500"], "1500", null],
    ["two thousands separators", ["1,500,000"], "1500000", null],
    ["a thousands separator and a fraction", ["1,500.25"], "1500.25", null],
    ["a short group before a point", ["1,50.5"], "150.5", "comma"],
    ["a short first group of two", ["1,5,000"], "15000", "comma"],
    ["a comma before any digit", [",5"], "5", "comma"],
    ["a comma after the decimal point", ["1.5,000"], "1.5000", "comma"],
    ["a negative with a decimal comma", ["-1,5"], "-15", "comma"],
    ["a full-width comma", ["4，5"], "45", "comma"],
    ["full-width digits and point", ["４．５"], "4.5", null],
    ["an ideographic full stop", ["4。5"], "45", "mark"],
    ["an ideographic comma", ["4、5"], "45", "mark"],
    ["a blank between digits", ["1 500"], "1500", "mark"],
    ["a plain decimal", ["4.5"], "4.5", null],
    // Edits after a comma left out.
    ["the digit after a decimal comma taken back", ["4,5", { backspace: 1 }], "4", null],
    ["one of two digits after it taken back", ["4,56", { backspace: 1 }], "45", "comma"],
    ["the fourth digit of a group taken back", ["1,5000", { backspace: 1 }], "1500", null],
    ["a comma typed last, then Backspace", ["4,", { backspace: 1 }], "", null],
    ["digits put before the comma", ["4,5", { now: "0045" }], "0045", "comma"],
    ["a point put where the comma stood", ["4,5", { now: "4.5" }], "4.5", null],
    ["all typed over", ["4,5", { now: "7", put: "7" }], "7", null],
    ["an undo, then a redo", ["4,5", { now: "", put: "history" }, { now: "45", put: "history" }], "45", "comma"],
    ["an undo and redo without a mark", ["12", { now: "", put: "history" }, { now: "12", put: "history" }], "12", null],
    // Text put in at once, where the browser put it.
    ["grouped thousands pasted over a selection", [{ now: "1500", put: "1,500" }], "1500", null],
    ["a decimal comma pasted", [{ now: "45", put: "4,5" }], "45", "comma"],
    ["a group pasted after digits", ["2", { now: "2500", put: ",500" }], "2500", null],
    ["a lone comma pasted, then digits", [{ now: "", put: "," }, "5"], "5", "comma"],
    ["a unit pasted after the number", [{ now: "4.5", put: "4.5 kg" }], "4.5", null],
    ["a blank pasted before the number", [{ now: "4.5", put: " 4.5" }], "4.5", null],
    ["blanks alone", ["  "], "", null],
    ["an ideographic full stop before digits", ["。5"], "5", "mark"],
    ["an ideographic full stop typed last", ["4。"], "4", null],
    ["text the browser took in otherwise", [{ now: "3", put: "4,5" }], "3", "comma"],
  ])("%s", (_name, steps, value, refused) => {
    expect(edit(steps)).toEqual({ value, refused });
  });

  it("starts afresh from a value the form sets", () => {
    expect(edit([{ now: "4.25" }], "4,5")).toEqual({ value: "4.25", refused: null });
  });
});
