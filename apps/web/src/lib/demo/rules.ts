// Small shared rules of the in-page API: lookups, ordering, and the enriched forms of records.
import { dayOffset, daysBetween, timeOf } from "./clock";
import { makeRecord, type Rec } from "./records";
import { notFound } from "./router";
import type { SandboxState } from "./state";

export type ListName = keyof SandboxState["lists"];

export function findIn(state: SandboxState, list: ListName, id: string, missing: string): Rec {
  const row = state.lists[list].find((r) => r.id === id);
  if (!row) throw notFound(missing);
  return row;
}

export function removeFrom(state: SandboxState, list: ListName, id: string, missing: string): void {
  const rows = state.lists[list];
  const i = rows.findIndex((r) => r.id === id);
  if (i < 0) throw notFound(missing);
  rows.splice(i, 1);
}

/** Sorts by the time of each key in turn, newest first, without relying on the texts' format. */
export function newestFirst(rows: Rec[], ...keys: string[]): Rec[] {
  // Rows are appended as they are written: on equal times (two writes in one millisecond) the later
  // one comes first, as the stable sort keeps the reversed order.
  return [...rows].reverse().sort((a, b) => {
    for (const key of keys) {
      const d = timeOf(b[key] as string) - timeOf(a[key] as string);
      if (d !== 0) return d;
    }
    return 0;
  });
}

export function oldestFirst(rows: Rec[], ...keys: string[]): Rec[] {
  return newestFirst(rows, ...keys).reverse();
}

export const str = (v: unknown): string | null => (typeof v === "string" && v.trim() !== "" ? v : null);
export const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

/** The values the body sends for members of a record, leaving out what it does not mention. */
export function sent(body: Rec, keys: readonly string[]): Rec {
  const out: Rec = {};
  for (const key of keys) if (key in body) out[key] = body[key];
  return out;
}

export function today(): string {
  return dayOffset(0);
}

// ---- pets ----

export function latestWeight(state: SandboxState, petId: string): Rec | null {
  const weights = state.lists.weights.filter((w) => w.pet_id === petId);
  return newestFirst(weights, "recorded_at", "created_at")[0] ?? null;
}

export function petWithSummary(state: SandboxState, pet: Rec): Rec {
  const latest = latestWeight(state, pet.id as string);
  return {
    ...makeRecord("pet", pet),
    latest_weight_kg: latest ? latest.weight_kg : null,
    latest_weight_date: latest ? latest.recorded_at : null,
  };
}

// ---- care ----

export function remindTimes(schedule: Rec): string[] {
  try {
    const parsed: unknown = JSON.parse(String(schedule.remind_times_json));
    if (Array.isArray(parsed) && parsed.every((t) => typeof t === "string")) return parsed as string[];
  } catch {
    // Unreadable lists fall back to the single reminder time.
  }
  return [String(schedule.remind_time ?? "09:00")];
}

export function scheduleDto(state: SandboxState, schedule: Rec): Rec {
  const logs = state.lists.careLogs.filter((l) => l.schedule_id === schedule.id && !l.reverted_at);
  const last = newestFirst(logs, "completed_at", "created_at")[0];
  const now = today();
  return {
    ...makeRecord("schedule", schedule),
    remind_times: remindTimes(schedule),
    streak_days: logs.length > 0 ? Math.min(logs.length, 30) : 0,
    days_since_last: last ? Math.max(0, daysBetween(String(last.completed_at), now)) : null,
    today_completed_count: logs.filter((l) => l.completed_at === now).length,
  };
}

// ---- finance ----

export function rateToBase(state: SandboxState, currency: string): number {
  const rates = state.exchangeRates;
  return rates.custom_overrides[currency] ?? rates.rates_to_base[currency] ?? 1;
}

export function expenseDto(state: SandboxState, expense: Rec): Rec {
  const rate = num(expense.exchange_rate_to_base) ?? rateToBase(state, String(expense.currency));
  const baseNet = num(expense.base_net_amount_minor) ?? Math.round(Number(expense.net_amount_minor) * rate);
  return {
    ...makeRecord("expense", expense),
    effective_rate_to_base: rate,
    effective_base_net_minor: baseNet,
    base_currency: state.exchangeRates.base_currency,
  };
}

const round = (value: number, digits: number): number => Math.round(value * 10 ** digits) / 10 ** digits;

export function comparisonDto(state: SandboxState, row: Rec): Rec {
  const rate = num(row.exchange_rate_to_base) ?? rateToBase(state, String(row.currency));
  const total = (Number(row.total_price_minor) / 100) * rate;
  const packs = Number(row.pack_count) || 1;
  const grams = num(row.unit_weight_grams);
  const liters = num(row.unit_volume_liters);
  return {
    ...makeRecord("comparison", row),
    base_currency: state.exchangeRates.base_currency,
    effective_rate_to_base: round(rate, 4),
    base_total_amount: round(total, 2),
    price_per_kg: grams ? round(total / ((grams * packs) / 1000), 2) : null,
    price_per_100g: grams ? round(total / ((grams * packs) / 100), 2) : null,
    price_per_liter: liters ? round(total / (liters * packs), 2) : null,
  };
}
