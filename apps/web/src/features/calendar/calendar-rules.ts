import { AlertTriangle, Cake, Camera, Clock, Stethoscope, Wallet, type LucideIcon } from "lucide-react";
import type { CalendarEventDto } from "./api/get-calendar-events";

export interface EventTypeLook {
  type: string;
  label: string;
  dot: string;
  card: string;
  icon: LucideIcon;
}

/** Legend order. */
export const EVENT_TYPES: readonly EventTypeLook[] = [
  { type: "health", label: "醫療紀錄", dot: "bg-teal-600", card: "bg-teal-50 text-teal-800 border-teal-200", icon: Stethoscope },
  { type: "schedule", label: "排程 / 回診", dot: "bg-sky-600", card: "bg-sky-50 text-sky-800 border-sky-200", icon: Clock },
  {
    type: "symptom",
    label: "生理 / 症狀",
    dot: "bg-rose-500",
    card: "bg-rose-50 text-rose-700 border-rose-200",
    icon: AlertTriangle,
  },
  {
    type: "diary",
    label: "相片日記",
    dot: "bg-emerald-500",
    card: "bg-emerald-50 text-emerald-700 border-emerald-200",
    icon: Camera,
  },
  { type: "expense", label: "帳本支出", dot: "bg-amber-500", card: "bg-amber-50 text-amber-800 border-amber-200", icon: Wallet },
  {
    type: "birthday",
    label: "生日 / 紀念日",
    dot: "bg-violet-500",
    card: "bg-violet-50 text-violet-700 border-violet-200",
    icon: Cake,
  },
];

/** A type the table lacks: a slate dot and the card of "health". */
export function eventLook(type: string): EventTypeLook {
  const known = EVENT_TYPES.find((t) => t.type === type);
  return known ?? { ...EVENT_TYPES[0]!, type, dot: "bg-slate-400" };
}

const pad2 = (n: number) => String(n).padStart(2, "0");

export function monthText(year: number, month1: number): string {
  return `${year}-${pad2(month1)}`;
}

/** The month `offset` months after "YYYY-MM"; years roll over. */
export function shiftMonth(month: string, offset: number): string {
  const [y, m] = month.split("-").map(Number) as [number, number];
  const d = new Date(Date.UTC(y, m - 1 + offset, 1));
  return monthText(d.getUTCFullYear(), d.getUTCMonth() + 1);
}

/** The grid of a month: the blank cells before the 1st (weeks start on Sunday) and one date per day. */
export function monthGrid(month: string): { leading: number; days: string[] } {
  const [y, m] = month.split("-").map(Number) as [number, number];
  const leading = new Date(Date.UTC(y, m - 1, 1)).getUTCDay();
  const count = new Date(Date.UTC(y, m, 0)).getUTCDate();
  return { leading, days: Array.from({ length: count }, (_, i) => `${month}-${pad2(i + 1)}`) };
}

/** Events by their date text, each day keeping the order of the answer. */
export function eventsByDate(events: readonly CalendarEventDto[]): Map<string, CalendarEventDto[]> {
  const out = new Map<string, CalendarEventDto[]>();
  for (const event of events) {
    const list = out.get(event.event_date);
    if (list) list.push(event);
    else out.set(event.event_date, [event]);
  }
  return out;
}

export const DOTS_SHOWN = 4;

/** The dots a cell draws and the count behind the "+". */
export function cellDots(events: readonly CalendarEventDto[]): { dots: CalendarEventDto[]; more: number } {
  return { dots: events.slice(0, DOTS_SHOWN), more: Math.max(0, events.length - DOTS_SHOWN) };
}

export function localMonth(at: Date = new Date()): string {
  return monthText(at.getFullYear(), at.getMonth() + 1);
}

/**
 * Five years either side of the current local year, plus the shown year when the month buttons have moved
 * past that window (else the select would show a year that is not the month's).
 */
export function yearOptions(currentYear: number, shownYear: number = currentYear): number[] {
  const years = Array.from({ length: 11 }, (_, i) => currentYear - 5 + i);
  if (shownYear < currentYear - 5) return [shownYear, ...years];
  if (shownYear > currentYear + 5) return [...years, shownYear];
  return years;
}

/** The day card's title; without a count (null) while the month has not answered. */
export function dayHeading(day: string, count: number | null): string {
  return count === null ? `${day} 當日行程與紀錄` : `${day} 當日行程與紀錄（${count} 筆）`;
}
