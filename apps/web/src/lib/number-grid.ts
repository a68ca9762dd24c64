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
    if (el.validity.badInput || el.validity.customError) return false;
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

/**
 * What a number field makes of a comma. The browser's number field drops every comma it is given, so "4,5"
 * would read as 45: a comma never goes into the field. One stands for a thousands separator only when digits
 * come before it and exactly three digits follow it; until they have, and from then on when they did not, the
 * field is refused with a reason. Text put in at once (pasted) is read as if typed, its commas left out.
 * Full-width digits and punctuation count as their ASCII forms.
 */
export interface CommaWatch {
  /** Digits typed since the last comma left out, or null when none is waiting for its three. */
  digitsAfter: number | null;
  /** A comma left out was not a thousands separator. */
  bad: boolean;
}

export const NO_COMMA: CommaWatch = { digitsAfter: null, bad: false };

/** The field is refused: a comma left out was not, or is not yet, followed by exactly three digits. */
export const commaRefused = (watch: CommaWatch): boolean => watch.bad || (watch.digitsAfter !== null && watch.digitsAfter !== 3);

export interface CommaStep {
  watch: CommaWatch;
  /** The insertion does not go in as given. */
  cancel: boolean;
  /** What goes in instead, when anything does. */
  insert?: string;
}

/**
 * One insertion into a number field: `text` as typed or pasted, `fieldValue` the field's value before it
 * (which, no comma ever going in, is what the field shows; the insertion is taken to go at its end).
 */
export function watchComma(watch: CommaWatch, text: string, fieldValue: string): CommaStep {
  const typed = text.normalize("NFKC");
  if (typed.length > 1 && typed.includes(",")) {
    let w = watch;
    let insert = "";
    for (const ch of typed) {
      const step = watchComma(w, ch, fieldValue + insert);
      w = step.watch;
      if (!step.cancel) insert += ch;
    }
    return { watch: w, cancel: true, insert: insert === "" ? undefined : insert };
  }
  let { digitsAfter, bad } = watch;
  if (typed === ",") {
    // A separator needs digits before it and none of a fraction or an exponent.
    const before = /^[+-]?\d+$/.test(fieldValue);
    if (!before || (digitsAfter !== null && digitsAfter !== 3)) bad = true;
    return { watch: { digitsAfter: 0, bad }, cancel: true };
  }
  for (const ch of typed) {
    if (digitsAfter === null) break;
    if (ch >= "0" && ch <= "9") {
      digitsAfter += 1;
    } else {
      if (digitsAfter !== 3) bad = true;
      digitsAfter = null;
    }
  }
  return { watch: { digitsAfter, bad }, cancel: false };
}
