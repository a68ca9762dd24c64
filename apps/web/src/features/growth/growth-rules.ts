import type { TriggeredWeightAlert } from "@/lib/types/weight";

export const ALERT_MODES = [
  { mode: "fixed_gte", label: "固定閾值：達標提醒 (≥ kg)" },
  { mode: "fixed_lte", label: "固定閾值：偏輕提醒 (≤ kg)" },
  { mode: "trend_drop_pct", label: "近 3 個月趨勢：異常消瘦 (下降 ≥ %)" },
  { mode: "trend_gain_pct", label: "近 3 個月趨勢：異常暴增 (上升 ≥ %)" },
] as const;

export const ALERT_PRESETS: Record<string, { threshold: string; message: string }> = {
  trend_drop_pct: { threshold: "10", message: "近 3 個月體重下降超過 10%，建議留意食慾或安排健檢" },
  trend_gain_pct: { threshold: "15", message: "近 3 個月體重上升超過 15%，注意熱量控制" },
  fixed_gte: { threshold: "2.5", message: "體重已滿 2.5 kg，可切換大規格驅蟲藥" },
  fixed_lte: { threshold: "3.5", message: "體重低於設定下限，建議追蹤飲食" },
};

export const SOURCE_LABELS: Record<string, string> = {
  home: "家用體重計",
  clinic: "獸醫院量測",
  other: "其他來源",
};

export const isTrendMode = (mode: string) => mode === "trend_drop_pct" || mode === "trend_gain_pct";

export function alertModeLabel(mode: string): string {
  return ALERT_MODES.find((m) => m.mode === mode)?.label ?? mode;
}

/** The entry unit of a pet: its stored unit, or its species' usual one. */
export function displayUnit(petUnit: string | null | undefined, speciesDefault: string): string {
  return petUnit || speciesDefault;
}

/**
 * The weight field's limits in the entry unit. The server refuses less than 0.01 kg, so the field's
 * minimum is that weight (10 g, 0.03 lb) rather than a figure the server would refuse.
 */
export function weightFieldLimits(unit: string): { step: string; min: string; placeholder: string } {
  if (unit === "g") return { step: "0.1", min: "10", placeholder: "135" };
  if (unit === "lb") return { step: "0.01", min: "0.03", placeholder: "9.5" };
  return { step: "0.01", min: "0.01", placeholder: "4.25" };
}

/**
 * The threshold field's grid: a fixed rule's kilograms to the gram, so a budgie or a hamster gets a rule
 * near its own weight; a trend rule's percent to the tenth.
 */
export function thresholdFieldLimits(mode: string): { step: string; min: string } {
  return isTrendMode(mode) ? { step: "0.1", min: "0.1" } : { step: "0.001", min: "0.001" };
}

/** The entered text in kilograms, or null when it is no positive number. The form's lb factor is 2.20462. */
export function enteredKilograms(text: string, unit: string): number | null {
  if (text.trim() === "") return null;
  const value = Number(text);
  if (!Number.isFinite(value) || value <= 0) return null;
  if (unit === "g") return value / 1000;
  if (unit === "lb") return value / 2.20462;
  return value;
}

export function bannerLine(alert: TriggeredWeightAlert): string {
  const change = alert.change_pct === null ? "" : `，幅度 ${alert.change_pct}%`;
  return `• ${alert.message}（目前 ${alert.current_weight_kg.toFixed(2)} kg${change}）`;
}

export function thresholdText(mode: string, threshold: number, windowDays: number): string {
  return `${threshold}${isTrendMode(mode) ? "%" : " kg"}（近 ${windowDays} 天）`;
}
