// In-page routes of care schedules, inventory, the ledger, recurring expenses, comparisons and rates.
import { addDays, newDemoId, nowIso } from "./clock";
import { makeRecord, TEMPLATES, type Rec } from "./records";
import type { DemoRoute } from "./router";
import {
  comparisonDto,
  expenseDto,
  findIn,
  newestFirst,
  num,
  rateToBase,
  removeFrom,
  scheduleDto,
  sent,
  str,
  today,
} from "./rules";
import type { SandboxState } from "./state";

const SCHEDULE_NOT_FOUND = "找不到排程";
const LOG_NOT_FOUND = "找不到打卡紀錄";
const ITEM_NOT_FOUND = "找不到庫存品項";
const EXPENSE_NOT_FOUND = "找不到該筆支出";
const RECURRING_NOT_FOUND = "找不到固定支出";
const COMPARISON_NOT_FOUND = "找不到比價紀錄";

const keysOf = (kind: keyof typeof TEMPLATES) => Object.keys(TEMPLATES[kind]).filter((k) => k !== "id" && k !== "created_at");

function stamped(kind: keyof typeof TEMPLATES, values: Rec): Rec {
  const at = nowIso();
  return makeRecord(kind, { created_at: at, updated_at: at, ...values });
}

function patch(row: Rec, body: Rec, kind: keyof typeof TEMPLATES): Rec {
  return Object.assign(row, sent(body, keysOf(kind)), { updated_at: nowIso() });
}

const flag = (v: unknown, fallback: number) => (v === undefined || v === null ? fallback : v ? 1 : 0);

function schedulesInOrder(state: SandboxState, petId: string | null): Rec[] {
  const rows = state.lists.schedules.filter((s) => !petId || !s.pet_id || s.pet_id === petId);
  return [...rows].sort(
    (a, b) => Number(b.enabled) - Number(a.enabled) || String(a.next_due_date).localeCompare(String(b.next_due_date)),
  );
}

function takeStock(state: SandboxState, itemId: unknown, quantity: number): Rec | null {
  const item = state.lists.inventory.find((i) => i.id === itemId);
  if (!item || quantity <= 0) return null;
  item.quantity = Math.max(0, Number(item.quantity) - quantity);
  item.updated_at = nowIso();
  return item;
}

function completeSchedule(state: SandboxState, schedule: Rec, body: Rec): Rec {
  const now = today();
  const consumed = num(body.consume_quantity) ?? Number(schedule.consume_quantity);
  const item = schedule.linked_inventory_id ? takeStock(state, schedule.linked_inventory_id, consumed) : null;
  let recordId: string | null = null;
  if (schedule.sync_to_health_record && schedule.pet_id) {
    recordId = newDemoId("hr");
    const type = ["deworming", "vaccine", "medication"].includes(String(schedule.category)) ? schedule.category : "other";
    state.lists.health.push(
      stamped("health", {
        id: recordId,
        pet_id: schedule.pet_id,
        record_type: type,
        title: schedule.title,
        recorded_at: now,
        show_on_weight_chart: true,
        attachment_urls: [],
      }),
    );
  }
  const log = makeRecord("careLog", {
    id: newDemoId("carelog"),
    schedule_id: schedule.id,
    pet_id: schedule.pet_id,
    completed_at: now,
    completed_via: "desktop",
    prev_due_date: schedule.next_due_date,
    prev_last_completed_at: schedule.last_completed_at,
    consumed_inventory_id: item ? item.id : null,
    consumed_quantity: item ? consumed : 0,
    synced_health_record_id: recordId,
    notes: str(body.notes),
    created_at: nowIso(),
  });
  state.lists.careLogs.push(log);
  if (schedule.is_one_time) {
    schedule.enabled = 0;
  } else {
    const from = schedule.recurrence_mode === "fixed" ? String(schedule.next_due_date) : now;
    schedule.next_due_date = addDays(from, Number(schedule.interval_days) || 1);
  }
  Object.assign(schedule, { last_completed_at: now, updated_at: nowIso() });
  const low = item && Number(item.quantity) <= Number(item.low_stock_threshold);
  return {
    log: makeRecord("careLog", log),
    schedule: makeRecord("schedule", schedule),
    low_stock_warning: low
      ? {
          inventory_id: item.id,
          name: item.name,
          remaining_quantity: item.quantity,
          unit: item.unit,
          low_stock_threshold: item.low_stock_threshold,
        }
      : null,
  };
}

function undoLog(state: SandboxState, log: Rec): Rec {
  const schedule = state.lists.schedules.find((s) => s.id === log.schedule_id);
  if (schedule) {
    Object.assign(schedule, {
      next_due_date: log.prev_due_date,
      last_completed_at: log.prev_last_completed_at,
      enabled: 1,
      updated_at: nowIso(),
    });
  }
  const item = state.lists.inventory.find((i) => i.id === log.consumed_inventory_id);
  if (item) item.quantity = Number(item.quantity) + Number(log.consumed_quantity);
  if (log.synced_health_record_id) {
    const i = state.lists.health.findIndex((h) => h.id === log.synced_health_record_id);
    if (i >= 0) state.lists.health.splice(i, 1);
  }
  log.reverted_at = nowIso();
  return makeRecord("careLog", log);
}

function expensesMatching(state: SandboxState, query: URLSearchParams): Rec[] {
  const petId = query.get("pet_id");
  const month = query.get("month");
  const year = query.get("year");
  return state.lists.expenses.filter(
    (e) =>
      (!petId || e.pet_id === petId) &&
      (!month || String(e.expense_date).startsWith(`${month}-`)) &&
      (!year || String(e.expense_date).startsWith(`${year}-`)),
  );
}

function writeAmounts(state: SandboxState, expense: Rec): Rec {
  const original = Number(expense.original_amount_minor) || 0;
  const discount = Number(expense.discount_amount_minor) || 0;
  const net = Math.max(0, original - discount);
  const rate = rateToBase(state, String(expense.currency));
  return Object.assign(expense, {
    net_amount_minor: net,
    exchange_rate_to_base: rate,
    base_net_amount_minor: Math.round(net * rate),
  });
}

function postRecurring(state: SandboxState, template: Rec): Rec {
  const expense = writeAmounts(
    state,
    stamped("expense", {
      id: newDemoId("exp"),
      pet_id: template.pet_id,
      status: "paid",
      expense_date: today(),
      category: template.category,
      item_name: template.item_name,
      quantity: 1,
      currency: template.currency,
      original_amount_minor: template.amount_minor,
      discount_amount_minor: 0,
      vendor: template.vendor,
      notes: template.notes,
    }),
  );
  state.lists.expenses.push(expense);
  template.next_due_date = addDays(String(template.next_due_date), Number(template.interval_days) || 30);
  template.updated_at = nowIso();
  return expense;
}

export function careFinanceRoutes(): DemoRoute[] {
  return [
    // Care schedules and the care log
    {
      method: "GET",
      path: "/schedules",
      handle: ({ state, query }) => schedulesInOrder(state, query.get("pet_id")).map((s) => scheduleDto(state, s)),
    },
    {
      method: "POST",
      path: "/schedules",
      handle: ({ state, body }) => {
        const times = Array.isArray(body.remind_times) ? (body.remind_times as string[]) : null;
        const schedule = stamped("schedule", {
          title: "照護任務",
          category: "other",
          recurrence_mode: "dynamic",
          interval_days: 30,
          next_due_date: today(),
          remind_before_days: 1,
          remind_time: times?.[0] ?? "09:00",
          consume_quantity: 0,
          schedule_version: 1,
          ...sent(body, keysOf("schedule")),
          id: newDemoId("sched"),
          sync_to_health_record: flag(body.sync_to_health_record, 0),
          enabled: 1,
          is_one_time: flag(body.is_one_time, 0),
          remind_times_json: JSON.stringify(times ?? [str(body.remind_time) ?? "09:00"]),
        });
        state.lists.schedules.push(schedule);
        return scheduleDto(state, schedule);
      },
    },
    {
      method: "PATCH",
      path: "/schedules/{id}",
      handle: ({ state, id, body }) => {
        const schedule = patch(findIn(state, "schedules", id, SCHEDULE_NOT_FOUND), body, "schedule");
        for (const key of ["enabled", "is_one_time", "sync_to_health_record"]) {
          if (key in body) schedule[key] = body[key] ? 1 : 0;
        }
        if (Array.isArray(body.remind_times)) schedule.remind_times_json = JSON.stringify(body.remind_times);
        schedule.schedule_version = Number(schedule.schedule_version) + 1;
        return makeRecord("schedule", schedule);
      },
    },
    {
      method: "DELETE",
      path: "/schedules/{id}",
      handle: ({ state, id }) => removeFrom(state, "schedules", id, SCHEDULE_NOT_FOUND),
    },
    {
      method: "POST",
      path: "/schedules/{id}/complete",
      handle: ({ state, id, body }) => completeSchedule(state, findIn(state, "schedules", id, SCHEDULE_NOT_FOUND), body),
    },
    {
      method: "POST",
      path: "/schedules/{id}/snooze",
      handle: ({ state, id, body }) => {
        const schedule = findIn(state, "schedules", id, SCHEDULE_NOT_FOUND);
        const days = num(body.days) ?? 2;
        Object.assign(schedule, {
          next_due_date: addDays(String(schedule.next_due_date), days),
          schedule_version: Number(schedule.schedule_version) + 1,
          updated_at: nowIso(),
        });
        return makeRecord("schedule", schedule);
      },
    },
    {
      method: "GET",
      path: "/care-logs",
      handle: ({ state }) => newestFirst(state.lists.careLogs, "created_at").map((l) => makeRecord("careLog", l)),
    },
    { method: "DELETE", path: "/care-logs/{id}", handle: ({ state, id }) => removeFrom(state, "careLogs", id, LOG_NOT_FOUND) },
    {
      method: "POST",
      path: "/care-logs/{id}/undo",
      handle: ({ state, id }) => undoLog(state, findIn(state, "careLogs", id, LOG_NOT_FOUND)),
    },

    // Inventory: low items first
    {
      method: "GET",
      path: "/inventory",
      handle: ({ state }) =>
        [...state.lists.inventory]
          .sort((a, b) => {
            const lowA = Number(a.quantity) <= Number(a.low_stock_threshold) ? 0 : 1;
            const lowB = Number(b.quantity) <= Number(b.low_stock_threshold) ? 0 : 1;
            return lowA - lowB || String(a.name).localeCompare(String(b.name));
          })
          .map((i) => makeRecord("inventory", i)),
    },
    {
      method: "POST",
      path: "/inventory",
      handle: ({ state, body }) => {
        const item = stamped("inventory", {
          name: "新品項",
          category: "other",
          quantity: 0,
          unit: "個",
          low_stock_threshold: 1,
          ...sent(body, keysOf("inventory")),
          id: newDemoId("inv"),
        });
        state.lists.inventory.push(item);
        return makeRecord("inventory", item);
      },
    },
    {
      method: "PATCH",
      path: "/inventory/{id}",
      handle: ({ state, id, body }) => {
        const item = findIn(state, "inventory", id, ITEM_NOT_FOUND);
        // A step moves the stock as it stands, as the server does.
        const delta = num(body.quantity_delta);
        const quantity = delta === null ? {} : { quantity: Math.max(0, Number(item.quantity) + delta) };
        return makeRecord("inventory", patch(item, { ...body, ...quantity }, "inventory"));
      },
    },
    { method: "DELETE", path: "/inventory/{id}", handle: ({ state, id }) => removeFrom(state, "inventory", id, ITEM_NOT_FOUND) },

    // Exchange rates
    { method: "GET", path: "/settings/exchange-rates", handle: ({ state }) => state.exchangeRates },
    {
      method: "POST",
      path: "/settings/exchange-rates/refresh",
      handle: ({ state }) => {
        state.exchangeRates.updated_at = nowIso();
        return state.exchangeRates;
      },
    },

    // Expenses
    {
      method: "GET",
      path: "/expenses",
      handle: ({ state, query }) =>
        newestFirst(expensesMatching(state, query), "expense_date", "created_at").map((e) => expenseDto(state, e)),
    },
    {
      method: "POST",
      path: "/expenses",
      handle: ({ state, body }) => {
        const expense = writeAmounts(
          state,
          stamped("expense", {
            status: "paid",
            expense_date: today(),
            category: "other",
            item_name: "支出",
            quantity: 1,
            currency: "TWD",
            original_amount_minor: 0,
            discount_amount_minor: 0,
            ...sent(body, keysOf("expense")),
            id: newDemoId("exp"),
          }),
        );
        state.lists.expenses.push(expense);
        return expenseDto(state, expense);
      },
    },
    {
      method: "GET",
      path: "/expenses/stats",
      handle: ({ state, query }) => {
        const rows = expensesMatching(state, query).map((e) => expenseDto(state, e));
        const base = (e: Rec) => Number(e.effective_base_net_minor) || 0;
        const byCategory: Record<string, number> = {};
        let paid = 0;
        let planned = 0;
        let saved = 0;
        for (const e of rows) {
          if (e.status === "paid") {
            paid += base(e);
            byCategory[String(e.category)] = (byCategory[String(e.category)] ?? 0) + base(e);
            saved += Math.round(Number(e.discount_amount_minor) * Number(e.effective_rate_to_base));
          } else {
            planned += base(e);
          }
        }
        return {
          base_currency: state.exchangeRates.base_currency,
          paid_total_minor: paid,
          planned_total_minor: planned,
          discount_saved_total_minor: saved,
          by_category: byCategory,
        };
      },
    },
    {
      method: "PATCH",
      path: "/expenses/{id}",
      handle: ({ state, id, body }) =>
        expenseDto(state, writeAmounts(state, patch(findIn(state, "expenses", id, EXPENSE_NOT_FOUND), body, "expense"))),
    },
    { method: "DELETE", path: "/expenses/{id}", handle: ({ state, id }) => removeFrom(state, "expenses", id, EXPENSE_NOT_FOUND) },
    {
      method: "POST",
      path: "/expenses/{id}/mark-paid",
      handle: ({ state, id, body }) => {
        const expense = findIn(state, "expenses", id, EXPENSE_NOT_FOUND);
        Object.assign(expense, {
          status: "paid",
          expense_date: str(body.paid_date) ?? expense.expense_date,
          updated_at: nowIso(),
        });
        return expenseDto(state, writeAmounts(state, expense));
      },
    },

    // Recurring expenses: the sandbox never posts by itself
    {
      method: "GET",
      path: "/recurring-expenses",
      handle: ({ state }) =>
        [...state.lists.recurring]
          .sort((a, b) => String(a.next_due_date).localeCompare(String(b.next_due_date)))
          .map((r) => makeRecord("recurring", r)),
    },
    {
      method: "POST",
      path: "/recurring-expenses",
      handle: ({ state, body }) => {
        const row = stamped("recurring", {
          category: "other",
          item_name: "固定支出",
          currency: "TWD",
          amount_minor: 0,
          interval_days: 30,
          next_due_date: today(),
          ...sent(body, keysOf("recurring")),
          id: newDemoId("rec"),
          enabled: 1,
        });
        state.lists.recurring.push(row);
        return makeRecord("recurring", row);
      },
    },
    { method: "POST", path: "/recurring-expenses/process-due", handle: () => ({ processed_count: 0, created_expense_ids: [] }) },
    {
      method: "DELETE",
      path: "/recurring-expenses/{id}",
      handle: ({ state, id }) => removeFrom(state, "recurring", id, RECURRING_NOT_FOUND),
    },
    {
      method: "POST",
      path: "/recurring-expenses/{id}/record-now",
      handle: ({ state, id }) => expenseDto(state, postRecurring(state, findIn(state, "recurring", id, RECURRING_NOT_FOUND))),
    },

    // Price comparisons
    {
      method: "GET",
      path: "/price-comparisons",
      handle: ({ state, query }) => {
        const category = query.get("category");
        const key = query.get("sort_by") === "liter" ? "price_per_liter" : "price_per_kg";
        const rows = state.lists.comparisons
          .filter((c) => !category || c.category === category)
          .map((c) => comparisonDto(state, c));
        return rows.sort((a, b) => {
          const x = num(a[key]);
          const y = num(b[key]);
          if (x === null || y === null) return (x === null ? 1 : 0) - (y === null ? 1 : 0);
          return x - y;
        });
      },
    },
    {
      method: "POST",
      path: "/price-comparisons",
      handle: ({ state, body }) => {
        const currency = str(body.currency)?.toUpperCase() ?? "TWD";
        const row = stamped("comparison", {
          category: "other",
          product_name: "比價商品",
          pack_count: 1,
          total_price_minor: 0,
          recorded_at: today(),
          ...sent(body, keysOf("comparison")),
          currency,
          exchange_rate_to_base: rateToBase(state, currency),
          id: newDemoId("cmp"),
        });
        state.lists.comparisons.push(row);
        return comparisonDto(state, row);
      },
    },
    {
      method: "PATCH",
      path: "/price-comparisons/{id}",
      handle: ({ state, id, body }) => {
        const row = patch(findIn(state, "comparisons", id, COMPARISON_NOT_FOUND), body, "comparison");
        row.exchange_rate_to_base = rateToBase(state, String(row.currency));
        return comparisonDto(state, row);
      },
    },
    {
      method: "DELETE",
      path: "/price-comparisons/{id}",
      handle: ({ state, id }) => removeFrom(state, "comparisons", id, COMPARISON_NOT_FOUND),
    },
  ];
}
