import { describe, expect, it } from "vitest";
import { ringGeometry } from "@/components/progress-ring";
import { nextSelectedPetId } from "./selected-pet";
import { TAB_IDS, initialTab, type TabId } from "./tabs";

describe("initialTab", () => {
  const all = () => true;
  const onlyDashboardAndSettings = (tab: TabId) => tab === "dashboard" || tab === "settings";

  it.each([
    ["?tab=growth", all, "growth"],
    ["?tab=vet-card", all, "vet-card"],
    ["?tab=diet-wiki&token=x", all, "diet-wiki"],
    ["?tab=nope", all, "dashboard"],
    ["?tab=Growth", all, "dashboard"],
    ["", all, "dashboard"],
    ["?tab=settings", onlyDashboardAndSettings, "settings"],
    ["?tab=growth", onlyDashboardAndSettings, "dashboard"],
  ] as const)("%s", (search, hasScreen, tab) => {
    expect(initialTab(search, hasScreen)).toBe(tab);
  });

  it("knows twelve tabs", () => {
    expect(TAB_IDS).toHaveLength(12);
  });
});

describe("nextSelectedPetId", () => {
  const a = { id: "A", status: "archived" };
  const b = { id: "B", status: "active" };
  const c = { id: "C", status: "archived" };

  it("selects the first active pet, else the first pet", () => {
    expect(nextSelectedPetId([a, b], null)).toBe("B");
    expect(nextSelectedPetId([a, c], null)).toBe("A");
    expect(nextSelectedPetId([], null)).toBeNull();
  });

  it("keeps a listed selection and replaces a vanished one with the first pet", () => {
    expect(nextSelectedPetId([a, b], "A")).toBe("A");
    expect(nextSelectedPetId([c, b], "X")).toBe("C");
    expect(nextSelectedPetId([], "B")).toBeNull();
  });
});

describe("ringGeometry", () => {
  it("clamps the shown percentage", () => {
    const full = ringGeometry(130, 84, 8);
    expect(full.radius).toBe(38);
    expect(full.offset).toBeCloseTo(0, 10);
    const empty = ringGeometry(-5, 84, 8);
    expect(empty.offset).toBeCloseTo(empty.circumference, 10);
    expect(ringGeometry(25, 84, 8).offset).toBeCloseTo(empty.circumference * 0.75, 10);
  });
});
