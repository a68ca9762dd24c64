import { describe, expect, it } from "vitest";
import { monthlySeries, pageOf, pieSlices, rankingBars, rankingLabel, specText } from "./finance-rules";
import type { ExpenseDto, PriceComparison } from "./types";

const expense = (date: string, status: string, minor: number) =>
  ({ expense_date: date, status, effective_base_net_minor: minor }) as ExpenseDto;

describe("monthlySeries", () => {
  it("sums paid and planned per month and keeps the 12 latest months", () => {
    const rows: ExpenseDto[] = [];
    for (let m = 1; m <= 14; m += 1) {
      const month = m <= 12 ? `2024-${String(m).padStart(2, "0")}` : `2025-${String(m - 12).padStart(2, "0")}`;
      rows.push(expense(`${month}-05`, "paid", 100), expense(`${month}-09`, "planned", 7));
    }
    rows.push(expense("2025-02-20", "paid", 50));
    const s = monthlySeries(rows);
    expect(s.months).toHaveLength(12);
    expect(s.months[0]).toBe("2024-03");
    expect(s.months.at(-1)).toBe("2025-02");
    expect(s.paid.at(-1)).toBe(150);
    expect(s.planned.at(-1)).toBe(7);
  });
});

describe("pageOf", () => {
  const rows = Array.from({ length: 23 }, (_, i) => i);
  it.each([
    [1, 10, 3, 10, 0],
    [3, 10, 3, 3, 20],
    [9, 10, 3, 3, 20],
    [1, 20, 2, 20, 0],
  ])("page %d of size %d", (page, size, pages, count, first) => {
    const p = pageOf(rows, page, size);
    expect(p.pages).toBe(pages);
    expect(p.rows).toHaveLength(count);
    expect(p.rows[0]).toBe(first);
  });
  it("shows one empty page for no rows", () => {
    expect(pageOf([], 4, 10)).toEqual({ rows: [], page: 1, pages: 1 });
  });
});

describe("compare helpers", () => {
  it("labels, sizes and ranks", () => {
    expect(rankingLabel({ brand: "品牌很長的名字", product_name: "豆腐砂 6L × 6 包箱購" })).toBe("品牌很長的名字・豆腐砂 6L…");
    expect(rankingLabel({ brand: null, product_name: "Litter" })).toBe("Litter");
    expect(specText({ pack_count: 2, unit_weight_grams: 500, unit_volume_liters: 1.5 })).toBe("2 入 × 500g / 1.5L");
    const rows = [
      { price_per_kg: 10, price_per_liter: null },
      { price_per_kg: null, price_per_liter: 3 },
    ] as PriceComparison[];
    expect(rankingBars(rows, "liter")).toEqual([rows[1]]);
    expect(pieSlices({ litter: 0, medical: 500, other: 900 }).map((s) => s.key)).toEqual(["other", "medical"]);
  });
});
