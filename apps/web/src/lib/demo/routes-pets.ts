// In-page routes of the system, settings, uploads, pets and each pet's records.
import { addDays, daysBetween, newDemoId, nowIso } from "./clock";
import { makeRecord, TEMPLATES, type Rec } from "./records";
import type { DemoRoute } from "./router";
import {
  findIn,
  latestWeight,
  newestFirst,
  num,
  oldestFirst,
  petWithSummary,
  rateToBase,
  removeFrom,
  sent,
  str,
  today,
} from "./rules";
import type { SandboxState } from "./state";

const PET_NOT_FOUND = "找不到該寵物檔案";

function stamped(kind: keyof typeof TEMPLATES, values: Rec): Rec {
  const at = nowIso();
  return makeRecord(kind, { created_at: at, updated_at: at, ...values });
}

function patch(row: Rec, body: Rec, keys: readonly string[]): Rec {
  Object.assign(
    row,
    sent(
      body,
      keys.filter((k) => k !== "id" && k !== "created_at"),
    ),
    { updated_at: nowIso() },
  );
  return row;
}

const keysOf = (kind: keyof typeof TEMPLATES) => Object.keys(TEMPLATES[kind]);

function petsInOrder(state: SandboxState): Rec[] {
  const byAge = oldestFirst(state.lists.pets, "created_at");
  return [...byAge.filter((p) => p.status === "active"), ...byAge.filter((p) => p.status !== "active")];
}

function requirePet(state: SandboxState, id: string): Rec {
  return findIn(state, "pets", id, PET_NOT_FOUND);
}

/** Enabled fixed bounds that the weight crosses; trend rules never fire in the sandbox. */
function fireFixedAlerts(state: SandboxState, petId: string, kg: number): Rec[] {
  const fired: Rec[] = [];
  for (const alert of state.lists.alerts) {
    if (alert.pet_id !== petId || !alert.enabled) continue;
    const threshold = Number(alert.threshold_value);
    const crossed =
      (alert.alert_mode === "fixed_gte" && kg >= threshold) || (alert.alert_mode === "fixed_lte" && kg <= threshold);
    if (!crossed) continue;
    const at = nowIso();
    Object.assign(alert, { triggered: 1, last_triggered_at: at, updated_at: at });
    fired.push({
      alert_id: alert.id,
      alert_mode: alert.alert_mode,
      message: alert.message,
      current_weight_kg: kg,
      reference_weight_kg: threshold,
      change_pct: null,
    });
  }
  return fired;
}

function healthDto(row: Rec): Rec {
  return makeRecord("health", row);
}

function symptomDto(state: SandboxState, row: Rec): Rec {
  const intake = state.lists.intakes.find((i) => i.id === row.linked_intake_id);
  return makeRecord("symptom", { ...row, linked_intake_name: intake ? intake.item_name : null });
}

function round1(v: number): number {
  return Math.round(v * 10) / 10;
}

function growthChart(state: SandboxState, petId: string): Rec {
  const weights = oldestFirst(
    state.lists.weights.filter((w) => w.pet_id === petId),
    "recorded_at",
    "created_at",
  );
  const anchors: Rec[] = [];
  if (weights.length > 0) {
    const records = newestFirst(
      state.lists.health.filter((h) => h.pet_id === petId && h.show_on_weight_chart),
      "recorded_at",
      "created_at",
    );
    for (const record of records) {
      const date = String(record.recorded_at);
      const same = weights.filter((w) => w.recorded_at === date);
      let kg: number;
      if (same.length > 0) {
        kg = Number(same[same.length - 1]!.weight_kg);
      } else {
        const before = weights.filter((w) => String(w.recorded_at) < date).pop();
        const after = weights.find((w) => String(w.recorded_at) > date);
        kg = before && after ? (Number(before.weight_kg) + Number(after.weight_kg)) / 2 : Number((before ?? after)!.weight_kg);
      }
      anchors.push({
        id: record.id,
        record_type: record.record_type,
        title: record.title,
        recorded_at: record.recorded_at,
        interpolated_weight_kg: Math.round(kg * 100) / 100,
        clinic_name: record.clinic_name,
        dosage: record.dosage,
      });
    }
  }
  return { weights: weights.map((w) => makeRecord("weight", w)), anchors };
}

function dailySummary(state: SandboxState, pet: Rec, date: string): Rec {
  const petId = pet.id as string;
  const intakes = state.lists.intakes.filter((i) => i.pet_id === petId);
  const ofDay = intakes.filter((i) => i.recorded_date === date);
  const sum = (key: string) => ofDay.reduce((t, i) => t + (num(i[key]) ?? 0), 0);
  const latest = latestWeight(state, petId);
  const dog = pet.species === "dog";
  const w = latest ? Number(latest.weight_kg) : dog ? 9.5 : 4.5;
  const lastDate = newestFirst(intakes, "recorded_date")[0]?.recorded_date as string | undefined;
  return {
    date,
    total_calories_kcal: sum("calories_kcal"),
    target_calories_kcal: Math.round(70 * w ** 0.75 * (dog ? 1.6 : 1.2)),
    total_water_ml: sum("water_ml"),
    target_water_ml: Math.round(50 * w),
    total_food_grams: sum("amount_grams"),
    intake_count: ofDay.length,
    last_intake_date: lastDate ?? null,
    days_since_last_intake: lastDate ? Math.max(0, daysBetween(lastDate, today())) : null,
  };
}

function vetCard(state: SandboxState, pet: Rec): Rec {
  const petId = pet.id as string;
  const now = today();
  const weights = state.lists.weights.filter((w) => w.pet_id === petId);
  const health = newestFirst(
    state.lists.health.filter((h) => h.pet_id === petId),
    "recorded_at",
    "created_at",
  );
  const reviews = newestFirst(
    state.lists.reviews.filter((r) => r.pet_id === petId && (r.allergy_flag || r.tier === "blacklist")),
    "updated_at",
  );
  const recentIntakes = state.lists.intakes.filter((i) => i.pet_id === petId && String(i.recorded_date) >= addDays(now, -6));
  const days = new Set(recentIntakes.map((i) => i.recorded_date)).size;
  const total = (key: string) => recentIntakes.reduce((t, i) => t + (num(i[key]) ?? 0), 0);
  const latest = latestWeight(state, petId);
  return {
    pet: makeRecord("pet", pet),
    generated_at: nowIso(),
    latest_weight: latest ? makeRecord("weight", latest) : null,
    weight_trend_6m: oldestFirst(
      weights.filter((w) => String(w.recorded_at) >= addDays(now, -180)),
      "recorded_at",
      "created_at",
    ).map((w) => makeRecord("weight", w)),
    recent_vaccines_and_deworming: health
      .filter((h) => ["vaccine", "deworming", "surgery", "checkup"].includes(String(h.record_type)))
      .slice(0, 5)
      .map(healthDto),
    current_medications: health
      .filter((h) => h.record_type === "medication")
      .slice(0, 5)
      .map(healthDto),
    allergies_and_blacklist: reviews.map((r) => {
      const food = state.lists.foods.find((f) => f.id === r.food_id);
      return {
        brand: food?.brand ?? "",
        product_name: food?.product_name ?? "",
        tier: r.tier,
        allergy_flag: Boolean(r.allergy_flag),
        stool_feedback: r.stool_feedback ?? null,
        notes: r.notes ?? null,
      };
    }),
    recent_lab_results: newestFirst(
      state.lists.labs.filter((l) => l.pet_id === petId),
      "recorded_at",
      "created_at",
    )
      .slice(0, 10)
      .map((l) => makeRecord("lab", l)),
    recent_symptoms_14d: newestFirst(
      state.lists.symptoms.filter((s) => s.pet_id === petId && String(s.recorded_date) >= addDays(now, -14)),
      "recorded_date",
      "created_at",
    )
      .slice(0, 10)
      .map((s) => {
        const dto = symptomDto(state, s);
        return {
          id: dto.id,
          recorded_date: dto.recorded_date,
          log_kind: dto.log_kind,
          title: dto.title,
          severity: dto.severity,
          numeric_value: dto.numeric_value,
          unit: dto.unit,
          linked_intake_name: dto.linked_intake_name,
        };
      }),
    intake_avg_7d: {
      days_logged: days,
      avg_daily_calories_kcal: days ? round1(total("calories_kcal") / days) : 0,
      avg_daily_water_ml: days ? round1(total("water_ml") / days) : 0,
    },
  };
}

export function petRoutes(): DemoRoute[] {
  return [
    // System and settings
    {
      method: "GET",
      path: "/system/info",
      handle: () => ({
        app_name: "苔原筆記",
        version: "1.0.0-demo",
        api_version: "v1",
        runtime_mode: "desktop",
        data_dir: "瀏覽器記憶體（線上體驗模式，重整後自動還原）",
      }),
    },
    {
      method: "GET",
      path: "/system/update-check",
      handle: () => ({
        current_version: "1.0.0-demo",
        latest_version: null,
        has_update: false,
        download_url: null,
        release_notes: null,
        published_at: null,
        checked: false,
      }),
    },
    { method: "GET", path: "/settings", handle: ({ state }) => ({ ...state.settings }) },
    {
      method: "PATCH",
      path: "/settings",
      handle: ({ state, body }) => {
        const settings = body.settings;
        if (settings && typeof settings === "object") {
          for (const [key, value] of Object.entries(settings as Rec)) state.settings[key] = String(value);
        }
        return { ...state.settings };
      },
    },
    {
      method: "POST",
      path: "/uploads",
      handle: ({ form }) => {
        const file = form?.get("file");
        if (!(file instanceof Blob)) return { filename: "demo-upload.webp", url: "" };
        const name = file instanceof File && file.name ? file.name : "demo-upload.webp";
        return { filename: name, url: URL.createObjectURL(file) };
      },
    },

    // Pets
    { method: "GET", path: "/pets", handle: ({ state }) => petsInOrder(state).map((p) => petWithSummary(state, p)) },
    {
      method: "POST",
      path: "/pets",
      handle: ({ state, body }) => {
        const pet = stamped("pet", {
          gender: "unknown",
          weight_unit: "kg",
          species: "cat",
          name: "新寵物",
          ...sent(body, keysOf("pet")),
          id: newDemoId("pet"),
          neutered: body.neutered ? 1 : 0,
          status: "active",
        });
        state.lists.pets.push(pet);
        return petWithSummary(state, pet);
      },
    },
    { method: "GET", path: "/pets/{id}", handle: ({ state, id }) => petWithSummary(state, requirePet(state, id)) },
    {
      method: "PATCH",
      path: "/pets/{id}",
      handle: ({ state, id, body }) => {
        const pet = patch(requirePet(state, id), body, keysOf("pet"));
        if ("neutered" in body) pet.neutered = body.neutered ? 1 : 0;
        if (body.status === "archived") {
          for (const s of state.lists.schedules) if (s.pet_id === id) s.enabled = 0;
        }
        return petWithSummary(state, pet);
      },
    },
    { method: "DELETE", path: "/pets/{id}", handle: ({ state, id }) => removeFrom(state, "pets", id, PET_NOT_FOUND) },

    // Weights and the growth chart
    {
      method: "GET",
      path: "/pets/{id}/weights",
      handle: ({ state, id }) =>
        newestFirst(
          state.lists.weights.filter((w) => w.pet_id === id),
          "recorded_at",
          "created_at",
        ).map((w) => makeRecord("weight", w)),
    },
    {
      method: "POST",
      path: "/pets/{id}/weights",
      handle: ({ state, id, body }) => {
        requirePet(state, id);
        const weight = stamped("weight", {
          source_type: "home",
          recorded_at: today(),
          ...sent(body, keysOf("weight")),
          id: newDemoId("wt"),
          pet_id: id,
          weight_kg: num(body.weight_kg) ?? 0,
        });
        state.lists.weights.push(weight);
        return { ...makeRecord("weight", weight), triggered_alerts: fireFixedAlerts(state, id, Number(weight.weight_kg)) };
      },
    },
    {
      method: "PATCH",
      path: "/weights/{id}",
      handle: ({ state, id, body }) => {
        const weight = patch(findIn(state, "weights", id, "找不到該筆體重紀錄"), body, keysOf("weight"));
        return {
          ...makeRecord("weight", weight),
          triggered_alerts: fireFixedAlerts(state, String(weight.pet_id), Number(weight.weight_kg)),
        };
      },
    },
    {
      method: "DELETE",
      path: "/weights/{id}",
      handle: ({ state, id }) => removeFrom(state, "weights", id, "找不到該筆體重紀錄"),
    },
    {
      method: "GET",
      path: "/pets/{id}/growth-chart",
      handle: ({ state, id }) => (requirePet(state, id), growthChart(state, id)),
    },

    // Weight alerts
    {
      method: "GET",
      path: "/pets/{id}/weight-alerts",
      handle: ({ state, id }) =>
        oldestFirst(
          state.lists.alerts.filter((a) => a.pet_id === id),
          "created_at",
        ).map((a) => makeRecord("alert", a)),
    },
    {
      method: "POST",
      path: "/pets/{id}/weight-alerts",
      handle: ({ state, id, body }) => {
        requirePet(state, id);
        const alert = stamped("alert", {
          alert_mode: "fixed_gte",
          threshold_value: 0,
          window_days: 90,
          message: "",
          ...sent(body, keysOf("alert")),
          id: newDemoId("alert"),
          pet_id: id,
          enabled: body.enabled === false ? 0 : 1,
          triggered: 0,
        });
        state.lists.alerts.push(alert);
        return makeRecord("alert", alert);
      },
    },
    {
      method: "PATCH",
      path: "/weight-alerts/{id}",
      handle: ({ state, id, body }) => {
        const alert = patch(findIn(state, "alerts", id, "找不到該體重警示"), body, keysOf("alert"));
        if ("enabled" in body) alert.enabled = body.enabled ? 1 : 0;
        return makeRecord("alert", alert);
      },
    },
    {
      method: "DELETE",
      path: "/weight-alerts/{id}",
      handle: ({ state, id }) => removeFrom(state, "alerts", id, "找不到該體重警示"),
    },
    {
      method: "POST",
      path: "/weight-alerts/{id}/reset",
      handle: ({ state, id }) => {
        const alert = findIn(state, "alerts", id, "找不到該體重警示");
        Object.assign(alert, { triggered: 0, last_triggered_at: null, updated_at: nowIso() });
        return makeRecord("alert", alert);
      },
    },
    { method: "GET", path: "/pets/{id}/vet-card", handle: ({ state, id }) => vetCard(state, requirePet(state, id)) },

    // Health records
    {
      method: "GET",
      path: "/pets/{id}/health-records",
      handle: ({ state, id }) =>
        newestFirst(
          state.lists.health.filter((h) => h.pet_id === id),
          "recorded_at",
          "created_at",
        ).map(healthDto),
    },
    {
      method: "POST",
      path: "/pets/{id}/health-records",
      handle: ({ state, id, body }) => {
        requirePet(state, id);
        const recordId = newDemoId("hr");
        let expenseId: string | null = null;
        const amount = num(body.expense_amount);
        if (amount !== null && amount > 0) {
          const currency = str(body.expense_currency)?.toUpperCase() ?? "TWD";
          const rate = rateToBase(state, currency);
          const minor = Math.round(amount * 100);
          expenseId = newDemoId("exp");
          state.lists.expenses.push(
            stamped("expense", {
              id: expenseId,
              pet_id: id,
              status: "paid",
              expense_date: str(body.recorded_at) ?? today(),
              category: "medical",
              item_name: str(body.title) ?? "醫療紀錄",
              quantity: 1,
              currency,
              original_amount_minor: minor,
              discount_amount_minor: 0,
              net_amount_minor: minor,
              exchange_rate_to_base: rate,
              base_net_amount_minor: Math.round(minor * rate),
              vendor: str(body.clinic_name),
            }),
          );
        }
        const record = stamped("health", {
          record_type: "other",
          title: "醫療紀錄",
          recorded_at: today(),
          ...sent(body, keysOf("health")),
          id: recordId,
          pet_id: id,
          linked_expense_id: expenseId,
          show_on_weight_chart: body.show_on_weight_chart !== false,
          attachment_urls: Array.isArray(body.attachment_urls) ? body.attachment_urls : [],
        });
        state.lists.health.push(record);
        const followUp = str(body.follow_up_date);
        if (followUp) {
          state.lists.schedules.push(
            stamped("schedule", {
              id: newDemoId("sched"),
              pet_id: id,
              title: `回診提醒：${String(record.title)}`,
              category: "other",
              recurrence_mode: "fixed",
              interval_days: 1,
              next_due_date: followUp,
              remind_before_days: 1,
              remind_time: "09:00",
              consume_quantity: 0,
              sync_to_health_record: 0,
              schedule_version: 1,
              enabled: 1,
              is_one_time: 1,
              remind_times_json: '["09:00"]',
            }),
          );
        }
        return healthDto(record);
      },
    },
    {
      method: "PATCH",
      path: "/health-records/{id}",
      handle: ({ state, id, body }) =>
        healthDto(patch(findIn(state, "health", id, "找不到該筆醫療紀錄"), body, keysOf("health"))),
    },
    {
      method: "DELETE",
      path: "/health-records/{id}",
      handle: ({ state, id }) => removeFrom(state, "health", id, "找不到該筆醫療紀錄"),
    },

    // Lab results: oldest first, as the real list
    {
      method: "GET",
      path: "/pets/{id}/lab-results",
      handle: ({ state, id }) =>
        oldestFirst(
          state.lists.labs.filter((l) => l.pet_id === id),
          "recorded_at",
          "created_at",
        ).map((l) => makeRecord("lab", l)),
    },
    {
      method: "POST",
      path: "/pets/{id}/lab-results",
      handle: ({ state, id, body }) => {
        requirePet(state, id);
        const lab = stamped("lab", {
          recorded_at: today(),
          metric_code: "CUSTOM",
          metric_name: "自訂指標",
          value: 0,
          unit: "",
          ...sent(body, keysOf("lab")),
          id: newDemoId("lab"),
          pet_id: id,
        });
        state.lists.labs.push(lab);
        return makeRecord("lab", lab);
      },
    },
    {
      method: "PATCH",
      path: "/lab-results/{id}",
      handle: ({ state, id, body }) =>
        makeRecord("lab", patch(findIn(state, "labs", id, "找不到該筆檢驗數值"), body, keysOf("lab"))),
    },
    {
      method: "DELETE",
      path: "/lab-results/{id}",
      handle: ({ state, id }) => removeFrom(state, "labs", id, "找不到該筆檢驗數值"),
    },

    // Intakes and the daily summary
    {
      method: "GET",
      path: "/pets/{id}/intakes",
      handle: ({ state, id, query }) => {
        const date = query.get("date");
        const rows = state.lists.intakes.filter((i) => i.pet_id === id && (!date || i.recorded_date === date));
        return newestFirst(rows, "recorded_date", "created_at").map((i) => makeRecord("intake", i));
      },
    },
    {
      method: "POST",
      path: "/pets/{id}/intakes",
      handle: ({ state, id, body }) => {
        requirePet(state, id);
        const intake = stamped("intake", {
          intake_type: "food",
          item_name: "飲食紀錄",
          ...sent(body, keysOf("intake")),
          recorded_date: str(body.recorded_date) ?? today(),
          id: newDemoId("intake"),
          pet_id: id,
        });
        state.lists.intakes.push(intake);
        return makeRecord("intake", intake);
      },
    },
    {
      method: "DELETE",
      path: "/intakes/{id}",
      handle: ({ state, id }) => removeFrom(state, "intakes", id, "找不到該筆飲食紀錄"),
    },
    {
      method: "GET",
      path: "/pets/{id}/daily-summary",
      handle: ({ state, id, query }) => dailySummary(state, requirePet(state, id), query.get("date") || today()),
    },

    // Vitals and symptoms
    {
      method: "GET",
      path: "/pets/{id}/symptoms",
      handle: ({ state, id }) =>
        [...state.lists.symptoms.filter((s) => s.pet_id === id)]
          .sort((a, b) => {
            const byDate = String(b.recorded_date).localeCompare(String(a.recorded_date));
            if (byDate) return byDate;
            const byTime = String(b.recorded_time ?? "00:00").localeCompare(String(a.recorded_time ?? "00:00"));
            return byTime || Date.parse(String(b.created_at)) - Date.parse(String(a.created_at));
          })
          .map((s) => symptomDto(state, s)),
    },
    {
      method: "POST",
      path: "/pets/{id}/symptoms",
      handle: ({ state, id, body }) => {
        requirePet(state, id);
        const symptom = makeRecord("symptom", {
          log_kind: "symptom",
          title: "觀察紀錄",
          ...sent(body, keysOf("symptom")),
          recorded_date: str(body.recorded_date) ?? today(),
          attachment_urls: Array.isArray(body.attachment_urls) ? body.attachment_urls : [],
          id: newDemoId("sym"),
          pet_id: id,
          created_at: nowIso(),
        });
        state.lists.symptoms.push(symptom);
        return symptomDto(state, symptom);
      },
    },
    {
      method: "DELETE",
      path: "/symptoms/{id}",
      handle: ({ state, id }) => removeFrom(state, "symptoms", id, "找不到該筆症狀紀錄"),
    },
  ];
}
