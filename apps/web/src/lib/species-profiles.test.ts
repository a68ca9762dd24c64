import { describe, expect, it } from "vitest";
import { COMMON_SYMPTOMS, LAB_REFERENCE, SPECIES_IDS, SPECIES_TABLE, speciesProfile, speciesProfiles } from "./species-profiles";

describe("speciesProfile", () => {
  it.each([undefined, null, "", "dragon", "Cat"])("gives the other profile for %j", (species) => {
    const p = speciesProfile(species);
    expect(p.id).toBe("other");
    expect([p.label, p.defaultWeightUnit, p.usesWeight, p.showNeutered, p.showBcs]).toEqual([
      "其他寵物",
      "g",
      true,
      false,
      false,
    ]);
    expect(p.idFieldPlaceholder).toBe("輸入識別編號 / 晶片號（選填）");
  });

  it("resolves the switches per species", () => {
    const table = Object.fromEntries(
      SPECIES_IDS.map((id) => {
        const p = speciesProfile(id);
        return [id, [p.showNeutered, p.showBcs, p.usesWeight]];
      }),
    );
    expect(table).toEqual({
      cat: [true, true, true],
      dog: [true, true, true],
      rabbit: [true, false, true],
      hamster: [false, false, true],
      bird: [false, false, true],
      turtle: [false, false, true],
      reptile: [false, false, true],
      fish: [false, false, false],
      small_mammal: [false, false, true],
      insect: [false, false, true],
      other: [false, false, true],
    });
    expect(speciesProfile("fish").idFieldLabel).toBe("缸體規格");
  });

  it("derives identification placeholders only where the table has none", () => {
    expect(speciesProfile("cat").idFieldPlaceholder).toBe("15 碼晶片號（選填）");
    expect(speciesProfile("dog").idFieldPlaceholder).toBe("15 碼晶片號（選填）");
    expect(speciesProfile("rabbit").idFieldPlaceholder).toBe("輸入晶片 / 識別編號（選填）");
    expect(speciesProfile("insect").idFieldPlaceholder).toBe("輸入血統 / 親代編號（選填）");
    expect(speciesProfile("bird").idFieldPlaceholder).toBe("例如：TW-2024-8821（選填）");
    expect(speciesProfile("fish").idFieldPlaceholder).toBe("例如：60×30×36cm / 65L（選填）");
  });

  it("fills the dashboard layout and shares the preset lists without copying or changing the table", () => {
    const cat = speciesProfile("cat");
    expect(cat.dashboard.spotlightSource).toBe("weight_count");
    expect(cat.dashboard.secondaryActionTab).toBe("calculators");
    expect(speciesProfile("fish").dashboard.primaryActionLabel).toBe("記錄水質參數");
    expect(cat.metricPresets).toBe(LAB_REFERENCE);
    expect(speciesProfile("other").symptomPresets).toBe(COMMON_SYMPTOMS);
    expect(SPECIES_TABLE.cat.dashboard).toBeUndefined();
    expect(speciesProfile("cat")).not.toBe(speciesProfile("cat"));
  });

  it("lists the eleven species in table order with their preset counts", () => {
    const profiles = speciesProfiles();
    expect(profiles.map((p) => p.id)).toEqual([...SPECIES_IDS]);
    expect(profiles.map((p) => [p.metricPresets.length, p.symptomPresets.length])).toEqual([
      [6, 7],
      [6, 7],
      [5, 7],
      [3, 6],
      [4, 7],
      [5, 8],
      [4, 7],
      [7, 6],
      [3, 6],
      [3, 7],
      [2, 7],
    ]);
    expect(speciesProfile("hamster").metricPresets[2]).toEqual({ code: "WHEEL", name: "夜間滾輪圈數", unit: "圈" });
    expect(speciesProfile("reptile").symptomPresets.at(-1)).toEqual({
      label: "熱區溫度",
      kind: "temperature",
      severity: 1,
      unit: "°C",
    });
  });
});
