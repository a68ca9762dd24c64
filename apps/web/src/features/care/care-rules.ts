import type { Choice } from "@/lib/choices";
import type { CreateInventoryInput } from "./api/create-inventory-item";
import type { CreateScheduleInput } from "./api/create-schedule";
import type { CareScheduleDto, InventoryItemRow, LowStockWarning } from "./types";

export const SCHEDULE_CATEGORIES: readonly Choice[] = [
  { value: "deworming", label: "驅蟲" },
  { value: "vaccine", label: "預防針" },
  { value: "litter", label: "貓砂 / 濾網清潔" },
  { value: "grooming", label: "剪指甲 / 美容洗澡" },
  { value: "dental", label: "刷牙 / 口腔護理" },
  { value: "medication", label: "定期用藥" },
  { value: "other", label: "其他護理" },
];

export const INVENTORY_CATEGORIES: readonly Choice[] = [
  { value: "medicine", label: "驅蟲 / 藥品" },
  { value: "food", label: "主食 / 乾糧" },
  { value: "litter", label: "貓砂 / 耗材" },
  { value: "care", label: "日常清潔" },
  { value: "other", label: "其他" },
];

/** The value of the "對象" choice that stands for a task of the whole household. */
export const SHARED_TARGET = "shared";

export interface ScheduleFormState {
  target: string;
  title: string;
  category: string;
  intervalDays: string;
  nextDueDate: string;
  recurrenceMode: string;
  linkedInventoryId: string;
  consumeQuantity: string;
  isOneTime: boolean;
  remindTimes: string;
  syncToHealthRecord: boolean;
}

export function initialScheduleForm(selectedPetId: string | null, today: string): ScheduleFormState {
  return {
    target: selectedPetId ?? SHARED_TARGET,
    title: "",
    category: "deworming",
    intervalDays: "30",
    nextDueDate: today,
    recurrenceMode: "dynamic",
    linkedInventoryId: "",
    consumeQuantity: "1",
    isOneTime: false,
    remindTimes: "09:00",
    syncToHealthRecord: true,
  };
}

/** After a create only the title, the linked item and the one-time tick start over. */
export function scheduleFormAfterCreate(form: ScheduleFormState): ScheduleFormState {
  return { ...form, title: "", linkedInventoryId: "", isOneTime: false };
}

/**
 * The reminder times of the text field: pieces between commas (also full-width) and blanks that look like
 * HH:mm. Only the shape is checked; the server stores what it gets.
 */
export function parseRemindTimes(text: string): string[] {
  const times = text
    .split(/[,，\s]+/)
    .map((piece) => piece.trim())
    .filter((piece) => /^\d{2}:\d{2}$/.test(piece));
  return times.length > 0 ? times : ["09:00"];
}

export function scheduleRequest(form: ScheduleFormState): CreateScheduleInput {
  const linked = form.linkedInventoryId !== "";
  const consume = Number(form.consumeQuantity);
  return {
    pet_id: form.target === SHARED_TARGET ? null : form.target,
    title: form.title,
    category: form.category,
    recurrence_mode: form.recurrenceMode,
    interval_days: form.isOneTime ? 0 : Number(form.intervalDays),
    is_one_time: form.isOneTime,
    remind_times: parseRemindTimes(form.remindTimes),
    next_due_date: form.nextDueDate,
    linked_inventory_id: linked ? form.linkedInventoryId : null,
    consume_quantity: linked && Number.isFinite(consume) && consume !== 0 ? consume : 0,
    sync_to_health_record: form.syncToHealthRecord,
  };
}

export type DueState = "overdue" | "today" | "upcoming";

/** Dates compare as YYYY-MM-DD text, which orders them in time. */
export function dueState(nextDueDate: string, today: string): DueState {
  if (nextDueDate < today) return "overdue";
  if (nextDueDate === today) return "today";
  return "upcoming";
}

export function recurrenceText(schedule: Pick<CareScheduleDto, "is_one_time" | "interval_days" | "recurrence_mode">): string {
  if (schedule.is_one_time) return "一次性行程";
  const mode = schedule.recurrence_mode === "fixed" ? "固定週期" : "動態順延";
  return `每 ${schedule.interval_days} 天（${mode}）`;
}

/** Today's progress of a several-times-a-day task; null for every other schedule. */
export function todayProgress(
  schedule: Pick<CareScheduleDto, "is_one_time" | "interval_days" | "remind_times" | "today_completed_count">,
): { done: number; times: number } | null {
  const times = schedule.remind_times.length;
  if (schedule.is_one_time || schedule.interval_days !== 1 || times <= 1) return null;
  return { done: Math.min(schedule.today_completed_count, times), times };
}

export function daysSinceText(daysSinceLast: number | null): string | null {
  if (daysSinceLast === null) return null;
  return daysSinceLast === 0 ? "今日已完成" : `距上次已過 ${daysSinceLast} 天`;
}

/**
 * A stock quantity as people write it. Fractional stock is kept as binary floating point, so taking 0.1
 * from 6 twice leaves 5.800000000000001; six decimals hide that noise and keep any amount typed by hand.
 */
export function quantityText(quantity: number): string {
  return String(Number(quantity.toFixed(6)));
}

export function lowStockLine(warning: LowStockWarning | null): string | null {
  if (!warning) return null;
  return `低庫存提醒：「${warning.name}」僅剩 ${quantityText(warning.remaining_quantity)} ${warning.unit}`;
}

/** Equality counts as low, as everywhere else in the journal. */
export function isLowStock(item: Pick<InventoryItemRow, "quantity" | "low_stock_threshold">): boolean {
  return item.quantity <= item.low_stock_threshold;
}

/** The quantity a "-1" or "+1" sends; stock never goes below 0. */
export function steppedQuantity(quantity: number, step: 1 | -1): number {
  return Math.max(0, quantity + step);
}

export interface InventoryFormState {
  name: string;
  category: string;
  quantity: string;
  unit: string;
  lowStockThreshold: string;
  expiryDate: string;
}

export const initialInventoryForm: InventoryFormState = {
  name: "",
  category: "medicine",
  quantity: "3",
  unit: "管",
  lowStockThreshold: "1",
  expiryDate: "",
};

export function inventoryRequest(form: InventoryFormState): CreateInventoryInput {
  return {
    name: form.name,
    category: form.category,
    quantity: Number(form.quantity),
    unit: form.unit,
    low_stock_threshold: Number(form.lowStockThreshold),
    expiry_date: form.expiryDate === "" ? null : form.expiryDate,
  };
}

/**
 * Whether a task read afresh still stands where the card a press came from showed it: not checked in, undone or
 * moved since (on another device, or by a press whose answer was lost). A check-in is made only then.
 */
export function sameOccurrence(
  shown: Pick<CareScheduleDto, "next_due_date" | "last_completed_at" | "today_completed_count">,
  fresh: Pick<CareScheduleDto, "next_due_date" | "last_completed_at" | "today_completed_count">,
): boolean {
  return (
    shown.next_due_date === fresh.next_due_date &&
    shown.last_completed_at === fresh.last_completed_at &&
    shown.today_completed_count === fresh.today_completed_count
  );
}
