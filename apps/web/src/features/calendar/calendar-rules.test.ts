import { describe, expect, it } from "vitest";
import type { CalendarEventDto } from "./api/get-calendar-events";
import { calendarPath } from "./api/get-calendar-events";
import { cellDots, dayHeading, eventLook, eventsByDate, monthGrid, shiftMonth, yearOptions } from "./calendar-rules";

const event = (id: string, event_date: string, event_type = "health"): CalendarEventDto => ({
  id,
  event_date,
  event_type,
  title: id,
  subtitle: null,
  pet_id: null,
  pet_name: null,
});

describe("month arithmetic", () => {
  it.each([
    ["2026-12", 1, "2027-01"],
    ["2027-01", -1, "2026-12"],
    ["2026-03", 0, "2026-03"],
    ["2026-11", 14, "2028-01"],
  ])("%s moved by %d is %s", (month, offset, expected) => {
    expect(shiftMonth(month, offset)).toBe(expected);
  });

  it.each([
    // 2026-02-01 is a Sunday: no blank cells, 28 days.
    ["2026-02", 0, 28],
    ["2024-02", 4, 29],
    ["2026-12", 2, 31],
    ["2026-09", 2, 30],
  ])("%s starts after %d blanks and has %d days", (month, leading, count) => {
    const grid = monthGrid(month);
    expect(grid.leading).toBe(leading);
    expect(grid.days).toHaveLength(count);
    expect(grid.days[0]).toBe(`${month}-01`);
    expect(grid.days.at(-1)).toBe(`${month}-${count}`);
  });

  it("offers eleven years around the current one", () => {
    expect(yearOptions(2026)).toEqual([2021, 2022, 2023, 2024, 2025, 2026, 2027, 2028, 2029, 2030, 2031]);
  });

  it.each<[number, number[]]>([
    [2021, [2021, 2031]],
    [2031, [2021, 2031]],
    [2020, [2020, 2031]],
    [1999, [1999, 2031]],
    [2032, [2021, 2032]],
  ])("offers the shown year %i too (first and last option %j)", (shown, [first, last]) => {
    const years = yearOptions(2026, shown);
    expect(years).toContain(shown);
    expect([years[0], years.at(-1)]).toEqual([first, last]);
    expect(years.length).toBe(shown >= 2021 && shown <= 2031 ? 11 : 12);
  });
});

describe("cells and the day list", () => {
  it("groups by date keeping the answer's order, and a cell shows four dots and the rest as a count", () => {
    const events = ["a", "b", "c", "d", "e", "f"].map((id) => event(id, "2026-12-05")).concat([event("x", "2026-12-06")]);
    const byDate = eventsByDate(events);
    expect(byDate.get("2026-12-05")!.map((e) => e.id)).toEqual(["a", "b", "c", "d", "e", "f"]);
    const cell = cellDots(byDate.get("2026-12-05")!);
    expect(cell.dots.map((e) => e.id)).toEqual(["a", "b", "c", "d"]);
    expect(cell.more).toBe(2);
    expect(cellDots(byDate.get("2026-12-06")!).more).toBe(0);
    expect(dayHeading("2026-12-05", 6)).toBe("2026-12-05 當日行程與紀錄（6 筆）");
  });

  it("draws an unknown type with a slate dot and the health card", () => {
    expect(eventLook("vet-visit")).toMatchObject({ dot: "bg-slate-400", label: "醫療紀錄", card: eventLook("health").card });
    expect(eventLook("birthday").dot).toBe("bg-violet-500");
  });

  it("asks for the pet only when one is chosen", () => {
    expect(calendarPath("2026-12", "")).toBe("/api/v1/calendar?month=2026-12");
    expect(calendarPath("2026-12", "PET 1")).toBe("/api/v1/calendar?month=2026-12&pet_id=PET+1");
  });
});
