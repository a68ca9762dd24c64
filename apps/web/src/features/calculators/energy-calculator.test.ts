import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import type { PetWithSummary } from "@/lib/types/pet";
import { EnergyCalculator } from "./components/energy-calculator";

describe("the energy calculator's prefilled weight", () => {
  it.each([
    [2.0865, "2.1"],
    [4.2, "4.2"],
    [0.0453592, "0.2"],
  ])("a stored %s kg shows as %s, on the field's grid", (kg, shown) => {
    const pet = { id: "p1", species: "rabbit", latest_weight_kg: kg } as unknown as PetWithSummary;
    const html = renderToStaticMarkup(createElement(EnergyCalculator, { pet }));
    const field = /<input type="number" step="0.1" min="0.2"[^>]*value="([^"]*)"/.exec(html);
    expect(field?.[1]).toBe(shown);
  });
});
