import { QueryClientProvider } from "@tanstack/react-query";
import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "@/lib/react-query";
import type { PetWithSummary } from "@/lib/types/pet";
import { DailyScreen } from "./components/daily-screen";

const cat: PetWithSummary = {
  id: "P1",
  name: "小橘",
  species: "cat",
  breed: null,
  gender: "female",
  birth_date: null,
  adoption_date: null,
  neutered: 1,
  neutered_date: null,
  microchip_id: null,
  avatar_url: null,
  weight_unit: "kg",
  status: "active",
  archived_at: null,
  notes: null,
  created_at: "2026-01-01T00:00:00.000Z",
  updated_at: "2026-01-01T00:00:00.000Z",
  latest_weight_kg: 4,
  latest_weight_date: "2026-12-01",
};

function openedAt(zone: string, instant: string): string {
  vi.stubEnv("TZ", zone);
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(instant));
  return renderToStaticMarkup(
    createElement(QueryClientProvider, { client: createQueryClient() }, createElement(DailyScreen, { pet: cat })),
  );
}

describe("daily screen's first day", () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllEnvs();
  });

  it.each([
    // 07:30 on 1 March in Taipei is still 28 February in UTC.
    ["Asia/Taipei", "2027-02-28T23:30:00Z", "2027-03-01", "07:30"],
    // 20:30 on 28 February in Los Angeles is already 1 March in UTC.
    ["America/Los_Angeles", "2027-03-01T04:30:00Z", "2027-02-28", "20:30"],
  ])("in %s at %s opens on the local date %s beside the local time", (zone, instant, date, time) => {
    const html = openedAt(zone, instant);
    expect({
      viewed: /<input type="date"[^>]*data-testid="viewed-date" value="([^"]*)"/.exec(html)?.[1],
      quickWater: /點擊即可直接記入 ([\d-]*) 飲水總量/.exec(html)?.[1],
      list: />([\d-]*) 飲食與飲水明細/.exec(html)?.[1],
      formTimes: [...html.matchAll(/<input type="time"[^>]*value="([^"]*)"/g)].map((m) => m[1]),
    }).toEqual({ viewed: date, quickWater: date, list: date, formTimes: [time, time] });
  });
});
