// Dates, times and identifiers of the in-page sample journal.

function pad(n: number, width = 2): string {
  return String(n).padStart(width, "0");
}

/** A local calendar date as YYYY-MM-DD. */
export function localDate(d: Date): string {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/** Today's local date moved by `offset` days (negative is the past). */
export function dayOffset(offset: number, today: Date = new Date()): string {
  const d = new Date(today.getFullYear(), today.getMonth(), today.getDate() + offset, 12);
  return localDate(d);
}

/** A sample timestamp: a moved date, a fixed clock time and the +08:00 offset. */
export function sampleStamp(offset: number, time = "09:00:00", today: Date = new Date()): string {
  return `${dayOffset(offset, today)}T${time}+08:00`;
}

/** Now as UTC text with milliseconds and "Z", as the real server writes it. */
export function nowIso(): string {
  return new Date().toISOString();
}

/** Whole days from date text `a` to date text `b` (both YYYY-MM-DD), counted in UTC so no zone moves them. */
export function daysBetween(a: string, b: string): number {
  const ms = Date.parse(`${b}T00:00:00Z`) - Date.parse(`${a}T00:00:00Z`);
  return Math.round(ms / 86_400_000);
}

/** Date text moved by `days` days, in UTC. */
export function addDays(date: string, days: number): string {
  const d = new Date(`${date}T00:00:00Z`);
  d.setUTCDate(d.getUTCDate() + days);
  return d.toISOString().slice(0, 10);
}

/** Milliseconds of a date or timestamp text, for sorting by time rather than by text. */
export function timeOf(text: string | null | undefined): number {
  if (!text) return Number.NEGATIVE_INFINITY;
  const t = Date.parse(/^\d{4}-\d{2}-\d{2}$/.test(text) ? `${text}T00:00:00Z` : text);
  return Number.isNaN(t) ? Number.NEGATIVE_INFINITY : t;
}

// Grows for the page's life; the reset does not start it again.
let counter = 1000;

/** A new record's identifier: kind, "_demo_", now in base 36, "_", a page-wide counter. */
export function newDemoId(kind: string): string {
  counter += 1;
  return `${kind}_demo_${Date.now().toString(36)}_${counter}`;
}
