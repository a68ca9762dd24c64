// Runs one scenario against the sandbox and against a real tavvik-server, and compares the members (and their
// order) of every reply, so the sandbox cannot drift from the API it imitates.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { dayOffset } from "./clock";
import { createDemoSandbox } from "./index";
import type { Rec } from "./records";

const ROOT = resolve(__dirname, "../../../../..");
const SERVER = process.env.TAVVIK_SERVER ?? join(ROOT, "build", "bin", "tavvik-server");

type Call = (method: string, path: string, body?: unknown) => Promise<unknown>;

interface Step {
  name: string;
  method: string;
  path: (v: Rec) => string;
  body?: (v: Rec) => unknown;
  /** Stores the reply's id under this name for later steps. */
  save?: string;
  /** Members whose keys are data (codes, settings), compared as maps. */
  maps?: string[];
}

const id = (name: string) => (v: Rec) => String(v[name]);
const get = (name: string, path: (v: Rec) => string, more: Partial<Step> = {}): Step => ({ name, method: "GET", path, ...more });
const post = (name: string, path: (v: Rec) => string, body?: (v: Rec) => unknown, save?: string): Step => ({
  name,
  method: "POST",
  path,
  body,
  save,
});

const SCENARIO: Step[] = [
  get("system info", () => "/system/info"),
  post(
    "create pet",
    () => "/pets",
    () => ({ name: "Contract", species: "cat", birth_date: dayOffset(-400) }),
    "pet",
  ),
  get("list pets", () => "/pets"),
  get("get pet", (v) => `/pets/${id("pet")(v)}`),
  { name: "update pet", method: "PATCH", path: (v) => `/pets/${id("pet")(v)}`, body: () => ({ notes: "n" }) },
  post(
    "add weight",
    (v) => `/pets/${id("pet")(v)}/weights`,
    () => ({ weight_kg: 4.2, recorded_at: dayOffset(-20) }),
    "weight",
  ),
  post(
    "add second weight",
    (v) => `/pets/${id("pet")(v)}/weights`,
    () => ({ weight_kg: 4.4, recorded_at: dayOffset(-5) }),
  ),
  get("list weights", (v) => `/pets/${id("pet")(v)}/weights`),
  post(
    "add alert",
    (v) => `/pets/${id("pet")(v)}/weight-alerts`,
    () => ({ alert_mode: "fixed_gte", threshold_value: 9, message: "heavy" }),
    "alert",
  ),
  get("list alerts", (v) => `/pets/${id("pet")(v)}/weight-alerts`),
  post("reset alert", (v) => `/weight-alerts/${id("alert")(v)}/reset`),
  post(
    "add health record",
    (v) => `/pets/${id("pet")(v)}/health-records`,
    () => ({
      record_type: "checkup",
      title: "Check",
      recorded_at: dayOffset(-10),
      expense_amount: 100,
      follow_up_date: dayOffset(20),
    }),
    "record",
  ),
  get("list health records", (v) => `/pets/${id("pet")(v)}/health-records`),
  {
    name: "update health record",
    method: "PATCH",
    path: (v) => `/health-records/${id("record")(v)}`,
    body: () => ({ title: "Check 2" }),
  },
  post(
    "add intake",
    (v) => `/pets/${id("pet")(v)}/intakes`,
    () => ({ intake_type: "food", item_name: "Kibble", amount_grams: 30, calories_kcal: 100 }),
    "intake",
  ),
  get("list intakes", (v) => `/pets/${id("pet")(v)}/intakes`),
  get("daily summary", (v) => `/pets/${id("pet")(v)}/daily-summary`),
  post(
    "add symptom",
    (v) => `/pets/${id("pet")(v)}/symptoms`,
    (v) => ({ log_kind: "symptom", title: "嘔吐", severity: 2, linked_intake_id: v.intake }),
    "symptom",
  ),
  get("list symptoms", (v) => `/pets/${id("pet")(v)}/symptoms`),
  post(
    "add lab result",
    (v) => `/pets/${id("pet")(v)}/lab-results`,
    () => ({
      recorded_at: dayOffset(-3),
      metric_code: "BUN",
      metric_name: "BUN",
      value: 30,
      unit: "mg/dL",
      ref_low: 16,
      ref_high: 36,
    }),
    "lab",
  ),
  get("list lab results", (v) => `/pets/${id("pet")(v)}/lab-results`),
  { name: "update lab result", method: "PATCH", path: (v) => `/lab-results/${id("lab")(v)}`, body: () => ({ value: 31 }) },
  get("growth chart", (v) => `/pets/${id("pet")(v)}/growth-chart`),
  get("vet card", (v) => `/pets/${id("pet")(v)}/vet-card`),
  post(
    "add inventory",
    () => "/inventory",
    () => ({ name: "Pills", category: "medicine", quantity: 2, unit: "pc", low_stock_threshold: 2 }),
    "item",
  ),
  get("list inventory", () => "/inventory"),
  post(
    "add schedule",
    () => "/schedules",
    (v) => ({
      pet_id: v.pet,
      title: "Pill",
      category: "medication",
      interval_days: 1,
      next_due_date: dayOffset(0),
      linked_inventory_id: v.item,
      consume_quantity: 1,
      sync_to_health_record: true,
    }),
    "schedule",
  ),
  get("list schedules", () => "/schedules"),
  { name: "update schedule", method: "PATCH", path: (v) => `/schedules/${id("schedule")(v)}`, body: () => ({ title: "Pill 2" }) },
  post(
    "check in",
    (v) => `/schedules/${id("schedule")(v)}/complete`,
    () => ({}),
  ),
  get("care logs", () => "/care-logs"),
  post(
    "snooze",
    (v) => `/schedules/${id("schedule")(v)}/snooze`,
    () => ({ days: 2 }),
  ),
  post(
    "add expense",
    () => "/expenses",
    (v) => ({
      pet_id: v.pet,
      category: "dry_food",
      item_name: "Food",
      expense_date: dayOffset(-1),
      currency: "USD",
      original_amount_minor: 1000,
      discount_amount_minor: 100,
    }),
    "expense",
  ),
  get("list expenses", () => "/expenses"),
  get("expense stats", () => "/expenses/stats", { maps: ["by_category"] }),
  {
    name: "update expense",
    method: "PATCH",
    path: (v) => `/expenses/${id("expense")(v)}`,
    body: () => ({ item_name: "Food 2" }),
  },
  post(
    "mark paid",
    (v) => `/expenses/${id("expense")(v)}/mark-paid`,
    () => ({}),
  ),
  post(
    "add recurring",
    () => "/recurring-expenses",
    () => ({ category: "litter", item_name: "Sand", amount_minor: 50000, interval_days: 30, next_due_date: dayOffset(5) }),
    "recurring",
  ),
  get("list recurring", () => "/recurring-expenses"),
  post("process due", () => "/recurring-expenses/process-due"),
  post("record now", (v) => `/recurring-expenses/${id("recurring")(v)}/record-now`),
  post(
    "add comparison",
    () => "/price-comparisons",
    () => ({
      category: "litter",
      product_name: "Sand",
      pack_count: 2,
      unit_weight_grams: 5000,
      total_price_minor: 60000,
      recorded_at: dayOffset(0),
    }),
    "comparison",
  ),
  get("list comparisons", () => "/price-comparisons?sort_by=kg"),
  get("exchange rates", () => "/settings/exchange-rates", { maps: ["rates_to_base", "custom_overrides"] }),
  post(
    "add food",
    () => "/foods",
    () => ({ species: "cat", brand: "B", product_name: "P", food_type: "dry", proteins: ["雞肉"], kcal_per_100g: 380 }),
    "food",
  ),
  get("list foods", () => "/foods"),
  {
    name: "review food",
    method: "PUT",
    path: (v) => `/pets/${id("pet")(v)}/food-reviews`,
    body: (v) => ({ food_id: v.food, tier: "T1", palatability_rating: 4 }),
  },
  get("list reviews", (v) => `/pets/${id("pet")(v)}/food-reviews`),
  get("food matrix", () => "/food-matrix"),
  post(
    "add wiki note",
    () => "/wiki",
    () => ({ title: "Note", content_markdown: "# hi", tags: ["a"], pinned: true }),
    "note",
  ),
  get("list wiki", () => "/wiki"),
  post(
    "add diary entry",
    () => "/diary",
    (v) => ({ pet_id: v.pet, caption: "Day", photo_urls: [], tags: ["t"] }),
    "diary",
  ),
  get("list diary", () => "/diary"),
  get("calendar", () => `/calendar?month=${dayOffset(0).slice(0, 7)}`),
  post(
    "add clinic",
    () => "/vet-clinics",
    () => ({ name: "Clinic", phone: "1" }),
    "clinic",
  ),
  get("list clinics", () => "/vet-clinics"),
  post(
    "add document",
    () => "/documents",
    (v) => ({ pet_id: v.pet, doc_type: "other", title: "Doc", file_url: "/api/v1/files/x.pdf" }),
    "document",
  ),
  get("list documents", (v) => `/documents?pet_id=${id("pet")(v)}`),
  get("backup reminder", () => "/backup/reminder-status"),
  post(
    "reminder config",
    () => "/backup/reminder-config",
    () => ({ reminder_days: 30 }),
  ),
  get("LAN status", () => "/sync/lan/status"),
];

/** Members and their order, recursively; scalars and nulls carry no shape. */
function shape(value: unknown, maps: string[] = [], key = ""): unknown {
  if (maps.includes(key)) return "map";
  if (Array.isArray(value)) return value.length > 0 ? ["list", shape(value[0], maps)] : "list";
  if (value && typeof value === "object") return Object.entries(value).map(([k, v]) => [k, shape(v, maps, k)]);
  return null;
}

/** Every element of a sandbox list is held against the real list's first element; null matches anything. */
function compare(real: unknown, demo: unknown, maps: string[], where: string, problems: string[], key = ""): void {
  if (real === null || demo === null || real === undefined || demo === undefined) return;
  if (maps.includes(key)) return;
  if (Array.isArray(real) && Array.isArray(demo)) {
    if (real.length === 0) return;
    demo.forEach((item, i) => compare(real[0], item, maps, `${where}[${i}]`, problems));
    return;
  }
  if (typeof real === "object" && typeof demo === "object") {
    const a = Object.keys(real as Rec);
    const b = Object.keys(demo as Rec);
    if (a.join() !== b.join()) {
      problems.push(`${where}: server ${JSON.stringify(a)} / sandbox ${JSON.stringify(b)}`);
      return;
    }
    for (const k of a) compare((real as Rec)[k], (demo as Rec)[k], maps, `${where}.${k}`, problems, k);
  }
}

async function run(call: Call): Promise<Map<string, unknown>> {
  const vars: Rec = {};
  const replies = new Map<string, unknown>();
  for (const step of SCENARIO) {
    const reply = await call(step.method, `/api/v1${step.path(vars)}`, step.body?.(vars));
    replies.set(step.name, reply);
    if (step.save && reply && typeof reply === "object") vars[step.save] = (reply as Rec).id;
  }
  return replies;
}

let server: ChildProcess | null = null;
let dataDir = "";
let baseUrl = "";

describe.skipIf(!existsSync(SERVER))("sandbox replies match the real server", () => {
  beforeAll(async () => {
    dataDir = mkdtempSync(join(tmpdir(), "tavvik-contract-"));
    server = spawn(SERVER, ["--data-dir", dataDir, "--port", "0", "--no-token"], { stdio: ["ignore", "pipe", "ignore"] });
    const line = await new Promise<string>((done, fail) => {
      const lines = createInterface({ input: server!.stdout! });
      lines.once("line", done);
      server!.once("exit", (code) => fail(new Error(`tavvik-server exited with ${code}`)));
    });
    baseUrl = (JSON.parse(line) as { base_url: string }).base_url;
  }, 30_000);

  afterAll(() => {
    server?.kill("SIGTERM");
    if (dataDir) rmSync(dataDir, { recursive: true, force: true });
  });

  it("for every step of the scenario", async () => {
    const unserved: string[] = [];
    const real = await run(async (method, path, body) => {
      const res = await fetch(baseUrl + path, {
        method,
        headers: body === undefined ? {} : { "Content-Type": "application/json" },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await res.text();
      if (!res.ok) {
        unserved.push(`${method} ${path}: ${res.status} ${text.slice(0, 200)}`);
        return null;
      }
      return text ? (JSON.parse(text) as unknown) : undefined;
    });
    const demo = createDemoSandbox();
    const sandbox = await run((method, path, body) =>
      demo.request(path, { method, body: body === undefined ? undefined : JSON.stringify(body) }),
    );
    const problems: string[] = [];
    for (const step of SCENARIO) {
      compare(real.get(step.name), sandbox.get(step.name), step.maps ?? [], step.name, problems);
    }
    expect(problems).toEqual([]);
    expect(unserved).toEqual([]);
    // The scenario's shapes themselves, so a step that silently answers nothing is noticed.
    expect(shape(real.get("list pets"))).toEqual(shape(sandbox.get("list pets")));
  }, 60_000);
});
