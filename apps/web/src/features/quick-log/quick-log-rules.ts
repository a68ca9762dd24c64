import { weightText } from "@/lib/formatters";
import { numberOrNull } from "@/lib/intake-portion";
import type { SymptomPreset } from "@/lib/species-profiles";
import type { CreateIntakeInput } from "@/lib/api/create-intake";
import type { CreateSymptomInput } from "@/lib/api/create-symptom";
import type { DiaryEntryInput } from "@/lib/types/diary";
import type { TriggeredWeightAlert } from "@/lib/types/weight";

export type QuickLogMode = "intake" | "symptom" | "weight" | "photo";

export const MODE_LABELS: Record<QuickLogMode, string> = {
  intake: "飲食/飲水",
  symptom: "症狀/觀察",
  weight: "體重",
  photo: "拍日記",
};

/** The weight mode only for animals that are weighed. */
export function modesFor(usesWeight: boolean): QuickLogMode[] {
  return usesWeight ? ["intake", "symptom", "weight", "photo"] : ["intake", "symptom", "photo"];
}

/** The sheet closes this long after a successful save. */
export const CLOSE_AFTER_SUCCESS_MS = 650;

export const WATER_STEPS_ML = [30, 50, 100, 150, 200] as const;

export interface QuickIntakeState {
  kind: "food" | "water";
  foodId: string;
  itemName: string;
  grams: string;
  kcal: string;
  ml: string;
}

export const initialQuickIntake: QuickIntakeState = { kind: "food", foodId: "", itemName: "", grams: "", kcal: "", ml: "" };

/** An empty field counts as 0. */
export function addWater(ml: string, step: number): string {
  const current = Number(ml);
  return String((ml.trim() === "" || !Number.isFinite(current) ? 0 : current) + step);
}

/** No check before sending: an empty water amount goes as null. */
export function quickIntakeRequest(state: QuickIntakeState, date: string, time: string): CreateIntakeInput {
  const food = state.kind === "food";
  return {
    recorded_date: date,
    recorded_time: time,
    intake_type: state.kind,
    food_id: food && state.foodId !== "" ? state.foodId : null,
    item_name: food ? state.itemName.trim() || "日常餵食" : "飲水補給",
    amount_grams: food ? numberOrNull(state.grams) : null,
    water_ml: numberOrNull(state.ml),
    calories_kcal: food ? numberOrNull(state.kcal) : null,
  };
}

export function quickIntakeAfterSave(state: QuickIntakeState): QuickIntakeState {
  return { ...state, foodId: "", itemName: "", grams: "", kcal: "", ml: "" };
}

export interface QuickSymptomState {
  kind: string;
  title: string;
  severity: number;
  notes: string;
}

export const initialQuickSymptom: QuickSymptomState = { kind: "symptom", title: "", severity: 2, notes: "" };

/** The sheet takes kind, title and severity from a chip; never its unit. */
export function withQuickPreset(state: QuickSymptomState, preset: SymptomPreset): QuickSymptomState {
  return { ...state, kind: preset.kind, title: preset.label, severity: preset.severity };
}

export const EMPTY_SYMPTOM_MESSAGE = "請點選快捷標籤或輸入症狀／觀察項目";

export function quickSymptomRequest(state: QuickSymptomState, date: string, time: string): CreateSymptomInput | null {
  const title = state.title.trim();
  if (title === "") return null;
  const notes = state.notes.trim();
  return {
    recorded_date: date,
    recorded_time: time,
    log_kind: state.kind,
    title,
    severity: state.severity,
    notes: notes === "" ? null : notes,
  };
}

/** One line of the sheet's warning: the rule's message and the weight it fired on, in the pet's unit. */
export function firedAlertLine(alert: TriggeredWeightAlert, unit: string): string {
  const change = alert.change_pct === null ? "" : `，幅度 ${alert.change_pct}%`;
  return `• ${alert.message}（目前 ${weightText(alert.current_weight_kg, unit)}${change}）`;
}

/** Null for anything that is not a finite weight above 0. */
export function enteredWeight(text: string): number | null {
  if (text.trim() === "") return null;
  const value = Number(text);
  return Number.isFinite(value) && value > 0 ? value : null;
}

export function quickPhotoRequest(petId: string, date: string, photoUrl: string, caption: string): DiaryEntryInput {
  const trimmed = caption.trim();
  return {
    pet_id: petId,
    entry_date: date,
    caption: trimmed === "" ? null : trimmed,
    photo_urls: [photoUrl],
    tags: ["手機隨手記"],
  };
}
