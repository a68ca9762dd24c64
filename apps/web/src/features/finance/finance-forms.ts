import type { ExpenseBody } from "./api/create-expense";
import type { ComparisonBody } from "./api/create-price-comparison";
import type { RecurringBody } from "./api/create-recurring-expense";
import { gridText } from "@/lib/number-grid";
import { changedFields } from "@/lib/changed-fields";
import { toMinor } from "./money";
import type { ExpenseDto, PriceComparison } from "./types";

export interface ExpenseFormState {
  editingId: string | null;
  petId: string;
  status: "paid" | "planned";
  date: string;
  category: string;
  name: string;
  currency: string;
  originalPrice: string;
  discount: string;
  vendor: string;
  /** An edit's body as the form opened it: a save sends only what differs from it. */
  opened?: ExpenseBody;
}

export interface CompareFormState {
  editingId: string | null;
  category: string;
  product: string;
  brand: string;
  packCount: string;
  weight: string;
  volume: string;
  currency: string;
  totalPrice: string;
  vendor: string;
  /** An edit's body as the form opened it: a save sends only what differs from it. */
  opened?: ComparisonBody;
  /** The sizes as stored, which the fields show rounded to their grids. */
  storedSizes?: Pick<ComparisonBody, "unit_weight_grams" | "unit_volume_liters">;
}

export interface RecurringFormState {
  petId: string;
  category: string;
  name: string;
  amount: string;
  interval: string;
  nextDue: string;
  vendor: string;
}

export const initialExpenseForm = (today: string, base: string): ExpenseFormState => ({
  editingId: null,
  petId: "",
  status: "paid",
  date: today,
  category: "dry_food",
  name: "",
  currency: base,
  originalPrice: "",
  discount: "0",
  vendor: "",
});

export const initialCompareForm = (base: string, category = "dry_food"): CompareFormState => ({
  editingId: null,
  category,
  product: "",
  brand: "",
  packCount: "1",
  weight: "",
  volume: "",
  currency: base,
  totalPrice: "",
  vendor: "",
});

export const initialRecurringForm = (today: string): RecurringFormState => ({
  petId: "",
  category: "other",
  name: "",
  amount: "",
  interval: "30",
  nextDue: today,
  vendor: "",
});

const trimmedOrNull = (text: string) => (text.trim() === "" ? null : text.trim());

/** A number typed into a field, or null when empty or not a number. */
function numberOrNull(text: string): number | null {
  if (text.trim() === "") return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
}

/** The body to send, or null when the original price is not a positive amount. */
export function expenseBody(form: ExpenseFormState): ExpenseBody | null {
  const original = toMinor(form.originalPrice);
  if (!Number.isFinite(original) || original <= 0) return null;
  const discount = toMinor(form.discount);
  return {
    pet_id: form.petId || null,
    status: form.status,
    expense_date: form.date,
    category: form.category,
    item_name: form.name,
    currency: form.currency,
    original_amount_minor: original,
    discount_amount_minor: Number.isFinite(discount) ? discount : 0,
    vendor: trimmedOrNull(form.vendor),
  };
}

/** An amount travels with its currency and discount; a price with its currency; a size with its unit. */
export const EXPENSE_TOGETHER = [["currency", "original_amount_minor", "discount_amount_minor"]] as const;
export const COMPARISON_TOGETHER = [
  ["currency", "total_price_minor"],
  ["unit_weight_grams", "unit_volume_liters"],
] as const;

export function expenseFormFrom(row: ExpenseDto): ExpenseFormState {
  const form = expenseFields(row);
  return { ...form, opened: expenseBody(form) ?? undefined };
}

function expenseFields(row: ExpenseDto): ExpenseFormState {
  return {
    editingId: row.id,
    petId: row.pet_id ?? "",
    status: row.status === "planned" ? "planned" : "paid",
    date: row.expense_date,
    category: row.category,
    name: row.item_name,
    currency: row.currency,
    originalPrice: String(row.original_amount_minor / 100),
    discount: String(row.discount_amount_minor / 100),
    vendor: row.vendor ?? "",
  };
}

/** The body to send, or null when the total is not a positive amount. */
export function comparisonBody(form: CompareFormState): ComparisonBody | null {
  const total = toMinor(form.totalPrice);
  if (!Number.isFinite(total) || total <= 0) return null;
  const packs = numberOrNull(form.packCount);
  return {
    category: form.category,
    product_name: form.product,
    brand: trimmedOrNull(form.brand),
    pack_count: packs === null || packs === 0 ? 1 : packs,
    unit_weight_grams: numberOrNull(form.weight),
    unit_volume_liters: numberOrNull(form.volume),
    currency: form.currency,
    total_price_minor: total,
    vendor: trimmedOrNull(form.vendor),
  };
}

/** What an edit of a comparison sends: only what changed, with the members of a group together. */
export function comparisonEdit(form: CompareFormState, body: ComparisonBody): Partial<ComparisonBody> {
  return form.opened ? changedFields(form.opened, body, COMPARISON_TOGETHER, form.storedSizes) : body;
}

export function compareFormFrom(row: PriceComparison): CompareFormState {
  const form = compareFields(row);
  const storedSizes = { unit_weight_grams: row.unit_weight_grams, unit_volume_liters: row.unit_volume_liters };
  return { ...form, opened: comparisonBody(form) ?? undefined, storedSizes };
}

function compareFields(row: PriceComparison): CompareFormState {
  return {
    editingId: row.id,
    category: row.category,
    product: row.product_name,
    brand: row.brand ?? "",
    packCount: String(row.pack_count),
    // On the fields' grids (whole grams, tenths of a litre), which the save would otherwise refuse.
    weight: row.unit_weight_grams ? gridText(row.unit_weight_grams, { step: 1, min: 0 }) : "",
    volume: row.unit_volume_liters ? gridText(row.unit_volume_liters, { step: 0.1, min: 0 }) : "",
    currency: row.currency,
    totalPrice: String(row.total_price_minor / 100),
    vendor: row.vendor ?? "",
  };
}

/** The body to send, or null when the name is blank or the amount is not positive. */
export function recurringBody(form: RecurringFormState, base: string): RecurringBody | null {
  const amount = toMinor(form.amount);
  if (form.name.trim() === "" || !Number.isFinite(amount) || amount <= 0) return null;
  const typed = numberOrNull(form.interval);
  return {
    pet_id: form.petId || null,
    category: form.category,
    item_name: form.name.trim(),
    currency: base,
    amount_minor: amount,
    interval_days: Math.max(1, typed === null || typed === 0 ? 30 : typed),
    next_due_date: form.nextDue,
    vendor: trimmedOrNull(form.vendor),
  };
}
