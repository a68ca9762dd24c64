import { describe, expect, it } from "vitest";
import type { WeightLogRow } from "@/lib/types/weight";
import { anchorTooltip, labTrendOption, weightChartOption, weightTooltip } from "./chart-options";
import type { GrowthChartAnchor, LabResultRow } from "./types";

const evil = `<img src=x onerror="alert(1)">`;

const weight: WeightLogRow = {
  id: "w1",
  pet_id: "p",
  weight_kg: 4.2,
  recorded_at: "2024-06-01",
  source_type: "clinic",
  source_name: evil,
  bcs_score: 5,
  notes: null,
  created_at: "",
  updated_at: "",
};
const anchor: GrowthChartAnchor = {
  id: "r1",
  record_type: "mystery",
  title: evil,
  recorded_at: "2024-06-01",
  interpolated_weight_kg: 4.2,
  clinic_name: evil,
  dosage: null,
};

describe("weight chart", () => {
  it("escapes user text in tooltips and follows the pet's unit", () => {
    const tip = weightTooltip(weight, "g", "2024-01-01");
    expect(tip).not.toContain("<img");
    expect(tip).toContain("&#60;img");
    expect(tip.split("<br/>")).toEqual([
      "<b>4200.00 g</b>",
      "日期：2024-06-01（5 個月 0 天）",
      "來源：獸醫院量測 (&#60;img src=x onerror=&#34;alert(1)&#34;&#62;)",
      "體態評分 BCS：5 / 9",
    ]);
    const pin = anchorTooltip(anchor, null);
    expect(pin).not.toContain("<img");
    expect(pin.split("<br/>")).toHaveLength(3);
    expect(pin).toContain("未填寫生日");
  });

  it("plots converted weights and colours unknown pin types grey", () => {
    const option = weightChartOption([weight], [anchor], null, "lb", false);
    expect(option.series[0]!.data[0]!.value).toEqual(["2024-06-01", 9.26]);
    const pin = option.series[1]!.data[0] as { value: [string, number]; itemStyle: { color: string } };
    expect(pin.value).toEqual(["2024-06-01", 9.26]);
    expect(pin.itemStyle.color).toBe("#475569");
    expect(option.yAxis.name).toBe("lb");
  });
});

describe("lab trend chart", () => {
  const row = (recorded_at: string, value: number, ref_low: number | null, ref_high: number | null): LabResultRow => ({
    id: recorded_at,
    pet_id: "p",
    health_record_id: null,
    recorded_at,
    metric_code: "BUN",
    metric_name: evil,
    value,
    unit: "mg/dL",
    ref_low,
    ref_high,
    clinic_name: evil,
    notes: null,
    created_at: "",
    updated_at: "",
  });

  it("takes the reference lines from the latest result with bounds and flags points by their own", () => {
    const rows = [row("2024-03-01", 40, null, null), row("2024-01-01", 20, 10, 30), row("2024-02-01", 35, 16, 36)];
    const option = labTrendOption("BUN", evil, "mg/dL", rows, true);
    expect(option.xAxis.data).toEqual(["2024-01-01", "2024-02-01", "2024-03-01"]);
    const lines = option.series[0]!.markLine?.data as { yAxis: number }[];
    expect(lines.map((l) => l.yAxis)).toEqual([16, 36]);
    expect(option.series[0]!.data.map((d) => d.itemStyle.color)).toEqual(["#0F766E", "#0F766E", "#0F766E"]);
    const flagged = labTrendOption("BUN", "x", "mg/dL", [row("2024-01-01", 37, 16, 36)], false);
    expect(flagged.series[0]!.data[0]!.itemStyle.color).toBe("#E11D48");

    const tip = option.tooltip.formatter([{ dataIndex: 0 }]);
    expect(tip).not.toContain("<img");
    expect(tip).not.toContain("（異常）");
    expect(flagged.tooltip.formatter([{ dataIndex: 0 }])).toContain("（異常）");
  });
});
