import { estimateFoodPortion } from "@/lib/nutrition";
import { numberOrNull, positiveGrams, type PortionFields } from "@/lib/intake-portion";
import type { SymptomPreset } from "@/lib/species-profiles";
import type { CreateIntakeInput } from "@/lib/api/create-intake";
import type { CreateSymptomInput } from "@/lib/api/create-symptom";
import type { DailyIntakeRow } from "@/lib/types/daily";
import type { FoodItemDto } from "@/lib/types/food";

export const INTAKE_TYPES = [
  { value: "food", label: "主食 / 餐點" },
  { value: "water", label: "飲水" },
  { value: "supplement", label: "保健品" },
] as const;

/** Also the order of the kind selector. */
export const LOG_KINDS = [
  { value: "symptom", label: "異常症狀" },
  { value: "stool", label: "排便狀況" },
  { value: "urine", label: "排尿狀況" },
  { value: "temperature", label: "體溫" },
  { value: "custom", label: "自訂生理指標" },
] as const;

export const SEVERITIES = [
  { value: 1, label: "1 - 輕微 / 正常" },
  { value: 2, label: "2 - 中度需觀察" },
  { value: 3, label: "3 - 嚴重需就醫" },
] as const;

export const QUICK_WATER_ML = [30, 50, 100] as const;

/** Shown unclamped ("135%"); the ring clamps its own fill. A target of 0 gives 0. */
export function ringPercent(total: number, target: number): number {
  return target > 0 ? Math.round((100 * total) / target) : 0;
}

export function sinceLastIntakeText(days: number | null | undefined): string {
  if (days === null || days === undefined) return "尚無紀錄";
  return days === 0 ? "今日已餵食" : `已過 ${days} 天`;
}

export function foodOptionLabel(food: Pick<FoodItemDto, "brand" | "product_name" | "kcal_per_100g">): string {
  const base = `${food.brand} — ${food.product_name}`;
  return food.kcal_per_100g ? `${base} (${food.kcal_per_100g} kcal/100g)` : base;
}

/** The note under the intake fields once a picked food's label gave a value; null otherwise. */
export function estimateNote(food: FoodItemDto | undefined, gramsText: string): string | null {
  const grams = positiveGrams(gramsText);
  if (!food || grams === null) return null;
  const estimate = estimateFoodPortion(food, grams);
  const parts: string[] = [];
  if (estimate.caloriesKcal !== null)
    parts.push(`熱量約 ${estimate.caloriesKcal} kcal${estimate.caloriesEstimated ? "（推估值）" : ""}`);
  if (estimate.waterMl !== null) parts.push(`濕食含水約 ${estimate.waterMl} ml`);
  if (parts.length === 0) return null;
  return `已依食品標示自動換算：${parts.join("、")}（可直接手動微調）`;
}

export interface IntakeFormState extends PortionFields {
  intakeType: string;
  foodId: string;
  itemName: string;
  time: string;
  notes: string;
}

export function initialIntakeForm(time: string): IntakeFormState {
  return { intakeType: "food", foodId: "", itemName: "", grams: "", kcal: "", ml: "", time, notes: "" };
}

/** Null when the trimmed name is empty: nothing is sent then. */
export function intakeRequest(form: IntakeFormState, viewedDate: string): CreateIntakeInput | null {
  const itemName = form.itemName.trim();
  if (itemName === "") return null;
  const notes = form.notes.trim();
  return {
    recorded_date: viewedDate,
    recorded_time: form.time === "" ? null : form.time,
    intake_type: form.intakeType,
    food_id: form.foodId === "" ? null : form.foodId,
    item_name: itemName,
    amount_grams: numberOrNull(form.grams),
    water_ml: numberOrNull(form.ml),
    calories_kcal: numberOrNull(form.kcal),
    notes: notes === "" ? null : notes,
  };
}

/** The type and the time stay for the next entry. */
export function intakeFormAfterSave(form: IntakeFormState): IntakeFormState {
  return { ...form, foodId: "", itemName: "", grams: "", kcal: "", ml: "", notes: "" };
}

export function quickWaterRequest(ml: number, viewedDate: string, time: string): CreateIntakeInput {
  return {
    recorded_date: viewedDate,
    recorded_time: time,
    intake_type: "water",
    food_id: null,
    item_name: `快速補水 ${ml} ml`,
    amount_grams: null,
    water_ml: ml,
    calories_kcal: null,
  };
}

/** The second line of an intake row: each amount present, then the notes. */
export function intakeDetail(intake: Pick<DailyIntakeRow, "amount_grams" | "calories_kcal" | "water_ml" | "notes">): string {
  const parts: string[] = [];
  if (intake.amount_grams !== null) parts.push(`${intake.amount_grams} g`);
  if (intake.calories_kcal !== null) parts.push(`${intake.calories_kcal} kcal`);
  if (intake.water_ml !== null) parts.push(`${intake.water_ml} ml`);
  const amounts = parts.join(" ");
  return intake.notes ? `${amounts}・${intake.notes}` : amounts;
}

export function linkOptionLabel(intake: Pick<DailyIntakeRow, "recorded_date" | "recorded_time" | "item_name">): string {
  return `${intake.recorded_date} ${intake.recorded_time ?? ""} — ${intake.item_name}`;
}

export const LINK_CHOICES = 20;

export interface SymptomFormState {
  kind: string;
  title: string;
  time: string;
  severity: number;
  value: string;
  unit: string;
  linkedIntakeId: string;
  attachments: string[];
  notes: string;
}

export function initialSymptomForm(time: string): SymptomFormState {
  return { kind: "symptom", title: "", time, severity: 2, value: "", unit: "", linkedIntakeId: "", attachments: [], notes: "" };
}

/** A preset sets kind, title and severity, and the unit only when it has one. */
export function withPreset(form: SymptomFormState, preset: SymptomPreset): SymptomFormState {
  return { ...form, kind: preset.kind, title: preset.label, severity: preset.severity, unit: preset.unit ?? form.unit };
}

export function symptomRequest(form: SymptomFormState, viewedDate: string): CreateSymptomInput | null {
  const title = form.title.trim();
  if (title === "") return null;
  const unit = form.unit.trim();
  const notes = form.notes.trim();
  return {
    recorded_date: viewedDate,
    recorded_time: form.time === "" ? null : form.time,
    log_kind: form.kind,
    title,
    severity: form.severity,
    numeric_value: numberOrNull(form.value),
    unit: unit === "" ? null : unit,
    linked_intake_id: form.linkedIntakeId === "" ? null : form.linkedIntakeId,
    attachment_urls: form.attachments,
    notes: notes === "" ? null : notes,
  };
}

/** Kind, severity and time stay for the next entry. */
export function symptomFormAfterSave(form: SymptomFormState): SymptomFormState {
  return { ...form, title: "", value: "", unit: "", linkedIntakeId: "", attachments: [], notes: "" };
}
