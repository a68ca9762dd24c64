import type { Choice } from "@/lib/choices";
import type { ExpenseDto, ExpenseFilter, PriceComparison, SortDimension } from "./types";

/** Ledger categories, in the order of every select, chip row and chart. */
export const LEDGER_CATEGORIES: readonly Choice[] = [
  { value: "dry_food", label: "乾糧 / 主食" },
  { value: "wet_food", label: "主食罐 / 濕糧" },
  { value: "litter", label: "貓砂" },
  { value: "medical", label: "醫療 / 健檢" },
  { value: "treats", label: "零食 / 凍乾" },
  { value: "supplies", label: "用品 / 玩具" },
  { value: "grooming", label: "美容洗澡" },
  { value: "other", label: "其他" },
];

export const COMPARE_CATEGORIES: readonly Choice[] = [
  { value: "dry_food", label: "乾糧" },
  { value: "wet_food", label: "主食罐" },
  { value: "litter", label: "貓砂" },
  { value: "treats", label: "零食 / 凍乾" },
  { value: "other", label: "其他耗材" },
];

export const CURRENCY_CHOICES: readonly Choice[] = ["TWD", "CNY", "USD", "JPY", "HKD", "EUR"].map((code) => ({
  value: code,
  label: code,
}));

/** The years the filter always offers, whatever the date. */
const FIRST_LEDGER_YEAR = 2024;
const LAST_ALWAYS_OFFERED_YEAR = 2027;

/**
 * The years the ledger's filter offers: 2024 through 2027 or through the current year (`today`, a local
 * YYYY-MM-DD) when that is later, and each other year that the given expenses hold (records older than the
 * journal, planned costs of later years) or the filter names, in order.
 */
export function ledgerYears(
  today: string,
  expenses: readonly Pick<ExpenseDto, "expense_date">[],
  filter: ExpenseFilter,
): string[] {
  const yearOf = (text: string) => (/^\d{4}/.test(text) ? Number(text.slice(0, 4)) : null);
  const through = Math.max(yearOf(today) ?? LAST_ALWAYS_OFFERED_YEAR, LAST_ALWAYS_OFFERED_YEAR);
  const years = new Set(Array.from({ length: through - FIRST_LEDGER_YEAR + 1 }, (_, i) => FIRST_LEDGER_YEAR + i));
  for (const text of [filter.year, filter.month, ...expenses.map((e) => e.expense_date)]) {
    const year = yearOf(text);
    if (year !== null) years.add(year);
  }
  return [...years].sort((a, b) => a - b).map(String);
}

export interface MonthlySeries {
  months: string[];
  paid: number[]; // minor units
  planned: number[];
}

/** Base amounts summed per month (the first 7 characters of the date), the last 12 months present. */
export function monthlySeries(expenses: readonly ExpenseDto[]): MonthlySeries {
  const sums = new Map<string, { paid: number; planned: number }>();
  for (const e of expenses) {
    const month = e.expense_date.slice(0, 7);
    const slot = sums.get(month) ?? { paid: 0, planned: 0 };
    if (e.status === "paid") slot.paid += e.effective_base_net_minor;
    else slot.planned += e.effective_base_net_minor;
    sums.set(month, slot);
  }
  const months = [...sums.keys()].sort().slice(-12);
  return {
    months,
    paid: months.map((m) => sums.get(m)!.paid),
    planned: months.map((m) => sums.get(m)!.planned),
  };
}

export interface Page<T> {
  rows: T[];
  page: number;
  pages: number;
}

/** The rows of one page; the page asked for is held within 1 .. page count. */
export function pageOf<T>(rows: readonly T[], page: number, size: number): Page<T> {
  const pages = Math.max(1, Math.ceil(rows.length / size));
  const shown = Math.min(Math.max(page, 1), pages);
  return { rows: rows.slice((shown - 1) * size, shown * size), page: shown, pages };
}

/** Pie slices: categories with a positive paid total, largest first. */
export function pieSlices(byCategory: Record<string, number>): { key: string; minor: number }[] {
  return Object.entries(byCategory)
    .filter(([, minor]) => minor > 0)
    .map(([key, minor]) => ({ key, minor }))
    .sort((a, b) => b.minor - a.minor);
}

/** "{brand}・{product}" (the product alone without a brand), cut to 14 characters and "…". */
export function rankingLabel(row: Pick<PriceComparison, "brand" | "product_name">): string {
  const full = row.brand ? `${row.brand}・${row.product_name}` : row.product_name;
  const chars = Array.from(full);
  return chars.length > 14 ? `${chars.slice(0, 14).join("")}…` : full;
}

export function unitPriceOf(row: PriceComparison, sort: SortDimension): number | null {
  return sort === "kg" ? row.price_per_kg : row.price_per_liter;
}

/** The ranking chart's bars: the first 10 rows that have a price in the chosen dimension. */
export function rankingBars(rows: readonly PriceComparison[], sort: SortDimension): PriceComparison[] {
  return rows.filter((r) => unitPriceOf(r, sort) !== null).slice(0, 10);
}

/** "2 入 × 500g / 1.5L". */
export function specText(row: Pick<PriceComparison, "pack_count" | "unit_weight_grams" | "unit_volume_liters">): string {
  const sizes: string[] = [];
  if (row.unit_weight_grams) sizes.push(`${row.unit_weight_grams}g`);
  if (row.unit_volume_liters) sizes.push(`${row.unit_volume_liters}L`);
  return `${row.pack_count} 入 × ${sizes.join(" / ")}`;
}
