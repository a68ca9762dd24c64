/** Currencies shown without decimals. */
const WHOLE_UNIT = new Set(["TWD", "JPY", "KRW"]);

export function isWholeUnit(code: string): boolean {
  return WHOLE_UNIT.has(code);
}

/** Digits grouped by three with commas, as the "zh-TW" number format writes them. */
function group(digits: string): string {
  return digits.replace(/\B(?=(\d{3})+(?!\d))/g, ",");
}

/**
 * Minor units to "CODE 1,234.50" (or "TWD 1,235" for whole-unit currencies, halves upward), computed on
 * the integer so no amount goes through floating-point rounding.
 */
export function formatMoney(minor: number, code: string): string {
  const units = Math.trunc(Number.isFinite(minor) ? minor : 0);
  if (isWholeUnit(code)) {
    // floor + remainder: halves go up (1.5 -> 2, -1.5 -> -1).
    const whole = Math.floor(units / 100);
    const rest = units - whole * 100;
    const rounded = rest >= 50 ? whole + 1 : whole;
    const text = group(String(Math.abs(rounded)));
    return `${code} ${rounded < 0 ? "-" : ""}${text}`;
  }
  const abs = Math.abs(units);
  const cents = String(abs % 100).padStart(2, "0");
  const text = `${group(String(Math.floor(abs / 100)))}.${cents}`;
  return `${code} ${units < 0 ? "-" : ""}${text}`;
}

/** A chart value: minor / 100, whole in whole-unit bases, else two decimals. */
export function chartValue(minor: number, base: string): number {
  const value = minor / 100;
  return isWholeUnit(base) ? Math.round(value) : Math.round(value * 100) / 100;
}

/** An entered amount to minor units (halves upward); NaN when the text is not a number. */
export function toMinor(text: string): number {
  if (text.trim() === "") return Number.NaN;
  return Math.round(Number(text) * 100);
}
