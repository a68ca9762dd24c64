import type { LabResultRow } from "@/lib/api/get-lab-results";
import type { MetricPreset, SpotlightSource } from "@/lib/species-profiles";
import type { VitalSymptomDto } from "@/lib/types/daily";
import type { DailySummary } from "@/lib/api/get-daily-summary";
import { anniversaryIn } from "@/lib/formatters";

export interface CountdownEntry {
  kind: "birthday" | "adoption";
  days: number;
  years: number;
}

function nextAnniversary(stored: string | null | undefined, today: Date): { days: number; years: number } | null {
  let next = anniversaryIn(stored, today.getFullYear());
  if (next && next.day.getTime() < today.getTime()) next = anniversaryIn(stored, today.getFullYear() + 1);
  if (!next) return null;
  // Rounded, so that a 23- or 25-hour day still counts as one.
  const days = Math.round((next.day.getTime() - today.getTime()) / 86_400_000);
  return { days, years: next.years };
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

/** The day's figures, from the server's summary only; zeros and no last intake while there is none. */
export interface DayFigures {
  calories: number;
  caloriesTarget: number;
  water: number;
  waterTarget: number;
  foodGrams: number;
  count: number;
  lastIntakeDate: string | null;
  daysSinceLast: number | null;
}

export function dayFigures(summary: DailySummary | undefined): DayFigures {
  return {
    calories: summary?.total_calories_kcal ?? 0,
    caloriesTarget: summary?.target_calories_kcal ?? 0,
    water: summary?.total_water_ml ?? 0,
    waterTarget: summary?.target_water_ml ?? 0,
    foodGrams: summary?.total_food_grams ?? 0,
    count: summary?.intake_count ?? 0,
    lastIntakeDate: summary?.last_intake_date ?? null,
    daysSinceLast: summary?.days_since_last_intake ?? null,
  };
}

/** Percent of the target, whole, not capped; 0 without a target above 0. */
export function percentOf(total: number, target: number): number {
  return target > 0 ? Math.round((total / target) * 100) : 0;
}

/** The newest result: the latest `recorded_at`, on a tie the later `created_at`. */
export function newestLab(rows: readonly LabResultRow[]): LabResultRow | null {
  let best: LabResultRow | null = null;
  for (const row of rows) {
    if (
      !best ||
      row.recorded_at > best.recorded_at ||
      (row.recorded_at === best.recorded_at && row.created_at >= best.created_at)
    ) {
      best = row;
    }
  }
  return best;
}

/** The newest body-length ("LEN") result, which stands in for an insect's weight. */
export const newestLength = (rows: readonly LabResultRow[]) => newestLab(rows.filter((r) => r.metric_code === "LEN"));

/** A result's metric name: the species' preset for its code, else its own name, else its code. */
export function metricName(presets: readonly MetricPreset[], row: LabResultRow): string {
  return presets.find((p) => p.code === row.metric_code)?.name || row.metric_name || row.metric_code;
}

export type Spotlight =
  | { kind: "lab"; lab: LabResultRow; count: number }
  | { kind: "symptom"; symptom: VitalSymptomDto; count: number }
  | { kind: "none" };

/**
 * What the spotlight card shows for a "metric" or "symptom" species: its own kind when there is a row,
 * else the other kind, else nothing. Symptoms come newest first.
 */
export function spotlightOf(
  source: Exclude<SpotlightSource, "weight_count">,
  labs: readonly LabResultRow[],
  symptoms: readonly VitalSymptomDto[],
): Spotlight {
  const lab = newestLab(labs);
  const symptom = symptoms[0] ?? null;
  if ((source === "metric" || !symptom) && lab) return { kind: "lab", lab, count: labs.length };
  if ((source === "symptom" || !lab) && symptom) return { kind: "symptom", symptom, count: symptoms.length };
  return { kind: "none" };
}

/** A click on the spotlight opens the daily screen for a symptom, the growth screen otherwise. */
export const spotlightTarget = (spotlight: Spotlight) => (spotlight.kind === "symptom" ? "daily" : "growth");
