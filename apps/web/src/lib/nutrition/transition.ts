// The eight-day food transition plan. Dates are counted on the UTC calendar from the start date's
// Y-M-D, so a daylight-saving change in the local zone never repeats or skips a day.

import { localDateText } from "../formatters";
import { finiteOrNull, roundWhole } from "./rounding";

export interface TransitionDay {
  day: number;
  date: string;
  newPct: number;
  oldPct: number;
  newGrams: number;
  oldGrams: number;
}

export const TRANSITION_NEW_SHARES = [15, 25, 40, 50, 65, 75, 90, 100] as const;

const pad2 = (n: number) => String(n).padStart(2, "0");

/** Y-M-D of a real calendar date written YYYY-MM-DD, or null. */
function parseYmd(text: string): [number, number, number] | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text.trim());
  if (!match) return null;
  const [y, m, d] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const check = new Date(Date.UTC(y, m - 1, d));
  if (check.getUTCFullYear() !== y || check.getUTCMonth() !== m - 1 || check.getUTCDate() !== d) return null;
  return [y, m, d];
}

/** Eight rows from `startDate` (YYYY-MM-DD; anything else starts today, local date). */
export function buildTransitionPlan(dailyGrams: number, startDate: string): TransitionDay[] {
  const given = finiteOrNull(dailyGrams);
  const total = given !== null && given > 0 ? given : 0;
  const [y, m, d] = parseYmd(startDate) ?? parseYmd(localDateText(new Date()))!;
  return TRANSITION_NEW_SHARES.map((share, i) => {
    const at = new Date(Date.UTC(y, m - 1, d + i));
    const newGrams = roundWhole((total * share) / 100);
    return {
      day: i + 1,
      date: `${at.getUTCFullYear()}-${pad2(at.getUTCMonth() + 1)}-${pad2(at.getUTCDate())}`,
      newPct: share,
      oldPct: 100 - share,
      newGrams,
      oldGrams: Math.max(0, roundWhole(total) - newGrams),
    };
  });
}
