import { describe, expect, it } from "vitest";
import {
  dueState,
  initialScheduleForm,
  inventoryRequest,
  initialInventoryForm,
  isLowStock,
  lowStockLine,
  parseRemindTimes,
  quantityText,
  recurrenceText,
  sameOccurrence,
  scheduleFormAfterCreate,
  scheduleRequest,
  steppedQuantity,
  todayProgress,
} from "./care-rules";

describe("parseRemindTimes", () => {
  it.each([
    ["08:00, 20:00", ["08:00", "20:00"]],
    // A one-digit hour is not a time: only the valid piece is sent.
    ["8:00, 20:00", ["20:00"]],
    ["08:00，20:00 21:00", ["08:00", "20:00", "21:00"]],
    ["  07:30  ,, ", ["07:30"]],
    // Shape only, no range check.
    ["25:99", ["25:99"]],
    ["08:00, 08:00", ["08:00", "08:00"]],
    ["", ["09:00"]],
    ["morning", ["09:00"]],
  ])("%j gives %j", (text, times) => {
    expect(parseRemindTimes(text)).toEqual(times);
  });
});

describe("the schedule create request", () => {
  const today = "2026-12-14";

  it("starts from the selected pet, or the household without one", () => {
    expect(initialScheduleForm("PET1", today)).toMatchObject({ target: "PET1", nextDueDate: today, intervalDays: "30" });
    expect(initialScheduleForm(null, today).target).toBe("shared");
  });

  it("sends a recurring pet task with its linked stock", () => {
    const form = { ...initialScheduleForm("PET1", today), title: " 驅蟲 ", linkedInventoryId: "INV1", consumeQuantity: "0.5" };
    expect(scheduleRequest(form)).toEqual({
      pet_id: "PET1",
      title: " 驅蟲 ",
      category: "deworming",
      recurrence_mode: "dynamic",
      interval_days: 30,
      is_one_time: false,
      remind_times: ["09:00"],
      next_due_date: today,
      linked_inventory_id: "INV1",
      consume_quantity: 0.5,
      sync_to_health_record: true,
    });
  });

  it("sends a one-time household task with interval 0 whatever the field holds", () => {
    const form = { ...initialScheduleForm(null, today), title: "回診", isOneTime: true, intervalDays: "99" };
    expect(scheduleRequest(form)).toMatchObject({ pet_id: null, interval_days: 0, is_one_time: true });
  });

  it.each([
    ["no linked item", "", "2", null, 0],
    ["a linked item used 0 times keeps the link", "INV1", "0", "INV1", 0],
    ["an emptied amount", "INV1", "", "INV1", 0],
  ])("consumption: %s", (_name, linked, amount, sentLink, sentAmount) => {
    const form = { ...initialScheduleForm("P", today), linkedInventoryId: linked, consumeQuantity: amount };
    expect(scheduleRequest(form)).toMatchObject({ linked_inventory_id: sentLink, consume_quantity: sentAmount });
  });

  it("clears only the title, the linked item and the one-time tick after a create", () => {
    const filled = {
      ...initialScheduleForm("P", today),
      title: "x",
      linkedInventoryId: "I",
      isOneTime: true,
      category: "dental",
      remindTimes: "08:00",
      consumeQuantity: "2",
    };
    expect(scheduleFormAfterCreate(filled)).toEqual({ ...filled, title: "", linkedInventoryId: "", isOneTime: false });
  });
});

describe("schedule card", () => {
  it.each([
    ["2026-12-13", "overdue"],
    ["2026-12-14", "today"],
    ["2026-12-15", "upcoming"],
    ["2027-01-01", "upcoming"],
  ])("due %s on 2026-12-14 is %s", (due, state) => {
    expect(dueState(due, "2026-12-14")).toBe(state);
  });

  it.each([
    [{ is_one_time: 1, interval_days: 0, recurrence_mode: "dynamic" }, "一次性行程"],
    [{ is_one_time: 0, interval_days: 30, recurrence_mode: "dynamic" }, "每 30 天（動態順延）"],
    [{ is_one_time: 0, interval_days: 7, recurrence_mode: "fixed" }, "每 7 天（固定週期）"],
  ])("recurrence %j", (schedule, text) => {
    expect(recurrenceText(schedule)).toBe(text);
  });

  const daily = { is_one_time: 0, interval_days: 1, remind_times: ["08:00", "13:00", "20:00"], today_completed_count: 4 };
  it.each([
    ["caps the count at the number of times", daily, { done: 3, times: 3 }],
    ["counts today's check-ins", { ...daily, today_completed_count: 1 }, { done: 1, times: 3 }],
    ["none for one reminder time", { ...daily, remind_times: ["08:00"] }, null],
    ["none for a longer interval", { ...daily, interval_days: 2 }, null],
    ["none for a one-time task", { ...daily, is_one_time: 1 }, null],
  ])("today's progress %s", (_name, schedule, progress) => {
    expect(todayProgress(schedule)).toEqual(progress);
  });

  it("words the low-stock warning of a check-in", () => {
    const warning = { inventory_id: "I", name: "驅蟲滴劑", remaining_quantity: 0.5, unit: "管", low_stock_threshold: 1 };
    expect(lowStockLine(warning)).toBe("低庫存提醒：「驅蟲滴劑」僅剩 0.5 管");
    expect(lowStockLine(null)).toBeNull();
    expect(lowStockLine({ ...warning, remaining_quantity: 6 - 0.1 - 0.1 })).toBe("低庫存提醒：「驅蟲滴劑」僅剩 5.8 管");
  });

  it.each([
    [6 - 5.9, "0.1"],
    [6 - 0.1 - 0.1, "5.8"],
    [3, "3"],
    [0.25, "0.25"],
    [0, "0"],
  ])("writes the stock %s as %s", (quantity, text) => {
    expect(quantityText(quantity)).toBe(text);
  });
});

describe("inventory", () => {
  it.each([
    [1, 1, true],
    [0.5, 1, true],
    [1.5, 1, false],
    [0, 0, true],
  ])("quantity %d with threshold %d is low: %s", (quantity, low_stock_threshold, low) => {
    expect(isLowStock({ quantity, low_stock_threshold })).toBe(low);
  });

  it.each([
    [0.5, -1, 0],
    [0, -1, 0],
    [3, -1, 2],
    [0, 1, 1],
    [2.5, 1, 3.5],
  ] as const)("step of %d by %d sends %d", (quantity, step, sent) => {
    expect(steppedQuantity(quantity, step)).toBe(sent);
  });

  it("sends an empty expiry date as null and the numbers as numbers", () => {
    expect(inventoryRequest({ ...initialInventoryForm, name: "濾芯" })).toEqual({
      name: "濾芯",
      category: "medicine",
      quantity: 3,
      unit: "管",
      low_stock_threshold: 1,
      expiry_date: null,
    });
    expect(inventoryRequest({ ...initialInventoryForm, expiryDate: "2027-06-30" }).expiry_date).toBe("2027-06-30");
  });
});

describe("sameOccurrence", () => {
  const due = { next_due_date: "2026-03-10", last_completed_at: "2026-03-09", today_completed_count: 0 };
  it.each<[string, Partial<typeof due>, boolean]>([
    ["the card as read again", {}, true],
    ["checked in meanwhile (the date moved on)", { next_due_date: "2026-03-11", last_completed_at: "2026-03-10" }, false],
    ["a check-in of several a day made meanwhile", { today_completed_count: 1 }, false],
    ["undone meanwhile", { last_completed_at: "2026-03-08" }, false],
    ["snoozed meanwhile", { next_due_date: "2026-03-12" }, false],
  ])("%s", (_, change, same) => {
    expect(sameOccurrence(due, { ...due, ...change })).toBe(same);
  });
});
