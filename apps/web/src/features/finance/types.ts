/** One expense as the API returns it; amounts are integer minor units (amount × 100). */
export interface ExpenseDto {
  id: string;
  pet_id: string | null;
  status: "paid" | "planned" | string;
  expense_date: string;
  category: string;
  item_name: string;
  quantity: number;
  currency: string;
  original_amount_minor: number;
  discount_amount_minor: number;
  net_amount_minor: number;
  exchange_rate_to_base: number | null;
  base_net_amount_minor: number | null;
  vendor: string | null;
  discount_note: string | null;
  notes: string | null;
  created_at: string;
  updated_at: string;
  effective_rate_to_base: number;
  effective_base_net_minor: number;
  base_currency: string;
}

export interface ExpenseStats {
  base_currency: string;
  paid_total_minor: number;
  planned_total_minor: number;
  discount_saved_total_minor: number;
  by_category: Record<string, number>;
}

export interface RecurringExpense {
  id: string;
  pet_id: string | null;
  category: string;
  item_name: string;
  currency: string;
  amount_minor: number;
  interval_days: number;
  next_due_date: string;
  vendor: string | null;
  enabled: number;
  notes: string | null;
  created_at: string;
  updated_at: string;
}

export interface ExchangeRates {
  base_currency: string;
  rates_to_base: Record<string, number>;
  custom_overrides: Record<string, number>;
  source: string;
  updated_at: string;
}

export interface PriceComparison {
  id: string;
  category: string;
  product_name: string;
  brand: string | null;
  pack_count: number;
  unit_weight_grams: number | null;
  unit_volume_liters: number | null;
  currency: string;
  total_price_minor: number;
  exchange_rate_to_base: number | null;
  vendor: string | null;
  recorded_at: string;
  notes: string | null;
  created_at: string;
  updated_at: string;
  base_currency: string;
  effective_rate_to_base: number;
  base_total_amount: number | null;
  price_per_kg: number | null;
  price_per_100g: number | null;
  price_per_liter: number | null;
}

export type SortDimension = "kg" | "liter";

/** The ledger filter; each value is "" when unset. */
export interface ExpenseFilter {
  petId: string;
  month: string;
  year: string;
}

/** What the ledger table shows: the category chip, the page size and the page. */
export interface LedgerView {
  chip: string;
  pageSize: 10 | 20;
  page: number;
}
