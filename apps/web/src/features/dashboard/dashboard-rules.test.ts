import { describe, expect, it } from "vitest";
import type { DailyIntakeRow } from "@/lib/api/get-daily-intakes";
import { countdownEntries, countdownText, dayFigures, percentOf, weightChangeText } from "./dashboard-rules";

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

describe("dayFigures without the server's summary", () => {
  const row = (recorded_date: string, calories: number | null, water: number | null, grams: number | null) =>
    ({ recorded_date, calories_kcal: calories, water_ml: water, amount_grams: grams }) as DailyIntakeRow;

  it("totals today's intakes and counts days since the last one", () => {
    const rows = [row("2025-06-10", 120.4, 30, 40), row("2025-06-10", 80, null, 25), row("2025-06-08", 500, 500, 500)];
    expect(dayFigures(undefined, rows, "2025-06-10")).toMatchObject({
      calories: 200,
      water: 30,
      foodGrams: 65,
      count: 2,
      caloriesTarget: null,
      lastIntakeDate: "2025-06-10",
      daysSinceLast: 0,
    });
    expect(dayFigures(undefined, rows.slice(2), "2025-06-10")).toMatchObject({ count: 0, daysSinceLast: 2 });
    expect(dayFigures(undefined, [], "2025-06-10")).toMatchObject({ lastIntakeDate: null, daysSinceLast: null });
  });

  it("gives an uncapped percentage, 0 without a target", () => {
    expect(percentOf(260, 200)).toBe(130);
    expect(percentOf(260, 0)).toBe(0);
    expect(percentOf(260, null)).toBe(0);
  });
});
