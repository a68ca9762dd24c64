import { QueryClientProvider } from "@tanstack/react-query";
import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "@/lib/react-query";
import { CalendarScreen } from "./components/calendar-screen";

function openedAt(zone: string, instant: string): string {
  vi.stubEnv("TZ", zone);
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(instant));
  return renderToStaticMarkup(
    createElement(QueryClientProvider, { client: createQueryClient() }, createElement(CalendarScreen, { pets: [] })),
  );
}

describe("calendar screen's first day", () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllEnvs();
  });

  it.each([
    // 07:30 on 1 March in Taipei is still 28 February in UTC.
    ["Asia/Taipei", "2027-02-28T23:30:00Z", "2027-03-01"],
    // 20:30 on 28 February in Los Angeles is already 1 March in UTC.
    ["America/Los_Angeles", "2027-03-01T04:30:00Z", "2027-02-28"],
  ])("in %s at %s chooses and marks the local date %s in its own month", (zone, instant, date) => {
    const html = openedAt(zone, instant);
    expect({
      month: /<option value="(\d+)" selected="">\d+ 月/.exec(html)?.[1],
      jump: /aria-label="快速跳轉日期" value="([^"]*)"/.exec(html)?.[1],
      dayList: />([\d-]*) 當日行程與紀錄/.exec(html)?.[1],
      chosen: [...html.matchAll(/data-date="([^"]*)" data-testid="calendar-cell" aria-pressed="true"/g)].map((m) => m[1]),
      today: [...html.matchAll(/data-date="([^"]*)"[^>]*><span class="[^"]*bg-teal-700/g)].map((m) => m[1]),
    }).toEqual({ month: date.slice(5, 7), jump: date, dayList: date, chosen: [date], today: [date] });
  });
});
