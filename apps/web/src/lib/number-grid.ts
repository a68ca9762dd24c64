// The browser's number check (step counted from `min`, range, unreadable text) done again in code, so that
// a value that slipped past the browser (no validation, a changed attribute) is still not sent.
import type { FormEvent } from "react";

/** A floor for fields that may go negative: it anchors the step grid without limiting real values. */
export const NEGATIVE_FLOOR = -1_000_000_000;

export interface NumberRule {
  /** The grid's spacing: absent means 1 as in the browser, "any" means no grid. */
  step?: number | "any";
  min?: number;
  max?: number;
}

/** Digits after the decimal point of a finite number, exponent notation included. */
function decimalsOf(n: number): number {
  const [digits = "", exponent] = String(Math.abs(n)).split("e");
  const fraction = digits.split(".")[1]?.length ?? 0;
  return Math.max(0, fraction - Number(exponent ?? 0));
}

/** Whether a field's text may be sent: empty, or a finite number inside min..max on the step grid. */
export function holdsNumberRule(text: string, rule: NumberRule): boolean {
  if (text.trim() === "") return true;
  const value = Number(text);
  if (!Number.isFinite(value)) return false;
  if (rule.min !== undefined && value < rule.min) return false;
  if (rule.max !== undefined && value > rule.max) return false;
  if (rule.step === "any") return true;
  const step = rule.step ?? 1;
  if (!(step > 0)) return true;
  const base = rule.min ?? 0;
  const places = Math.max(decimalsOf(value), decimalsOf(step), decimalsOf(base));
  // Past this many places the scaled integers lose precision; no grid of these screens is that fine.
  if (places > 12) return false;
  const scale = 10 ** places;
  const offset = Math.round(value * scale) - Math.round(base * scale);
  return offset % Math.round(step * scale) === 0;
}

/**
 * A stored or converted number written for a field of this rule: kept inside min..max and rounded to the
 * nearest point of the step grid, so that a prefilled field holds what the field itself would take.
 */
export function gridText(value: number, rule: NumberRule): string {
  if (!Number.isFinite(value)) return "";
  const { min, max } = rule;
  const inRange = Math.min(max ?? Infinity, Math.max(min ?? -Infinity, value));
  const step = rule.step ?? 1;
  if (step === "any" || !(step > 0)) return String(inRange);
  const base = min ?? 0;
  let snapped = base + Math.round((inRange - base) / step) * step;
  if (max !== undefined && snapped > max) snapped -= step;
  // Written with the grid's own places, which drops a float sum's tail (2.1000000000000001).
  return String(Number(snapped.toFixed(Math.min(12, Math.max(decimalsOf(step), decimalsOf(base))))));
}

function attributeNumber(el: HTMLInputElement, name: string): number | undefined {
  const raw = el.getAttribute(name);
  if (raw === null || raw.trim() === "") return undefined;
  const n = Number(raw);
  return Number.isFinite(n) ? n : undefined;
}

/** Every enabled number field of the form holds its own step, min and max attributes. */
export function numberFieldsHold(form: HTMLFormElement): boolean {
  for (const el of form.querySelectorAll<HTMLInputElement>('input[type="number"]')) {
    if (el.disabled) continue;
    if (el.validity.badInput) return false;
    const step = el.getAttribute("step");
    const rule: NumberRule = {
      step: step?.trim().toLowerCase() === "any" ? "any" : attributeNumber(el, "step"),
      min: attributeNumber(el, "min"),
      max: attributeNumber(el, "max"),
    };
    if (!holdsNumberRule(el.value, rule)) return false;
  }
  return true;
}

/**
 * For a submit handler, after `preventDefault`: false (and the browser's notes shown where it has any)
 * when a number field is off its grid or out of range, so the handler sends nothing.
 */
export function submittedNumbersHold(e: FormEvent<HTMLFormElement>): boolean {
  const form = e.currentTarget;
  if (numberFieldsHold(form)) return true;
  form.reportValidity();
  return false;
}
