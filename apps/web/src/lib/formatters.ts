import type { Locale } from "./i18n";

/** Converts an entered weight to kilograms; an unknown unit is taken as kilograms. */
export function toKilograms(value: number, unit: string): number {
  if (unit === "g") return value / 1000;
  if (unit === "lb") return value / 2.2046226218;
  return value;
}

const pad2 = (n: number) => String(n).padStart(2, "0");

export function localDateText(at: Date = new Date()): string {
  return `${at.getFullYear()}-${pad2(at.getMonth() + 1)}-${pad2(at.getDate())}`;
}

export function localTimeText(at: Date = new Date()): string {
  return `${pad2(at.getHours())}:${pad2(at.getMinutes())}`;
}

/** Strict YYYY-MM-DD as a local calendar date; anything else, or an impossible date, gives null. */
export function parseLocalDate(text: string): Date | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text.trim());
  if (!match) return null;
  const [y, m, d] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const date = new Date(y, m - 1, d);
  if (date.getFullYear() !== y || date.getMonth() !== m - 1 || date.getDate() !== d) return null;
  return date;
}

/**
 * A yearly anniversary of a stored date (its first ten characters as year-month-day numbers) in `year`, at local
 * midnight, with the whole years since the stored one. A day its month lacks that year rolls over into the next
 * month, as date arithmetic does: 29 February falls on 1 March in a common year. Null when a part is 0 or no number.
 */
export function anniversaryIn(stored: string | null | undefined, year: number): { day: Date; years: number } | null {
  if (!stored || stored.length < 10) return null;
  const [y, m, d] = [stored.slice(0, 4), stored.slice(5, 7), stored.slice(8, 10)].map(Number) as [number, number, number];
  if (!y || !m || !d) return null;
  return { day: new Date(year, m - 1, d), years: year - y };
}

function daysInMonth(year: number, monthIndex: number): number {
  return new Date(year, monthIndex + 1, 0).getDate();
}

/** Age between a birth date and an at date (default: now) in the locale's short form. */
export function ageText(birthDate: string | null | undefined, atDate?: string | null, locale: Locale | string = "zh-TW"): string {
  if (!birthDate || !birthDate.trim()) {
    if (locale === "zh-CN") return "未填写生日";
    if (locale === "en-US") return "No DOB";
    return "未填寫生日";
  }
  const unborn = locale === "en-US" ? "Unborn" : "尚未出生";
  const birth = parseLocalDate(birthDate);
  const at = atDate === undefined || atDate === null ? new Date() : parseLocalDate(atDate);
  if (!birth || !at || at.getTime() < birth.getTime()) return unborn;

  let years = at.getFullYear() - birth.getFullYear();
  let months = at.getMonth() - birth.getMonth();
  let days = at.getDate() - birth.getDate();
  if (days < 0) {
    months -= 1;
    const prevMonth = at.getMonth() === 0 ? 11 : at.getMonth() - 1;
    const prevYear = at.getMonth() === 0 ? at.getFullYear() - 1 : at.getFullYear();
    days += daysInMonth(prevYear, prevMonth);
    // Born on the 29th-31st with a short February before the at date: count the days past month end as 0.
    if (days < 0) days = 0;
  }
  if (months < 0) {
    years -= 1;
    months += 12;
  }
  const totalMonths = years * 12 + months;

  if (locale === "en-US") {
    if (totalMonths === 0) return `${days}d`;
    if (totalMonths < 12) return `${totalMonths}m ${days}d`;
    return months === 0 ? `${years}y` : `${years}y ${months}m`;
  }
  const [monthWord, yearWord] = locale === "zh-CN" ? ["个月", "岁"] : ["個月", "歲"];
  if (totalMonths === 0) return `${days} 天大`;
  if (totalMonths < 12) return `${totalMonths} ${monthWord} ${days} 天`;
  return months === 0 ? `${years} ${yearWord}` : `${years} ${yearWord} ${months} ${monthWord}`;
}

/** Weight for display; the lb factor is the short display one, unlike the converter's. */
export function weightText(kilograms: number, unit = "kg"): string {
  if (unit === "g") {
    const grams = kilograms * 1000;
    return grams < 100 ? `${grams.toFixed(1)} g` : `${Math.round(grams)} g`;
  }
  if (unit === "lb") return `${(kilograms * 2.20462).toFixed(2)} lb`;
  return `${kilograms.toFixed(2)} kg`;
}
