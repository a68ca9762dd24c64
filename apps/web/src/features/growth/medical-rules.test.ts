import { describe, expect, it } from "vitest";
import type { DailyIntakeRow, VitalSymptomDto } from "@/lib/types/daily";
import { holdsNumberRule, NEGATIVE_FLOOR } from "@/lib/number-grid";
import type { WeightLogRow } from "@/lib/types/weight";
import {
  attachmentKind,
  createHealthRecordBody,
  healthRecordBody,
  healthTabAfterPetSwitch,
  initialHealthForm,
  initialHealthTab,
  initialLabForm,
  initialLabsTab,
  LAB_NUMBER_STEP,
  labEdit,
  labFormFromRow,
  labsTabAfterPetSwitch,
  labResultBody,
  medRemindTimes,
  metricCodes,
  openedLab,
  overlaySeries,
  plottedWeight,
  rangeFlag,
  rangeText,
  shownCode,
  sortRecordsByDate,
} from "./medical-rules";
import type { LabResultRow } from "./types";

describe("health record bodies", () => {
  const base = { ...initialHealthForm("2024-06-15"), title: " 三合一 " };

  it.each([
    ["", null, null],
    ["0", null, null],
    ["abc", null, null],
    ["1500", 150000, "TWD"],
    ["99.5", 9950, "TWD"],
  ])("amount %j books %j %j", (amount, minor, currency) => {
    const body = createHealthRecordBody({ ...base, amount });
    expect(body.expense_amount_minor).toBe(minor);
    expect(body.expense_currency).toBe(currency);
  });

  it.each([
    ["", null],
    ["   ", null],
    ["8:00, 20:00", ["20:00"]],
    ["08:00，20:00 21:30", ["08:00", "20:00", "21:30"]],
    ["morning", []],
    ["99:99", ["99:99"]],
  ])("times %j send %j", (text, times) => {
    expect(medRemindTimes(text)).toEqual(times);
  });

  it("sends every key, blanks as null, the title as typed", () => {
    const body = healthRecordBody({
      ...base,
      clinic: "  ",
      vet: " 林醫師 ",
      dosage: "",
      notes: " 觀察 ",
      attachments: ["/api/v1/files/a.pdf"],
    });
    expect(body).toEqual({
      record_type: "vaccine",
      title: " 三合一 ",
      recorded_at: "2024-06-15",
      clinic_name: null,
      vet_name: "林醫師",
      dosage: null,
      show_on_weight_chart: true,
      attachment_urls: ["/api/v1/files/a.pdf"],
      notes: "觀察",
    });
    expect(Object.keys(createHealthRecordBody({ ...base, followUp: "2024-07-01" }))).toEqual([
      ...Object.keys(body),
      "expense_amount_minor",
      "expense_currency",
      "follow_up_date",
      "med_remind_times",
    ]);
  });

  it("sorts by date both ways, keeping the server's order within a date", () => {
    const rows = [
      { id: "b2", recorded_at: "2024-02-01" },
      { id: "b1", recorded_at: "2024-02-01" },
      { id: "a", recorded_at: "2024-01-01" },
      { id: "c", recorded_at: "2024-03-01" },
    ];
    expect(sortRecordsByDate(rows, true).map((r) => r.id)).toEqual(["a", "b2", "b1", "c"]);
    expect(sortRecordsByDate(rows, false).map((r) => r.id)).toEqual(["c", "b2", "b1", "a"]);
  });

  it.each([
    ["/api/v1/files/01HX.jpg", "file"],
    ["/api/v1/files/report.PDF", "file"],
    ["blob:http://127.0.0.1/1", "preview"],
    ["data:image/png;base64,AA", "preview"],
    ["https://evil.example/x.png", "inert"],
    ["javascript:alert(1)", "inert"],
    ["/api/v1/files/../settings", "inert"],
    ["//evil.example/api/v1/files/a.jpg", "inert"],
    ["/api/v1/settings", "inert"],
  ])("attachment %j is %s", (url, kind) => {
    expect(attachmentKind(url)).toBe(kind);
  });
});

describe("lab results", () => {
  it.each([
    [36, 16, 36, null],
    [16, 16, 36, null],
    [36.01, 16, 36, "high"],
    [15.9, 16, 36, "low"],
    [100, null, null, null],
    [-5, null, 14, null],
    [15, null, 14, "high"],
  ] as const)("%d against %j..%j", (value, low, high, flag) => {
    expect(rangeFlag(value, low, high)).toBe(flag);
  });

  it("shows a dash for a missing bound", () => {
    expect(rangeText({ ref_low: null, ref_high: 14, unit: "µg/dL" })).toBe("— ~ 14 µg/dL");
    expect(rangeText({ ref_low: null, ref_high: null, unit: "x" })).toBe("—");
  });

  it("picks the chosen code while it has results, else the first", () => {
    const codes = metricCodes([{ metric_code: "CREA" }, { metric_code: "BUN" }, { metric_code: "CREA" }]);
    expect(codes).toEqual(["CREA", "BUN"]);
    expect(shownCode("BUN", codes)).toBe("BUN");
    expect(shownCode("ALT", codes)).toBe("CREA");
    expect(shownCode("ALT", [])).toBe("");
  });

  it("sends numbers and nulls for empty bounds, refuses a value that is no number", () => {
    const form = { ...initialLabForm("2024-06-15"), value: "24.5", low: "", clinic: " 禾園 " };
    expect(labResultBody(form)).toEqual({
      recorded_at: "2024-06-15",
      metric_code: "BUN",
      metric_name: "尿素氮 (腎功能)",
      value: 24.5,
      unit: "mg/dL",
      ref_low: null,
      ref_high: 36,
      clinic_name: "禾園",
      notes: null,
    });
    for (const value of ["", "abc", "Infinity"]) expect(labResultBody({ ...form, value })).toBeNull();
  });

  // A fish's ammonia of 0.025 mg/L against its 0-0.05 range; the value and bound fields share one grid.
  it.each([
    ["0.025", true],
    ["-0.125", true],
    ["24.55", true],
    ["0.0255", false],
  ])("a value or bound of %s holds the fields' grid: %s", (text, holds) => {
    expect(holdsNumberRule(text, { step: LAB_NUMBER_STEP, min: NEGATIVE_FLOOR })).toBe(holds);
  });

  // Stored off the fields' grid (an import's 0.0255): the edit form shows 0.026 and 0.051.
  describe("an edit", () => {
    const row = {
      id: "l1",
      pet_id: "p1",
      recorded_at: "2024-06-15",
      metric_code: "NH3",
      metric_name: "氨",
      value: 0.0255,
      unit: "mg/L",
      ref_low: null,
      ref_high: 0.0505,
      clinic_name: null,
      notes: null,
    } as unknown as LabResultRow;
    const base = labFormFromRow(row, initialLabForm("2024-06-15"));

    it.each([
      ["only the notes", { notes: "重驗" }, { notes: "重驗" }],
      [
        "the unit: the value and range go as stored",
        { unit: "ppm" },
        { value: 0.0255, unit: "ppm", ref_low: null, ref_high: 0.0505 },
      ],
      ["the value: the range goes as stored", { value: "0.03" }, { value: 0.03, unit: "mg/L", ref_low: null, ref_high: 0.0505 }],
      [
        "a cleared bound goes as null with the stored value",
        { high: "" },
        { value: 0.0255, unit: "mg/L", ref_low: null, ref_high: null },
      ],
    ] as const)("%s", (_, change, sent) => {
      const form = { ...base, ...change };
      expect(labEdit(openedLab(row, base), labResultBody(form)!)).toEqual(sent);
    });
  });
});

describe("a pet switch", () => {
  const today = "2024-06-15";
  const labEntry = {
    ...initialLabsTab(today),
    chosenCode: "CREA",
    form: { ...initialLabForm(today), code: "crea", name: "肌酸酐", value: "1.8", clinic: "禾園動物醫院" },
  };
  const healthEntry = {
    ...initialHealthTab(today),
    ascending: false,
    form: { ...initialHealthForm(today), title: "三合一疫苗", clinic: "禾園", attachments: ["/api/v1/files/a.pdf"] },
  };

  // A new entry saves for the pet then shown, so what was typed stays; an edit belongs to the other pet's row.
  it("keeps a new entry being typed", () => {
    expect(labsTabAfterPetSwitch(labEntry, "2024-06-16")).toEqual(labEntry);
    expect(healthTabAfterPetSwitch(healthEntry, "2024-06-16")).toEqual(healthEntry);
  });

  it("drops an edit and starts a fresh entry, keeping the chart's code and the list's order", () => {
    const labEdit = { ...labEntry, editingPetId: "cat", form: { ...labEntry.form, editingId: "lab1" } };
    expect(labsTabAfterPetSwitch(labEdit, today)).toEqual({ ...initialLabsTab(today), chosenCode: "CREA" });
    const healthEdit = { ...healthEntry, editingPetId: "cat", form: { ...healthEntry.form, editingId: "rec1" } };
    expect(healthTabAfterPetSwitch(healthEdit, today)).toEqual({ ...initialHealthTab(today), ascending: false });
  });
});

describe("charts", () => {
  it.each([
    [4.2, "g", 4200],
    [4.2, "lb", 9.26],
    [4.2, "kg", 4.2],
    [0.0854, "g", 85.4],
  ])("%d kg in %s is %d", (kg, unit, plotted) => {
    expect(plottedWeight(kg, unit)).toBe(plotted);
  });

  const weight = (recorded_at: string, weight_kg: number) => ({ recorded_at, weight_kg }) as WeightLogRow;
  const intake = (recorded_date: string, water_ml: number | null, calories_kcal: number | null) =>
    ({ recorded_date, water_ml, calories_kcal }) as DailyIntakeRow;
  const lab = (recorded_at: string, value: number) =>
    ({ recorded_at, value, metric_code: "BUN", metric_name: "尿素氮", unit: "mg/dL" }) as LabResultRow;

  it("overlays daily sums and lab values on the union of dates", () => {
    // The list is newest first: of two weights of one date the one listed last stays.
    const weights = [weight("2024-01-03", 4.3), weight("2024-01-01", 4.1), weight("2024-01-01", 4.0)];
    const intakes = [intake("2024-01-02", 100, 50), intake("2024-01-02", 50, null), intake("2024-01-01", null, 20)];
    expect(overlaySeries("water", weights, [], intakes, [])).toEqual({
      dates: ["2024-01-01", "2024-01-02", "2024-01-03"],
      left: [4.0, null, 4.3],
      right: [null, 150, null],
      name: "每日飲水量",
      unit: "ml",
    });
    expect(overlaySeries("calories", [], [], intakes, []).right).toEqual([20, 50]);
    const labs = overlaySeries("lab:BUN", weights, [lab("2023-12-01", 20), lab("2023-12-01", 22)], [], []);
    expect(labs.name).toBe("BUN (尿素氮)");
    expect(labs.dates[0]).toBe("2023-12-01");
    expect(labs.right[0]).toBe(22);
    expect(overlaySeries("lab:ALT", [], [], [], [])).toMatchObject({ name: "ALT", unit: "", dates: [] });
    const temps = [
      { recorded_date: "2024-01-01", log_kind: "temperature", numeric_value: 38.6 },
      { recorded_date: "2024-01-01", log_kind: "temperature", numeric_value: 38.9 },
      { recorded_date: "2024-01-02", log_kind: "stool", numeric_value: 3 },
    ] as VitalSymptomDto[];
    expect(overlaySeries("temperature", [], [], [], temps)).toMatchObject({ dates: ["2024-01-01"], right: [38.9], unit: "°C" });
  });
});
