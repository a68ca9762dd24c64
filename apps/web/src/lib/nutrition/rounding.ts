// Rounding of the nutrition figures: halves go up (towards positive infinity), as Math.round does.

export const roundWhole = (value: number): number => Math.round(value);
export const round1 = (value: number): number => Math.round(value * 10) / 10;
export const round2 = (value: number): number => Math.round(value * 100) / 100;

/** A finite number, or null for null, undefined, NaN and the infinities. */
export function finiteOrNull(value: number | null | undefined): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

/**
 * An already rounded value written with exactly `decimals` decimals (25 -> "25.0").
 * Works on the scaled integer, so no binary fraction leaks into the text.
 */
export function fixedText(value: number, decimals: number): string {
  const scale = 10 ** decimals;
  const scaled = Math.round(value * scale);
  const sign = scaled < 0 ? "-" : "";
  const abs = Math.abs(scaled);
  const whole = Math.floor(abs / scale);
  if (decimals === 0) return `${sign}${whole}`;
  const fraction = String(abs % scale).padStart(decimals, "0");
  return `${sign}${whole}.${fraction}`;
}
