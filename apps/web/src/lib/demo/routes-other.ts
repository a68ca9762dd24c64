// In-page routes of the diet wiki, care wiki, calendar, diary, clinics, documents, backup and LAN session.
import { anniversaryIn } from "../formatters";
import { localDate, newDemoId, nowIso } from "./clock";
import { makeRecord, TEMPLATES, type Rec } from "./records";
import type { DemoRoute } from "./router";
import { findIn, newestFirst, removeFrom, sent, str, today } from "./rules";
import type { SandboxState } from "./state";

const keysOf = (kind: keyof typeof TEMPLATES) => Object.keys(TEMPLATES[kind]).filter((k) => k !== "id" && k !== "created_at");

function stamped(kind: keyof typeof TEMPLATES, values: Rec): Rec {
  const at = nowIso();
  return makeRecord(kind, { created_at: at, updated_at: at, ...values });
}

function patch(row: Rec, body: Rec, kind: keyof typeof TEMPLATES): Rec {
  return Object.assign(row, sent(body, keysOf(kind)), { updated_at: nowIso() });
}

const byteOrder = (a: unknown, b: unknown) => {
  const x = String(a);
  const y = String(b);
  return x < y ? -1 : x > y ? 1 : 0;
};

const list = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);

function wikiInOrder(state: SandboxState): Rec[] {
  const recent = newestFirst(state.lists.wiki, "updated_at");
  return [...recent.filter((n) => n.pinned), ...recent.filter((n) => !n.pinned)];
}

function foodsInOrder(state: SandboxState): Rec[] {
  return [...state.lists.foods]
    .sort((a, b) => byteOrder(a.brand, b.brand) || byteOrder(a.product_name, b.product_name))
    .map((f) => makeRecord("food", f));
}

const EVENT_LABEL: Record<string, string> = {
  health: "醫療紀錄",
  schedule: "照護排程",
  symptom: "症狀觀察",
  diary: "成長相片日記",
  expense: "支出",
  birthday: "生日",
};

function calendar(state: SandboxState, month: string, petId: string | null): Rec[] {
  const pets = new Map(state.lists.pets.map((p) => [p.id as string, p]));
  const inMonth = (date: unknown) => typeof date === "string" && date.startsWith(`${month}-`);
  const forPet = (id: unknown) => !petId || id === petId;
  const event = (id: unknown, date: unknown, type: string, title: unknown, subtitle: unknown, pid: unknown): Rec => ({
    id,
    event_date: date,
    event_type: type,
    title,
    subtitle: subtitle ?? null,
    pet_id: pid ?? null,
    pet_name: pid ? (pets.get(pid as string)?.name ?? null) : null,
  });
  const events: Rec[] = [];
  for (const pet of state.lists.pets) {
    // The day the dashboard counts down to: 29 February is 1 March in a common year.
    const birthday = anniversaryIn(str(pet.birth_date), Number(month.slice(0, 4)));
    const date = birthday && localDate(birthday.day);
    if (date && inMonth(date) && forPet(pet.id) && pet.status === "active")
      events.push(event(`birthday-${String(pet.id)}`, date, "birthday", `${String(pet.name)} 生日`, null, pet.id));
  }
  for (const h of state.lists.health)
    if (inMonth(h.recorded_at) && forPet(h.pet_id))
      events.push(event(h.id, h.recorded_at, "health", h.title, h.clinic_name, h.pet_id));
  for (const s of state.lists.schedules) {
    if (s.enabled && inMonth(s.next_due_date) && (!petId || !s.pet_id || s.pet_id === petId)) {
      events.push(
        event(
          s.id,
          s.next_due_date,
          "schedule",
          s.title,
          s.is_one_time ? "一次性預約 / 回診" : `每 ${String(s.interval_days)} 天`,
          s.pet_id,
        ),
      );
    }
  }
  for (const s of state.lists.symptoms)
    if (inMonth(s.recorded_date) && forPet(s.pet_id))
      events.push(event(s.id, s.recorded_date, "symptom", s.title, null, s.pet_id));
  for (const d of state.lists.diary)
    if (inMonth(d.entry_date) && forPet(d.pet_id))
      events.push(event(d.id, d.entry_date, "diary", d.caption || EVENT_LABEL.diary, EVENT_LABEL.diary, d.pet_id));
  for (const e of state.lists.expenses)
    if (inMonth(e.expense_date) && forPet(e.pet_id))
      events.push(event(e.id, e.expense_date, "expense", e.item_name, e.vendor, e.pet_id));
  return events
    .map((e, i) => [e, i] as const)
    .sort(([a, i], [b, j]) => byteOrder(a.event_date, b.event_date) || byteOrder(a.event_type, b.event_type) || i - j)
    .map(([e]) => e);
}

export function otherRoutes(): DemoRoute[] {
  return [
    // Food library, matrix and reviews
    { method: "GET", path: "/foods", handle: ({ state }) => foodsInOrder(state) },
    {
      method: "POST",
      path: "/foods",
      handle: ({ state, body }) => {
        const food = stamped("food", {
          species: "cat",
          brand: "自訂品牌",
          product_name: "新食品",
          food_type: "other",
          life_stage: "all_stages",
          ...sent(body, keysOf("food")),
          proteins: list(body.proteins),
          id: newDemoId("food"),
        });
        state.lists.foods.push(food);
        return makeRecord("food", food);
      },
    },
    {
      method: "PATCH",
      path: "/foods/{id}",
      handle: ({ state, id, body }) => {
        const food = patch(findIn(state, "foods", id, "找不到該食品"), body, "food");
        if ("proteins" in body) food.proteins = list(body.proteins);
        return makeRecord("food", food);
      },
    },
    { method: "DELETE", path: "/foods/{id}", handle: ({ state, id }) => removeFrom(state, "foods", id, "找不到該食品") },
    {
      method: "GET",
      path: "/food-matrix",
      handle: ({ state }) => ({ foods: foodsInOrder(state), reviews: state.lists.reviews.map((r) => makeRecord("review", r)) }),
    },
    {
      method: "GET",
      path: "/pets/{id}/food-reviews",
      handle: ({ state, id }) => state.lists.reviews.filter((r) => r.pet_id === id).map((r) => makeRecord("review", r)),
    },
    {
      method: "PUT",
      path: "/pets/{id}/food-reviews",
      handle: ({ state, id, body }) => {
        findIn(state, "pets", id, "找不到該寵物檔案");
        const values = {
          tier: str(body.tier) ?? "T1",
          palatability_rating: body.palatability_rating ?? null,
          stool_feedback: str(body.stool_feedback),
          allergy_flag: body.allergy_flag ? 1 : 0,
          notes: str(body.notes),
          updated_at: nowIso(),
        };
        let review = state.lists.reviews.find((r) => r.pet_id === id && r.food_id === body.food_id);
        if (review) Object.assign(review, values);
        else {
          review = makeRecord("review", { id: newDemoId("review"), pet_id: id, food_id: body.food_id, ...values });
          state.lists.reviews.push(review);
        }
        return makeRecord("review", review);
      },
    },

    // Care wiki
    { method: "GET", path: "/wiki", handle: ({ state }) => wikiInOrder(state).map((n) => makeRecord("wiki", n)) },
    {
      method: "POST",
      path: "/wiki",
      handle: ({ state, body }) => {
        const note = stamped("wiki", {
          title: "新筆記",
          content_markdown: "",
          ...sent(body, keysOf("wiki")),
          tags: list(body.tags),
          pinned: Boolean(body.pinned),
          id: newDemoId("wiki"),
        });
        state.lists.wiki.push(note);
        return makeRecord("wiki", note);
      },
    },
    {
      method: "PATCH",
      path: "/wiki/{id}",
      handle: ({ state, id, body }) => {
        const note = patch(findIn(state, "wiki", id, "找不到該筆維基筆記"), body, "wiki");
        if ("tags" in body) note.tags = list(body.tags);
        if ("pinned" in body) note.pinned = Boolean(body.pinned);
        return makeRecord("wiki", note);
      },
    },
    { method: "DELETE", path: "/wiki/{id}", handle: ({ state, id }) => removeFrom(state, "wiki", id, "找不到該筆維基筆記") },

    // Calendar and photo diary
    {
      method: "GET",
      path: "/calendar",
      handle: ({ state, query }) => calendar(state, query.get("month") || today().slice(0, 7), query.get("pet_id")),
    },
    {
      method: "GET",
      path: "/diary",
      handle: ({ state, query }) => {
        const petId = query.get("pet_id");
        const q = (query.get("q") ?? "").trim().toLowerCase();
        const rows = state.lists.diary.filter(
          (d) =>
            (!petId || d.pet_id === petId) &&
            (!q ||
              String(d.caption ?? "")
                .toLowerCase()
                .includes(q) ||
              list(d.tags).some((t) => t.toLowerCase().includes(q))),
        );
        return newestFirst(rows, "entry_date", "created_at").map((d) => makeRecord("diary", d));
      },
    },
    {
      method: "POST",
      path: "/diary",
      handle: ({ state, body }) => {
        const entry = stamped("diary", {
          ...sent(body, keysOf("diary")),
          entry_date: str(body.entry_date) ?? today(),
          photo_urls: list(body.photo_urls),
          tags: list(body.tags),
          id: newDemoId("diary"),
        });
        state.lists.diary.push(entry);
        return makeRecord("diary", entry);
      },
    },
    {
      method: "PATCH",
      path: "/diary/{id}",
      handle: ({ state, id, body }) => {
        const entry = patch(findIn(state, "diary", id, "找不到該篇日記"), body, "diary");
        if ("photo_urls" in body) entry.photo_urls = list(body.photo_urls);
        if ("tags" in body) entry.tags = list(body.tags);
        return makeRecord("diary", entry);
      },
    },
    { method: "DELETE", path: "/diary/{id}", handle: ({ state, id }) => removeFrom(state, "diary", id, "找不到該篇日記") },

    // Vet clinics and documents
    {
      method: "GET",
      path: "/vet-clinics",
      handle: ({ state }) => newestFirst(state.lists.clinics, "created_at").map((c) => makeRecord("clinic", c)),
    },
    {
      method: "POST",
      path: "/vet-clinics",
      handle: ({ state, body }) => {
        const clinic = stamped("clinic", { name: "新診所", ...sent(body, keysOf("clinic")), id: newDemoId("clinic") });
        state.lists.clinics.push(clinic);
        return makeRecord("clinic", clinic);
      },
    },
    {
      method: "DELETE",
      path: "/vet-clinics/{id}",
      handle: ({ state, id }) => removeFrom(state, "clinics", id, "找不到該獸醫院聯絡資訊"),
    },
    {
      method: "GET",
      path: "/documents",
      handle: ({ state, query }) => {
        const petId = query.get("pet_id");
        return newestFirst(
          state.lists.documents.filter((d) => !petId || d.pet_id === petId),
          "created_at",
        ).map((d) => makeRecord("document", d));
      },
    },
    {
      method: "POST",
      path: "/documents",
      handle: ({ state, body }) => {
        const doc = stamped("document", {
          doc_type: "other",
          title: "新文件",
          file_url: "",
          ...sent(body, keysOf("document")),
          id: newDemoId("doc"),
        });
        state.lists.documents.push(doc);
        return makeRecord("document", doc);
      },
    },
    {
      method: "DELETE",
      path: "/documents/{id}",
      handle: ({ state, id }) => removeFrom(state, "documents", id, "找不到該文件紀錄"),
    },

    // Backup: the reminder is stored, an import changes nothing
    { method: "GET", path: "/backup/reminder-status", handle: ({ state }) => ({ ...state.backupReminder }) },
    {
      method: "POST",
      path: "/backup/reminder-config",
      handle: ({ state, body }) => {
        const days = typeof body.reminder_days === "number" ? body.reminder_days : state.backupReminder.reminder_days;
        state.backupReminder.reminder_days = days;
        if (body.disclaimer_accepted === true) state.backupReminder.disclaimer_accepted_at = nowIso();
        state.backupReminder.is_due = false;
        return { ...state.backupReminder };
      },
    },
    {
      method: "POST",
      path: "/backup/import",
      handle: ({ query }) => ({
        mode: query.get("mode") === "merge" ? "merge" : "overwrite",
        tables_processed: 12,
        rows_applied: 42,
        uploads_restored: 4,
        exported_at: nowIso(),
      }),
    },

    // LAN session: a pretend record, no server
    { method: "GET", path: "/sync/lan/status", handle: ({ state }) => ({ ...state.lan }) },
    {
      method: "POST",
      path: "/sync/lan/start",
      handle: ({ state }) => {
        const url = "http://192.0.2.10:38080";
        const token = "demo-pair-token";
        state.lan = {
          active: true,
          lan_url: url,
          pair_token: token,
          expires_at: new Date(Date.now() + 30 * 60_000).toISOString(),
          qr_payload: `${url}/?token=${token}&device=demo-desktop`,
        };
        return { ...state.lan };
      },
    },
    {
      method: "POST",
      path: "/sync/lan/stop",
      handle: ({ state }) => {
        state.lan = { active: false, lan_url: null, pair_token: null, expires_at: null, qr_payload: null };
        return { ...state.lan };
      },
    },
  ];
}
