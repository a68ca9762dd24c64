import { labelOf } from "@/lib/choices";
import { changedFields } from "@/lib/changed-fields";
import { NEGATIVE_FLOOR, gridText } from "@/lib/number-grid";
import type { DailyIntakeRow, VitalSymptomDto } from "@/lib/types/daily";
import type { WeightLogRow } from "@/lib/types/weight";
import type { CreateHealthRecordInput, HealthRecordInput, LabResultInput, LabResultRow } from "./types";

export const RECORD_TYPES = [
  { value: "vaccine", label: "預防針 / 疫苗" },
  { value: "deworming", label: "驅蟲" },
  { value: "surgery", label: "結紮 / 手術" },
  { value: "medication", label: "用藥紀錄" },
  { value: "checkup", label: "健康檢查 / 血檢" },
  { value: "diet_change", label: "換糧紀錄" },
  { value: "other", label: "其他醫療" },
] as const;

export function recordTypeLabel(type: string): string {
  return labelOf(RECORD_TYPES, type);
}

export const PIN_COLORS: Record<string, string> = {
  vaccine: "#2563EB",
  deworming: "#7C3AED",
  surgery: "#DC2626",
  medication: "#D97706",
  checkup: "#0891B2",
  diet_change: "#16A34A",
  other: "#475569",
};

export const pinColor = (type: string) => PIN_COLORS[type] ?? "#475569";

export const isPdf = (url: string) => url.toLowerCase().endsWith(".pdf");

/**
 * How an attachment may be shown: files of the API and the page's own previews render; anything else
 * (another host, a script address, a typo) stays inert text.
 */
export function attachmentKind(url: string): "file" | "preview" | "inert" {
  if (/^\/api\/v1\/files\/[^/\\]/.test(url) && !url.includes("..")) return "file";
  if (url.startsWith("blob:") || url.startsWith("data:image/")) return "preview";
  return "inert";
}

/** The amount text in minor units (halves upwards), or null when empty or not a number. */
export function amountMinor(text: string): number | null {
  if (text.trim() === "") return null;
  const value = Number(text);
  if (!Number.isFinite(value)) return null;
  return Math.round(value * 100);
}

/**
 * The medication times: null for a blank text, else the HH:MM pieces between commas (ASCII or
 * full-width) and white space, in the order typed; the list may be empty.
 */
export function medRemindTimes(text: string): string[] | null {
  if (text.trim() === "") return null;
  return text
    .split(/[,，\s]+/)
    .map((p) => p.trim())
    .filter((p) => /^\d{2}:\d{2}$/.test(p));
}

const trimmedOrNull = (text: string) => (text.trim() === "" ? null : text.trim());

export interface HealthFormState {
  editingId: string | null;
  recordType: string;
  title: string;
  date: string;
  clinic: string;
  vet: string;
  dosage: string;
  showOnChart: boolean;
  notes: string;
  attachments: string[];
  amount: string;
  followUp: string;
  medTimes: string;
  /** An edit's body as the form opened it: a save sends only what differs from it. */
  opened?: HealthRecordInput;
}

export function initialHealthForm(today: string): HealthFormState {
  return {
    editingId: null,
    recordType: "vaccine",
    title: "",
    date: today,
    clinic: "",
    vet: "",
    dosage: "",
    showOnChart: true,
    notes: "",
    attachments: [],
    amount: "",
    followUp: "",
    medTimes: "",
  };
}

/** The health tab's state, kept by the growth screen so that it outlives the tab and a pet switch. */
export interface HealthTabState {
  form: HealthFormState;
  /** The pet of the record being edited, whose queries an update refreshes. */
  editingPetId: string | null;
  ascending: boolean;
}

export const initialHealthTab = (today: string): HealthTabState => ({
  form: initialHealthForm(today),
  editingPetId: null,
  ascending: true,
});

/**
 * A new record being typed stays over a pet switch and saves for the pet then shown; an edit belongs to the
 * other pet's record, so it gives way to a fresh form.
 */
export function healthTabAfterPetSwitch(s: HealthTabState, today: string): HealthTabState {
  if (s.form.editingId === null) return s;
  return { ...initialHealthTab(today), ascending: s.ascending };
}

/** Every key of an update, blanks as null so that emptying a field clears it. */
export function healthRecordBody(form: HealthFormState): HealthRecordInput {
  return {
    record_type: form.recordType,
    title: form.title,
    recorded_at: form.date,
    clinic_name: trimmedOrNull(form.clinic),
    vet_name: trimmedOrNull(form.vet),
    dosage: trimmedOrNull(form.dosage),
    show_on_weight_chart: form.showOnChart,
    attachment_urls: form.attachments,
    notes: trimmedOrNull(form.notes),
  };
}

export function createHealthRecordBody(form: HealthFormState): CreateHealthRecordInput {
  const minor = amountMinor(form.amount);
  const booked = minor !== null && minor > 0;
  return {
    ...healthRecordBody(form),
    expense_amount_minor: booked ? minor : null,
    expense_currency: booked ? "TWD" : null,
    follow_up_date: form.followUp === "" ? null : form.followUp,
    med_remind_times: medRemindTimes(form.medTimes),
  };
}

/** Stable sort by date; records of one date keep the server's order in both directions. */
export function sortRecordsByDate<T extends { recorded_at: string }>(rows: readonly T[], ascending: boolean): T[] {
  return [...rows].sort((a, b) => {
    const c = a.recorded_at.localeCompare(b.recorded_at);
    return ascending ? c : -c;
  });
}

// ---- lab results ----

export type RangeFlag = "high" | "low" | null;

/** A value equal to a bound is in range; each result is judged by its own bounds. */
export function rangeFlag(value: number, low: number | null | undefined, high: number | null | undefined): RangeFlag {
  if (high !== null && high !== undefined && value > high) return "high";
  if (low !== null && low !== undefined && value < low) return "low";
  return null;
}

/** Distinct codes in order of first appearance. */
export function metricCodes(rows: readonly { metric_code: string }[]): string[] {
  return [...new Set(rows.map((r) => r.metric_code))];
}

export function shownCode(chosen: string, codes: readonly string[]): string {
  return codes.includes(chosen) ? chosen : (codes[0] ?? "");
}

export function rangeText(row: Pick<LabResultRow, "ref_low" | "ref_high" | "unit">): string {
  if (row.ref_low === null && row.ref_high === null) return "—";
  return `${row.ref_low ?? "—"} ~ ${row.ref_high ?? "—"} ${row.unit}`;
}

/**
 * The grid of the lab value and bound fields. The server takes any number; water tests and some blood values
 * are read to the thousandth (ammonia 0.025 mg/L), so a hundredth grid would refuse real readings.
 */
export const LAB_NUMBER_STEP = 0.001;
const LAB_RULE = { step: LAB_NUMBER_STEP, min: NEGATIVE_FLOOR };

export interface LabFormState {
  editingId: string | null;
  code: string;
  name: string;
  value: string;
  unit: string;
  low: string;
  high: string;
  date: string;
  clinic: string;
  notes: string;
}

export function initialLabForm(today: string): LabFormState {
  return {
    editingId: null,
    code: "BUN",
    name: "尿素氮 (腎功能)",
    value: "",
    unit: "mg/dL",
    low: "16",
    high: "36",
    date: today,
    clinic: "",
    notes: "",
  };
}

/** The labs tab's state, kept by the growth screen so that it outlives the tab and a pet switch. */
export interface LabsTabState {
  form: LabFormState;
  /** The pet of the row being edited, whose queries an update refreshes. */
  editingPetId: string | null;
  /** The row being edited as its form opened; kept here so that it outlives the tab as the form does. */
  opened: OpenedLab | null;
  chosenCode: string;
}

export const initialLabsTab = (today: string): LabsTabState => ({
  form: initialLabForm(today),
  editingPetId: null,
  opened: null,
  chosenCode: "",
});

/** As for health records: a lab panel being copied in stays, an edit of the other pet's row does not. */
export function labsTabAfterPetSwitch(s: LabsTabState, today: string): LabsTabState {
  if (s.form.editingId === null) return s;
  return { ...initialLabsTab(today), chosenCode: s.chosenCode };
}

const numberOrNull = (text: string) => (text.trim() === "" ? null : Number(text));

/** The body of a create or update, or null when the value is not a finite number. */
export function labResultBody(form: LabFormState): LabResultInput | null {
  const value = form.value.trim() === "" ? Number.NaN : Number(form.value);
  if (!Number.isFinite(value)) return null;
  return {
    recorded_at: form.date,
    metric_code: form.code,
    metric_name: form.name,
    value,
    unit: form.unit,
    ref_low: numberOrNull(form.low),
    ref_high: numberOrNull(form.high),
    clinic_name: trimmedOrNull(form.clinic),
    notes: trimmedOrNull(form.notes),
  };
}

/** A value travels with its unit and reference range, so no row pairs one page's number with another's unit. */
const LAB_TOGETHER = [["value", "unit", "ref_low", "ref_high"]] as const;

/** A lab result as its edit form opened: the body the form would send then. */
export interface OpenedLab {
  id: string;
  body: LabResultInput | null;
  /** The numbers as stored, which the fields show on their grid: an untouched one travels so. */
  stored: Pick<LabResultInput, "value" | "ref_low" | "ref_high">;
}

export function openedLab(row: LabResultRow, form: LabFormState): OpenedLab {
  const stored = { value: row.value, ref_low: row.ref_low, ref_high: row.ref_high };
  return { id: row.id, body: labResultBody(labFormFromRow(row, form)), stored };
}

/** What an edit sends: only what changed here, so a change made on another page while the form was open stays. */
export function labEdit(opened: OpenedLab, body: LabResultInput): Partial<LabResultInput> {
  return opened.body ? changedFields(opened.body, body, LAB_TOGETHER, opened.stored) : body;
}

export function labFormFromRow(row: LabResultRow, form: LabFormState): LabFormState {
  return {
    ...form,
    editingId: row.id,
    code: row.metric_code,
    name: row.metric_name,
    // On the fields' grid, which the save would otherwise refuse.
    value: gridText(row.value, LAB_RULE),
    unit: row.unit,
    low: row.ref_low === null ? "" : gridText(row.ref_low, LAB_RULE),
    high: row.ref_high === null ? "" : gridText(row.ref_high, LAB_RULE),
    date: row.recorded_at,
    clinic: row.clinic_name ?? "",
    notes: row.notes ?? "",
  };
}

// ---- weight chart and overlay ----

export function unitFactor(unit: string): number {
  if (unit === "g") return 1000;
  if (unit === "lb") return 2.20462;
  return 1;
}

/** Kilograms in the pet's unit: one decimal for grams, two otherwise. */
export function plottedWeight(kilograms: number, unit: string): number {
  const places = unit === "g" ? 10 : 100;
  return Math.round(kilograms * unitFactor(unit) * places) / places;
}

export type OverlayChoice = "water" | "calories" | "temperature" | `lab:${string}`;

export interface OverlaySeries {
  dates: string[];
  left: (number | null)[];
  right: (number | null)[];
  name: string;
  unit: string;
}

/** The weight in kg against the chosen series, over the union of their dates. */
export function overlaySeries(
  choice: OverlayChoice,
  weights: readonly WeightLogRow[],
  labs: readonly LabResultRow[],
  intakes: readonly DailyIntakeRow[],
  symptoms: readonly VitalSymptomDto[],
): OverlaySeries {
  const left = new Map<string, number>();
  for (const w of weights) left.set(w.recorded_at, w.weight_kg);

  const right = new Map<string, number>();
  let name: string;
  let unit: string;
  if (choice === "water" || choice === "calories") {
    const key = choice === "water" ? "water_ml" : "calories_kcal";
    name = choice === "water" ? "每日飲水量" : "每日熱量";
    unit = choice === "water" ? "ml" : "kcal";
    for (const i of intakes) {
      const v = i[key];
      if (v === null || v === undefined) continue;
      right.set(i.recorded_date, (right.get(i.recorded_date) ?? 0) + v);
    }
  } else if (choice === "temperature") {
    name = "體溫";
    unit = "°C";
    for (const s of symptoms) {
      if (s.log_kind === "temperature" && s.numeric_value !== null) right.set(s.recorded_date, s.numeric_value);
    }
  } else {
    const code = choice.slice(4);
    const rows = labs.filter((l) => l.metric_code === code);
    const first = rows[0];
    name = first ? `${code} (${first.metric_name})` : code;
    unit = first ? first.unit : "";
    for (const r of rows) right.set(r.recorded_at, r.value);
  }
  const dates = [...new Set([...left.keys(), ...right.keys()])].sort();
  return {
    dates,
    left: dates.map((d) => left.get(d) ?? null),
    right: dates.map((d) => right.get(d) ?? null),
    name,
    unit,
  };
}
