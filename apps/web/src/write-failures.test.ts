// A write the user started that fails says why where it was started: beside the row of a list whose button
// was pressed, or inside the form that was sent, never only in a banner a long screen has scrolled away.
import { createElement, type ReactElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import type { RowFailure } from "@/lib/errors";
import type { DailyIntakeRow, VitalSymptomDto } from "@/lib/types/daily";
import type { PhotoDiaryDto } from "@/lib/types/diary";
import type { HealthRecordDto } from "@/lib/types/health";
import type { PetWithSummary } from "@/lib/types/pet";
import type { LabResultRow } from "@/lib/api/get-lab-results";
import { RecentLogsCard } from "@/features/care/components/recent-logs-card";
import { InventoryItemCard } from "@/features/care/components/inventory-item-card";
import { ScheduleCard } from "@/features/care/components/schedule-card";
import type { CareLogRow, CareScheduleDto, InventoryItemRow } from "@/features/care/types";
import { initialIntakeForm, initialSymptomForm } from "@/features/daily/daily-rules";
import { IntakeForm } from "@/features/daily/components/intake-form";
import { IntakeList } from "@/features/daily/components/intake-list";
import { QuickWaterCard } from "@/features/daily/components/quick-water-card";
import { SymptomForm } from "@/features/daily/components/symptom-form";
import { SymptomTimeline } from "@/features/daily/components/symptom-timeline";
import { emptyDiaryForm } from "@/features/diary/diary-rules";
import { DiaryEntryCard } from "@/features/diary/components/diary-entry-card";
import { DiaryForm } from "@/features/diary/components/diary-form";
import { HealthRecordCard } from "@/features/growth/components/health-record-card";
import { LabTable } from "@/features/growth/components/lab-table";
import { PetCard } from "@/features/pets/components/pet-card";

const REASON = "資料庫操作發生錯誤";
const none = () => {};
const ANSWERED = { loading: false, answered: true, failure: null };

const intake = (id: string, item_name: string) =>
  ({
    id,
    item_name,
    intake_type: "food",
    recorded_time: "08:00",
    amount_grams: 40,
    water_ml: null,
    calories_kcal: 150,
    notes: null,
  }) as DailyIntakeRow;
const symptom = (id: string, title: string) =>
  ({
    id,
    title,
    log_kind: "symptom",
    severity: 2,
    numeric_value: null,
    unit: null,
    recorded_date: "2026-12-01",
    recorded_time: null,
    linked_intake_name: null,
    notes: null,
    attachment_urls: [],
  }) as unknown as VitalSymptomDto;
const lab = (id: string, metric_code: string, recorded_at: string) =>
  ({
    id,
    pet_id: "P1",
    metric_code,
    metric_name: metric_code,
    recorded_at,
    value: 1,
    unit: "mg/dL",
    ref_low: null,
    ref_high: null,
    clinic_name: null,
    notes: null,
  }) as unknown as LabResultRow;
const record = (id: string, title: string) =>
  ({
    id,
    pet_id: "P1",
    title,
    record_type: "vaccine",
    recorded_at: "2026-11-01",
    dosage: null,
    clinic_name: null,
    vet_name: null,
    linked_expense_id: null,
    show_on_weight_chart: false,
    attachment_urls: [],
    notes: null,
  }) as unknown as HealthRecordDto;
const entry = (id: string, caption: string) =>
  ({ id, pet_id: null, entry_date: "2026-12-01", caption, photo_urls: [], tags: [] }) as unknown as PhotoDiaryDto;
const schedule = (id: string, title: string) =>
  ({
    id,
    title,
    pet_id: null,
    recurrence_mode: "interval",
    interval_days: 30,
    next_due_date: "2026-12-20",
    last_completed_at: null,
    remind_times: [],
    streak_days: 0,
    days_since_last: null,
    today_completed_count: 0,
    is_one_time: 0,
    consume_quantity: 0,
  }) as unknown as CareScheduleDto;
const item = (id: string, name: string) =>
  ({ id, name, quantity: 5, unit: "包", low_stock_threshold: 1, expiry_date: null }) as unknown as InventoryItemRow;
const log = (id: string, schedule_id: string, completed_at: string) =>
  ({ id, schedule_id, completed_at, consumed_quantity: 0, reverted_at: null }) as unknown as CareLogRow;
const pet = (id: string, name: string) =>
  ({
    id,
    name,
    species: "cat",
    breed: null,
    birth_date: null,
    status: "active",
    neutered: 0,
    microchip_id: null,
    avatar_url: null,
    latest_weight_kg: null,
    weight_unit: "kg",
  }) as unknown as PetWithSummary;

const both = (...children: ReactElement[]) => createElement("ul", null, ...children);

/** Whether the one alert shown holds the reason, and stands after the failed row's text with no other row's in between. */
function placement(html: string, failedRow: string, otherRow: string) {
  const alerts = [...html.matchAll(/<p role="alert"[^>]*>([^<]*)<\/p>/g)];
  const at = alerts[0]?.index ?? -1;
  return {
    reasons: alerts.map((m) => m[1]),
    besideFailedRow: at >= 0 && html.lastIndexOf(failedRow, at) > html.lastIndexOf(otherRow, at),
  };
}

describe("a failed write on one row of a list", () => {
  const failed: RowFailure = { rowId: "A", message: REASON };
  // list, how it is drawn with row A's write failed, a text of row A, a text of row B
  it.each<[string, (failure: RowFailure | null) => ReactElement, string, string]>([
    [
      "daily intakes",
      (f) =>
        createElement(IntakeList, {
          date: "2026-12-01",
          read: ANSWERED,
          intakes: [intake("A", "雞肉罐"), intake("B", "乾糧")],
          onDelete: none,
          failure: f,
        }),
      "雞肉罐",
      "乾糧",
    ],
    [
      "symptom timeline",
      (f) =>
        createElement(SymptomTimeline, {
          read: ANSWERED,
          entries: [symptom("A", "嘔吐"), symptom("B", "軟便")],
          onOpenImage: none,
          onDelete: none,
          failure: f,
        }),
      "嘔吐",
      "軟便",
    ],
    [
      "lab results",
      (f) =>
        createElement(LabTable, {
          rows: [lab("A", "BUN", "2026-11-01"), lab("B", "CREA", "2026-11-02")],
          read: ANSWERED,
          onEdit: none,
          onDelete: none,
          failure: f,
        }),
      "BUN",
      "CREA",
    ],
    [
      "health records",
      (f) =>
        both(
          ...["A", "B"].map((id) =>
            createElement(HealthRecordCard, {
              key: id,
              record: record(id, id === "A" ? "三合一疫苗" : "體內驅蟲"),
              birthDate: null,
              locale: "zh-TW",
              onEdit: none,
              onDelete: none,
              onOpenImage: none,
              onOpenPdf: none,
              failure: f?.rowId === id ? f.message : null,
            }),
          ),
        ),
      "三合一疫苗",
      "體內驅蟲",
    ],
    [
      "diary entries",
      (f) =>
        both(
          ...["A", "B"].map((id) =>
            createElement(DiaryEntryCard, {
              key: id,
              entry: entry(id, id === "A" ? "河濱散步" : "第一次洗澡"),
              petName: undefined,
              onOpenPhoto: none,
              onEdit: none,
              onDelete: none,
              failure: f?.rowId === id ? f.message : null,
            }),
          ),
        ),
      "河濱散步",
      "第一次洗澡",
    ],
    [
      "care tasks",
      (f) =>
        both(
          ...["A", "B"].map((id) =>
            createElement(ScheduleCard, {
              key: id,
              schedule: schedule(id, id === "A" ? "體外驅蟲" : "剪指甲"),
              petName: undefined,
              linkedItem: undefined,
              today: "2026-12-01",
              checkInPending: false,
              onCheckIn: none,
              onSnooze: none,
              onDelete: none,
              failure: f?.rowId === id ? f.message : null,
            }),
          ),
        ),
      "體外驅蟲",
      "剪指甲",
    ],
    [
      "inventory",
      (f) =>
        both(
          ...["A", "B"].map((id) =>
            createElement(InventoryItemCard, {
              key: id,
              item: item(id, id === "A" ? "貓砂" : "化毛膏"),
              onStep: none,
              onDelete: none,
              failure: f?.rowId === id ? f.message : null,
            }),
          ),
        ),
      "貓砂",
      "化毛膏",
    ],
    [
      "care check-ins",
      (f) =>
        createElement(RecentLogsCard, {
          title: "近期打卡紀錄",
          logs: [log("A", "S", "2026-11-30"), log("B", "S", "2026-11-29")],
          read: ANSWERED,
          schedules: [],
          undoPending: false,
          deletePending: false,
          onUndo: none,
          onDelete: none,
          failure: f,
        }),
      "2026-11-30",
      "2026-11-29",
    ],
    [
      "pets",
      (f) =>
        createElement(
          "div",
          null,
          ...["A", "B"].map((id) =>
            createElement(PetCard, {
              key: id,
              pet: pet(id, id === "A" ? "小橘" : "阿福"),
              selected: false,
              onSelect: none,
              onEdit: none,
              onToggleArchive: none,
              onDelete: none,
              failure: f?.rowId === id ? f.message : null,
            }),
          ),
        ),
      "小橘",
      "阿福",
    ],
  ])("%s: the reason stands beside that row only, and goes with the next try", (_, draw, rowA, rowB) => {
    expect(placement(renderToStaticMarkup(draw(failed)), rowA, rowB)).toEqual({ reasons: [REASON], besideFailedRow: true });
    expect(renderToStaticMarkup(draw(null))).not.toContain('role="alert"');
  });
});

describe("a failed save of a form", () => {
  // form, how it is drawn with a reason, a text of the form before the reason
  it.each<[string, (error: string | null) => ReactElement, string]>([
    [
      "intake form",
      (error) =>
        createElement(IntakeForm, {
          form: initialIntakeForm("08:00"),
          onChange: none,
          foods: [],
          foodsRead: ANSWERED,
          intakeHint: "",
          pending: false,
          onSubmit: none,
          error,
        }),
      "記錄飲食",
    ],
    [
      "quick water",
      (error) => createElement(QuickWaterCard, { date: "2026-12-01", pending: false, onAdd: none, error }),
      "一鍵快速補水",
    ],
    [
      "symptom form",
      (error) =>
        createElement(SymptomForm, {
          form: initialSymptomForm("08:00"),
          onChange: none,
          presets: [],
          recentIntakes: [],
          intakesRead: ANSWERED,
          uploading: false,
          pending: false,
          onPickFile: none,
          onSubmit: none,
          error,
        }),
      "補充描述",
    ],
    [
      "diary form",
      (error) =>
        createElement(DiaryForm, {
          form: emptyDiaryForm(null, "2026-12-01"),
          onChange: none,
          pets: [],
          uploading: false,
          saving: false,
          onPickFiles: none,
          onSubmit: none,
          onCancelEdit: none,
          error,
        }),
      "日記內容",
    ],
  ])("%s: shows the reason inside the form, and nothing once it is cleared", (_, draw, formText) => {
    const html = renderToStaticMarkup(draw(REASON));
    const at = html.indexOf('role="alert"');
    expect(html.match(/role="alert"/g)?.length).toBe(1);
    expect(at).toBeGreaterThan(html.indexOf(formText));
    expect(html.slice(at)).toMatch(new RegExp(`^role="alert"[^>]*>${REASON}</p>`));
    expect(renderToStaticMarkup(draw(null))).not.toContain('role="alert"');
  });
});
