import type { DailyIntakeRow } from "@/lib/api/get-daily-intakes";
import type { DailySummary } from "@/lib/api/get-daily-summary";

export interface CountdownEntry {
  kind: "birthday" | "adoption";
  days: number;
  years: number;
}

function nextAnniversary(stored: string | null | undefined, today: Date): { days: number; years: number } | null {
  if (!stored || stored.length < 10) return null;
  const [y, m, d] = [stored.slice(0, 4), stored.slice(5, 7), stored.slice(8, 10)].map(Number) as [number, number, number];
  if (!y || !m || !d) return null;
  // Date arithmetic rolls 29 February over to 1 March in a common year.
  let next = new Date(today.getFullYear(), m - 1, d);
  if (next.getTime() < today.getTime()) next = new Date(today.getFullYear() + 1, m - 1, d);
  // Rounded, so that a 23- or 25-hour day still counts as one.
  const days = Math.round((next.getTime() - today.getTime()) / 86_400_000);
  return { days, years: next.getFullYear() - y };
}

/** Birthday and homecoming anniversaries of the coming week, birthday first. */
export function countdownEntries(
  birthDate: string | null | undefined,
  adoptionDate: string | null | undefined,
  now: Date = new Date(),
): CountdownEntry[] {
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const out: CountdownEntry[] = [];
  for (const [kind, stored] of [
    ["birthday", birthDate],
    ["adoption", adoptionDate],
  ] as const) {
    const next = nextAnniversary(stored, today);
    if (next && next.days >= 0 && next.days <= 7 && next.years > 0) out.push({ kind, ...next });
  }
  return out;
}

export function countdownText(entry: CountdownEntry, name: string): string {
  const { years, days } = entry;
  if (entry.kind === "birthday") {
    if (days === 0) return `🎂 今天是 ${name} 的 ${years} 歲生日！祝健康快樂！`;
    if (days === 1) return `🎂 明天就是 ${name} 的 ${years} 歲生日囉！`;
    return `🎂 距離 ${name} ${years} 歲生日還有 ${days} 天`;
  }
  if (days === 0) return `🏠 今天是 ${name} 到家滿 ${years} 週年紀念日！`;
  if (days === 1) return `🏠 明天是 ${name} 到家滿 ${years} 週年紀念日！`;
  return `🏠 距離 ${name} 到家滿 ${years} 週年還有 ${days} 天`;
}

/** The change between the two newest weights in the pet's unit, signed; null without two weights. */
export function weightChangeText(latestKg: number, previousKg: number, unit: string): string {
  const change = latestKg - previousKg;
  const sign = change > 0 ? "+" : "";
  if (unit === "g") return `${sign}${Math.round(change * 1000)} g`;
  if (unit === "lb") return `${sign}${(change * 2.20462).toFixed(2)} lb`;
  return `${sign}${change.toFixed(2)} kg`;
}

/** The day's figures: the server's summary when it answers, else the totals of the day's intakes without targets. */
export interface DayFigures {
  calories: number;
  caloriesTarget: number | null;
  water: number;
  waterTarget: number | null;
  foodGrams: number;
  count: number;
  lastIntakeDate: string | null;
  daysSinceLast: number | null;
}

export function dayFigures(summary: DailySummary | undefined, intakes: readonly DailyIntakeRow[], today: string): DayFigures {
  if (summary) {
    return {
      calories: summary.total_calories_kcal,
      caloriesTarget: summary.target_calories_kcal,
      water: summary.total_water_ml,
      waterTarget: summary.target_water_ml,
      foodGrams: summary.total_food_grams,
      count: summary.intake_count,
      lastIntakeDate: summary.last_intake_date,
      daysSinceLast: summary.days_since_last_intake,
    };
  }
  const todays = intakes.filter((row) => row.recorded_date === today);
  const sum = (pick: (row: DailyIntakeRow) => number | null) =>
    Math.round(todays.reduce((total, row) => total + (pick(row) ?? 0), 0));
  const last = intakes.reduce<string | null>(
    (max, row) => (max === null || row.recorded_date > max ? row.recorded_date : max),
    null,
  );
  let daysSinceLast: number | null = null;
  if (last && /^\d{4}-\d{2}-\d{2}$/.test(last)) {
    const diff = Math.round((Date.parse(today) - Date.parse(last)) / 86_400_000);
    daysSinceLast = Math.max(0, diff);
  }
  return {
    calories: sum((r) => r.calories_kcal),
    caloriesTarget: null,
    water: sum((r) => r.water_ml),
    waterTarget: null,
    foodGrams: sum((r) => r.amount_grams),
    count: todays.length,
    lastIntakeDate: last,
    daysSinceLast,
  };
}

/** Percent of the target, whole, not capped; 0 without a target above 0. */
export function percentOf(total: number, target: number | null): number {
  return target !== null && target > 0 ? Math.round((total / target) * 100) : 0;
}
