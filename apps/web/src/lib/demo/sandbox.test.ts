import { describe, expect, it, onTestFinished, vi } from "vitest";
import { ApiError } from "../api-client";
import { isDemoParam } from "../demo-mode";
import { dayOffset } from "./clock";
import { demoFile } from "./downloads";
import { createDemoSandbox } from "./index";
import { documentPreview } from "./pictures";
import type { Rec } from "./records";
import { newestFirst } from "./rules";

const json = (value: unknown) => ({ method: "POST", body: JSON.stringify(value) });

async function failure(promise: Promise<unknown>): Promise<ApiError> {
  try {
    await promise;
  } catch (err) {
    if (err instanceof ApiError) return err;
    throw err;
  }
  throw new Error("the request did not fail");
}

describe("activation", () => {
  it.each([
    ["?demo=1", true],
    ["?demo=true", true],
    ["?tab=pets&demo=1", true],
    ["?demo=yes", false],
    ["?demo=TRUE", false],
    ["?demo=0", false],
    ["", false],
  ])("%s -> %s", (search, on) => {
    expect(isDemoParam(search)).toBe(on);
  });
});

describe("sample journal", () => {
  it("has the documented counts", () => {
    const { lists } = createDemoSandbox().state;
    const counts = Object.fromEntries(Object.entries(lists).map(([k, v]) => [k, v.length]));
    expect(counts).toEqual({
      pets: 10,
      weights: 52,
      alerts: 3,
      health: 15,
      labs: 17,
      intakes: 121,
      symptoms: 7,
      schedules: 10,
      careLogs: 2,
      inventory: 4,
      expenses: 12,
      recurring: 2,
      comparisons: 3,
      foods: 15,
      reviews: 14,
      wiki: 6,
      diary: 7,
      clinics: 2,
      documents: 2,
    });
  });

  it("puts the cat's homecoming tomorrow, three years back, and two schedules due today", () => {
    const { lists } = createDemoSandbox().state;
    const cat = lists.pets.find((p) => p.species === "cat")!;
    const tomorrow = dayOffset(1);
    expect(String(cat.adoption_date).slice(5)).toBe(tomorrow.slice(5));
    expect(Number(String(cat.adoption_date).slice(0, 4))).toBe(Number(tomorrow.slice(0, 4)) - 3);
    expect(lists.schedules.filter((s) => s.next_due_date === dayOffset(0))).toHaveLength(2);
    expect(lists.schedules.filter((s) => s.next_due_date === dayOffset(-2))).toHaveLength(1);
  });
});

describe("in-page API", () => {
  it("lists pets active first, each group oldest first, and archived pets last", async () => {
    const demo = createDemoSandbox();
    const before = (await demo.request("/api/v1/pets")) as Rec[];
    await demo.request(`/api/v1/pets/${String(before[0]!.id)}`, { method: "PATCH", body: '{"status":"archived"}' });
    const after = (await demo.request("/api/v1/pets")) as Rec[];
    expect(after.map((p) => p.id)).toEqual([...before.slice(1), before[0]].map((p) => p!.id));
  });

  it("prefers exact paths over patterns and names unimitated routes", async () => {
    const demo = createDemoSandbox();
    expect(await demo.request("/api/v1/recurring-expenses/process-due", { method: "POST" })).toEqual({
      processed_count: 0,
      created_expense_ids: [],
    });
    const err = await failure(demo.request("/api/v1/no-such-thing?x=1", { method: "post" }));
    expect([err.status, err.code, err.message]).toEqual([
      404,
      "DEMO_ENDPOINT_NOT_FOUND",
      "Demo 模式尚未模擬路徑: POST /api/v1/no-such-thing",
    ]);
    const missing = await failure(demo.request("/api/v1/schedules/nope/complete", { method: "POST" }));
    expect([missing.status, missing.code, missing.message]).toEqual([404, "NOT_FOUND", "找不到排程"]);
  });

  it("fires a fixed upper bound on a new weight, never a trend rule", async () => {
    // Both writes in one millisecond: the later one is still the latest weight.
    vi.useFakeTimers({ toFake: ["Date"] });
    onTestFinished(() => {
      vi.useRealTimers();
    });
    const demo = createDemoSandbox();
    const reply = (await demo.request("/api/v1/pets/pet_cat/weights", json({ weight_kg: 6 }))) as Rec;
    expect((reply.triggered_alerts as Rec[]).map((a) => a.alert_id)).toEqual(["alert_cat_upper"]);
    const low = (await demo.request("/api/v1/pets/pet_cat/weights", json({ weight_kg: 1 }))) as Rec;
    expect(low.triggered_alerts).toEqual([]);
    const pet = (await demo.request("/api/v1/pets/pet_cat")) as Rec;
    expect(pet.latest_weight_kg).toBe(1);
  });

  it("answers copies, so a screen cannot change the journal through a reply", async () => {
    const demo = createDemoSandbox();
    const pets = (await demo.request("/api/v1/pets")) as Rec[];
    pets[0]!.name = "changed";
    pets.pop();
    const again = (await demo.request("/api/v1/pets")) as Rec[];
    expect(again).toHaveLength(10);
    expect(again[0]!.name).not.toBe("changed");
  });

  it("takes stock on a check-in and gives it back on undo", async () => {
    const demo = createDemoSandbox();
    const result = (await demo.request("/api/v1/schedules/sched_cat_med/complete", json({}))) as Rec;
    expect(result.low_stock_warning).toMatchObject({ inventory_id: "inv_kidney", remaining_quantity: 2 });
    const log = result.log as Rec;
    expect(demo.state.lists.health.some((h) => h.id === log.synced_health_record_id)).toBe(true);
    await demo.request(`/api/v1/care-logs/${String(log.id)}/undo`, { method: "POST" });
    expect(demo.state.lists.inventory.find((i) => i.id === "inv_kidney")!.quantity).toBe(3);
    expect(demo.state.lists.health.some((h) => h.id === log.synced_health_record_id)).toBe(false);
  });

  it("brings every pet back on reset", async () => {
    const demo = createDemoSandbox();
    await demo.request("/api/v1/pets/pet_dog", { method: "DELETE" });
    expect((await demo.request("/api/v1/pets")) as Rec[]).toHaveLength(9);
    demo.reset();
    expect((await demo.request("/api/v1/pets")) as Rec[]).toHaveLength(10);
  });

  it("keeps a 29 February birthday on 1 March in a common year", async () => {
    const demo = createDemoSandbox();
    const pet = (await demo.request("/api/v1/pets", json({ name: "Leapy", species: "cat", birth_date: "2024-02-29" }))) as Rec;
    const birthdays = async (month: string) =>
      ((await demo.request(`/api/v1/calendar?month=${month}&pet_id=${String(pet.id)}`)) as Rec[])
        .filter((e) => e.event_type === "birthday")
        .map((e) => e.event_date);
    expect(await birthdays("2027-02")).toEqual([]);
    expect(await birthdays("2027-03")).toEqual(["2027-03-01"]);
    expect(await birthdays("2028-02")).toEqual(["2028-02-29"]);
    expect(await birthdays("2028-03")).toEqual([]);
  });

  it("sorts by time, not by the text of timestamps in different zones", () => {
    const rows = [{ at: "2026-01-01T09:00:00+08:00" }, { at: "2026-01-01T02:00:00.000Z" }];
    expect(newestFirst(rows, "at")[0]).toBe(rows[1]);
  });
});

describe("demo downloads", () => {
  it("exports the backup as JSON and the ledger as quoted CSV", () => {
    const demo = createDemoSandbox();
    const backup = demoFile(demo.state, "/api/v1/backup/export", "fernwhist-backup.fernwhist");
    expect(backup.name).toBe("demo-backup.json");
    expect(JSON.parse(backup.content)).toMatchObject({ demo_backup: true });
    demo.state.lists.expenses[0]!.item_name = 'Say "hi"';
    const ledger = demoFile(demo.state, "/api/v1/export/expenses.csv", "ledger.csv");
    const lines = ledger.content.split("\n");
    expect(lines[0]).toBe('\uFEFF"日期","類別","項目","幣別","實付金額","店家"');
    expect(ledger.content).toContain('"Say ""hi"""');
    expect(lines).toHaveLength(13);
    const weights = demoFile(demo.state, "/api/v1/pets/pet_dog/export/weights.csv", "dog.csv");
    expect(weights.content.split("\n")).toHaveLength(10);
    expect(demoFile(demo.state, "/api/v1/other", "x.txt")).toEqual({
      name: "x.txt",
      type: "text/plain;charset=utf-8",
      content: "Demo Export",
    });
  });

  it("escapes document titles inside the generated picture", () => {
    const svg = decodeURIComponent(documentPreview('<img src=x onerror="alert(1)">').split(",")[1]!);
    expect(svg).not.toContain("<img");
    expect(svg).toContain("&lt;img src=x onerror=&quot;alert(1)&quot;&gt;");
  });
});
