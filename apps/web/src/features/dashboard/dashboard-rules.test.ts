import { describe, expect, it } from "vitest";
import type { LabResultRow } from "@/lib/api/get-lab-results";
import type { VitalSymptomDto } from "@/lib/types/daily";
import {
  countdownEntries,
  countdownText,
  dayFigures,
  metricName,
  newestLab,
  newestLength,
  percentOf,
  spotlightOf,
  spotlightTarget,
  weightChangeText,
} from "./dashboard-rules";

const at = (y: number, m: number, d: number) => new Date(y, m - 1, d, 15, 30);

describe("countdownEntries", () => {
  it.each([
    ["2020-06-10", at(2025, 6, 10), [{ kind: "birthday", days: 0, years: 5 }]],
    ["2020-06-11", at(2025, 6, 10), [{ kind: "birthday", days: 1, years: 5 }]],
    ["2020-06-17", at(2025, 6, 10), [{ kind: "birthday", days: 7, years: 5 }]],
    ["2020-06-18", at(2025, 6, 10), []],
    ["2025-06-12", at(2025, 6, 10), []],
    ["2020-01-02", at(2025, 12, 30), [{ kind: "birthday", days: 3, years: 6 }]],
    ["2020-02-29", at(2025, 2, 27), [{ kind: "birthday", days: 2, years: 5 }]],
    ["2020-00-10", at(2025, 6, 10), []],
    ["2020-6-10", at(2025, 6, 10), []],
  ] as const)("birth %s", (birth, now, expected) => {
    expect(countdownEntries(birth, null, now)).toEqual(expected);
  });

  it("lists the birthday before the homecoming", () => {
    expect(countdownEntries("2019-03-05", "2020-03-03", at(2025, 3, 2))).toEqual([
      { kind: "birthday", days: 3, years: 6 },
      { kind: "adoption", days: 1, years: 5 },
    ]);
  });

  it("writes the texts by day count", () => {
    expect(countdownText({ kind: "birthday", days: 0, years: 3 }, "麻糬")).toBe("🎂 今天是 麻糬 的 3 歲生日！祝健康快樂！");
    expect(countdownText({ kind: "adoption", days: 4, years: 2 }, "麻糬")).toBe("🏠 距離 麻糬 到家滿 2 週年還有 4 天");
  });
});

describe("weightChangeText", () => {
  it.each([
    [4.2, 4.35, "g", "-150 g"],
    [4.2, 4.35, "lb", "-0.33 lb"],
    [4.2, 4.2, "kg", "0.00 kg"],
    [4.35, 4.2, "kg", "+0.15 kg"],
  ])("%s after %s in %s", (latest, previous, unit, text) => {
    expect(weightChangeText(latest, previous, unit)).toBe(text);
  });
});

describe("dayFigures", () => {
  it("reads the server's summary", () => {
    const summary = {
      date: "2025-06-10",
      total_calories_kcal: 260,
      target_calories_kcal: 200,
      total_water_ml: 60,
      target_water_ml: 200,
      total_food_grams: 85,
      intake_count: 2,
      last_intake_date: "2025-06-10",
      days_since_last_intake: 0,
    };
    expect(dayFigures(summary)).toEqual({
      calories: 260,
      caloriesTarget: 200,
      water: 60,
      waterTarget: 200,
      foodGrams: 85,
      count: 2,
      lastIntakeDate: "2025-06-10",
      daysSinceLast: 0,
    });
  });

  it("gives zeros and no last intake without a summary, never totals of its own", () => {
    expect(dayFigures(undefined)).toEqual({
      calories: 0,
      caloriesTarget: 0,
      water: 0,
      waterTarget: 0,
      foodGrams: 0,
      count: 0,
      lastIntakeDate: null,
      daysSinceLast: null,
    });
  });

  it("gives an uncapped percentage, 0 without a target", () => {
    expect(percentOf(260, 200)).toBe(130);
    expect(percentOf(260, 0)).toBe(0);
  });
});

describe("spotlight", () => {
  const lab = (metric_code: string, recorded_at: string, created_at: string, metric_name = "") =>
    ({ metric_code, metric_name, recorded_at, created_at, value: 1, unit: "" }) as LabResultRow;
  const symptom = (title: string) => ({ title, recorded_date: "2025-06-10", notes: null }) as VitalSymptomDto;
  const labs = [lab("TEMP", "2025-06-01", "a"), lab("HUM", "2025-06-09", "b")];
  const symptoms = [symptom("newest"), symptom("older")];

  it.each<[string, "metric" | "symptom", LabResultRow[], VitalSymptomDto[], string, string]>([
    ["metric with both kinds: the newest result", "metric", labs, symptoms, "lab:HUM", "growth"],
    ["metric with symptoms only: the newest symptom", "metric", [], symptoms, "symptom:newest", "daily"],
    ["symptom with both kinds: the newest symptom", "symptom", labs, symptoms, "symptom:newest", "daily"],
    ["symptom with results only: the newest result", "symptom", labs, [], "lab:HUM", "growth"],
    ["nothing recorded", "metric", [], [], "none", "growth"],
  ])("%s", (_, source, labRows, symptomRows, shown, target) => {
    const spot = spotlightOf(source, labRows, symptomRows);
    const what =
      spot.kind === "lab" ? `lab:${spot.lab.metric_code}` : spot.kind === "symptom" ? `symptom:${spot.symptom.title}` : "none";
    expect(what).toBe(shown);
    expect(spotlightTarget(spot)).toBe(target);
  });

  it("takes the later entry of a day, and the newest length among other metrics", () => {
    const sameDay = [
      lab("LEN", "2025-06-09", "2025-06-09T08:00:00.000Z"),
      lab("LEN", "2025-06-09", "2025-06-09T09:00:00.000Z"),
      lab("TEMP", "2025-06-10", "x"),
    ];
    expect(newestLab(sameDay)?.metric_code).toBe("TEMP");
    expect(newestLength(sameDay)?.created_at).toBe("2025-06-09T09:00:00.000Z");
    expect(newestLength([lab("TEMP", "2025-06-10", "x")])).toBeNull();
  });

  it.each<[string, LabResultRow, string]>([
    ["the species' preset", lab("LEN", "d", "c", "length"), "成蟲體長"],
    ["the result's own name", lab("XYZ", "d", "c", "自訂指標"), "自訂指標"],
    ["the code without a name", lab("XYZ", "d", "c"), "XYZ"],
  ])("names a metric by %s", (_, row, name) => {
    expect(metricName([{ code: "LEN", name: "成蟲體長", unit: "mm" }], row)).toBe(name);
  });
});
