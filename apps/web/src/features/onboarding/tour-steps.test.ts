import { describe, expect, it } from "vitest";
import { clampStep, tourKeyAction } from "./tour-steps";

describe("tour keys", () => {
  const body = { tagName: "BODY" };
  it.each<[string, number, ReturnType<typeof tourKeyAction>]>([
    ["Escape", 2, "skip"],
    ["ArrowRight", 0, "next"],
    ["ArrowRight", 4, "finish"],
    ["ArrowLeft", 3, "previous"],
    ["ArrowLeft", 0, null],
    ["Enter", 1, null],
  ])("%s on step %i", (key, step, action) => {
    expect(tourKeyAction(key, step, body)).toBe(action);
  });

  it.each([{ tagName: "INPUT" }, { tagName: "textarea" }, { tagName: "SELECT" }, { tagName: "DIV", isContentEditable: true }])(
    "leaves keys typed into %j to the field",
    (target) => {
      for (const key of ["Escape", "ArrowRight", "ArrowLeft"]) expect(tourKeyAction(key, 2, target)).toBeNull();
    },
  );

  it("clamps the step to the five steps", () => {
    expect([clampStep(-1), clampStep(2), clampStep(9), clampStep(Number.NaN)]).toEqual([0, 2, 4, 0]);
  });
});
