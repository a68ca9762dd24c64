// What a download gives in the sandbox: built from the in-memory journal, saved through an object address.
import { clickDownloadLink, saveBlob } from "../download";
import { nowIso } from "./clock";
import type { Rec } from "./records";
import { newestFirst } from "./rules";
import type { SandboxState } from "./state";

function csvField(value: unknown): string {
  const text = value === null || value === undefined ? "" : String(value);
  return `"${text.replace(/"/g, '""')}"`;
}

function csv(header: string[], rows: unknown[][]): string {
  return "\uFEFF" + [header, ...rows].map((row) => row.map(csvField).join(",")).join("\n");
}

const major = (minor: unknown) => (Number(minor) / 100).toFixed(2);

function petIdOf(path: string, suffix: string): string | null {
  const match = new RegExp(`/pets/([^/]+)/export/${suffix}`).exec(path);
  return match ? decodeURIComponent(match[1]!) : null;
}

export interface DemoFile {
  name: string;
  type: string;
  content: string;
}

/** The file the sandbox offers for a requested download path. */
export function demoFile(state: SandboxState, path: string, fallbackName: string): DemoFile {
  const csvType = "text/csv;charset=utf-8";
  if (path.includes("/backup/export")) {
    const content = JSON.stringify({ ...state, demo_backup: true, exported_at: nowIso() }, null, 2);
    return { name: "demo-backup.json", type: "application/json;charset=utf-8", content };
  }
  if (path.includes("/export/expenses.csv")) {
    const rows = newestFirst(state.lists.expenses, "expense_date").map((e: Rec) => [
      e.expense_date,
      e.category,
      e.item_name,
      e.currency,
      major(e.net_amount_minor),
      e.vendor ?? "",
    ]);
    return { name: fallbackName, type: csvType, content: csv(["日期", "類別", "項目", "幣別", "實付金額", "店家"], rows) };
  }
  const weightsPet = petIdOf(path, "weights\\.csv");
  if (weightsPet) {
    const rows = state.lists.weights
      .filter((w) => w.pet_id === weightsPet)
      .map((w) => [w.recorded_at, w.weight_kg, w.source_name ?? w.source_type, w.bcs_score ?? "", w.notes ?? ""]);
    return { name: fallbackName, type: csvType, content: csv(["日期", "體重(kg)", "來源", "BCS", "備註"], rows) };
  }
  const labsPet = petIdOf(path, "labs\\.csv");
  if (labsPet) {
    const rows = state.lists.labs
      .filter((l) => l.pet_id === labsPet)
      .map((l) => [
        l.recorded_at,
        l.metric_code,
        l.metric_name,
        l.value,
        l.unit,
        l.ref_low ?? "",
        l.ref_high ?? "",
        l.clinic_name ?? "",
      ]);
    return {
      name: fallbackName,
      type: csvType,
      content: csv(["日期", "指標代碼", "名稱", "數值", "單位", "參考低值", "參考高值", "醫院"], rows),
    };
  }
  const intakesPet = petIdOf(path, "intakes\\.csv");
  if (intakesPet) {
    const rows = state.lists.intakes
      .filter((i) => i.pet_id === intakesPet)
      .map((i) => [
        i.recorded_date,
        i.recorded_time ?? "",
        i.intake_type,
        i.item_name,
        i.amount_grams ?? "",
        i.water_ml ?? "",
        i.calories_kcal ?? "",
      ]);
    return {
      name: fallbackName,
      type: csvType,
      content: csv(["日期", "時間", "類型", "品項", "克數", "飲水(ml)", "熱量(kcal)"], rows),
    };
  }
  return { name: fallbackName, type: "text/plain;charset=utf-8", content: "Demo Export" };
}

/** Saves a sandbox download in the browser; returns the file name used. */
export function saveDemoDownload(state: SandboxState, path: string, fallbackName: string): string {
  if (path.startsWith("data:") || path.startsWith("blob:")) {
    clickDownloadLink(path, fallbackName);
    return fallbackName;
  }
  const file = demoFile(state, path, fallbackName);
  saveBlob(new Blob([file.content], { type: file.type }), file.name);
  return file.name;
}
