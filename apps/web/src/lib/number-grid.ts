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
 * What a number field makes of the marks the browser's number field drops. It keeps digits, a point, a sign
 * and an exponent, and drops any other character without a word, so "4,5" or "4。5" would read as 45. Such a
 * mark never goes into the field; the field remembers where it stood instead. A comma stands for a thousands
 * separator when digits come before it and exactly three digits follow it (1,500); any other mark left out
 * refuses the field, with a reason beside it, for as long as the digits around it are shown: until an edit
 * reaches where it stood, or the form sets the field's value. Full-width digits and punctuation count as
 * their ASCII forms.
 */
export interface LeftOut {
  /** It stood before `value[at]` (at the value's length: at its end). */
  at: number;
  /**
   * "comma": may be a thousands separator; "blank": white space, which joins nothing at either end; "mark":
   * any other character, which changes what follows it ("。5" for 0.5); "lost": digits an undo or redo
   * brought back into a field that had marks left out, where they stood is no longer known.
   */
  kind: "comma" | "blank" | "mark" | "lost";
}

export interface TypedNumber {
  /** The field's value as last seen. */
  value: string;
  /** The marks left out of it, in the order they stood. */
  marks: readonly LeftOut[];
  /** Marks typed that nothing has followed yet: they stand where the next insertion goes. */
  waiting: readonly LeftOut["kind"][];
  /** A mark was left out since the form last set the value. */
  seen: boolean;
}

/** Text put into a field: what goes in, and the marks left out of it (`at` counted in that text). */
export interface PutIn {
  text: string;
  marks: LeftOut[];
}

/** Why a field is refused: a comma that is not a thousands separator, or another mark. */
export type MarkRefusal = "comma" | "mark" | null;

/** A value the form sets: nothing left out of it. */
export const typedNumber = (value: string): TypedNumber => ({ value, marks: [], waiting: [], seen: false });

/** The characters the number field keeps; every other one is left out. */
const KEPT = /[0-9.+\-eE]/;

/** Text as typed or pasted, split into what goes in and the marks left out of it. */
export function splitMarks(text: string): PutIn {
  let kept = "";
  const marks: LeftOut[] = [];
  for (const ch of text.normalize("NFKC")) {
    if (KEPT.test(ch)) kept += ch;
    else marks.push({ at: kept.length, kind: ch === "," ? "comma" : /\s/.test(ch) ? "blank" : "mark" });
  }
  return { text: kept, marks };
}

/** Marks typed with nothing after them yet. */
export const marksTyped = (typed: TypedNumber, marks: readonly LeftOut[]): TypedNumber => ({
  ...typed,
  waiting: [...typed.waiting, ...marks.map((m) => m.kind)],
  seen: true,
});

/** A deletion or an undo is on its way: a mark typed last is not followed by anything. */
export const waitingDropped = (typed: TypedNumber): TypedNumber => (typed.waiting.length ? { ...typed, waiting: [] } : typed);

/**
 * The field's value changed from `typed.value` to `now`. `put` is the text that was put in when known, or
 * "history" for an undo or a redo. The edit is found as the stretch between the longest common start and
 * end; a mark in or at the edges of it is gone (the household edited where it stood, in sight of no mark),
 * save one at the end of the field when text is added after it, which is how a thousands group is typed.
 */
export function fieldChanged(typed: TypedNumber, now: string, put?: PutIn | "history"): TypedNumber {
  const was = typed.value;
  if (now === was) return typed;
  let start = 0;
  while (start < was.length && start < now.length && was[start] === now[start]) start += 1;
  let tail = 0;
  while (tail < was.length - start && tail < now.length - start && was[was.length - 1 - tail] === now[now.length - 1 - tail])
    tail += 1;
  const removedEnd = was.length - tail;
  const inserted = now.slice(start, now.length - tail);
  const added = removedEnd === start;
  const marks: LeftOut[] = [];
  for (const m of typed.marks) {
    if (m.at < start || (m.at === was.length && added && start === was.length)) marks.push(m);
    else if (m.at > removedEnd) marks.push({ ...m, at: m.at + now.length - was.length });
  }
  if (added) marks.push(...typed.waiting.map((kind) => ({ at: start, kind })));
  let seen = typed.seen;
  if (put === "history") {
    if (seen && inserted !== "") marks.push({ at: start, kind: "lost" });
  } else if (put && put.marks.length > 0) {
    seen = true;
    // Where the browser took in other text than was given, its marks cannot be placed: the field is refused.
    if (inserted === put.text) marks.push(...put.marks.map((m) => ({ ...m, at: m.at + start })));
    else marks.push({ at: start, kind: "lost" });
  }
  marks.sort((a, b) => a.at - b.at);
  return { value: now, marks, waiting: [], seen };
}

/** Why the field is refused, or null when what it shows is what it reads. */
export function markRefusal(typed: TypedNumber): MarkRefusal {
  const { value, marks, waiting } = typed;
  // A mark with nothing after it, or a blank at either end, changes nothing the field reads ("4.5 kg").
  const joins = (m: LeftOut) => m.at < value.length && (m.kind === "mark" || (m.kind === "blank" && m.at > 0));
  if (marks.some(joins)) return "mark";
  const commas = marks.filter((m) => m.kind === "comma" || m.kind === "lost");
  if (waiting.includes("comma") || commas.some((m) => m.kind === "lost")) return "comma";
  if (commas.length === 0) return null;
  let text = "";
  let from = 0;
  for (const m of commas) {
    text += `${value.slice(from, m.at)},`;
    from = m.at;
  }
  text += value.slice(from);
  // Digits, then groups of three after each comma, then nothing but a fraction or an exponent.
  return /^[+-]?\d+(?:,\d{3})+(?:[^\d,][^,]*)?$/.test(text) ? null : "comma";
}
