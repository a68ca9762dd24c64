// The dry-matter converter: label values as fed to percentages of the dry matter.

import { finiteOrNull, round1, round2 } from "./rounding";

export interface DryMatterInput {
  moisturePct?: number | null;
  proteinPct?: number | null;
  fatPct?: number | null;
  fiberPct?: number | null;
  ashPct?: number | null;
  calciumPct?: number | null;
  phosphorusPct?: number | null;
}

export interface DryMatterResult {
  dryMatterPct: number;
  proteinDmb: number | null;
  fatDmb: number | null;
  fiberDmb: number | null;
  ashDmb: number | null;
  carbDmb: number | null;
  phosphorusDmb: number | null;
  caPRatio: number | null;
}

/** Null unless the moisture is a number from 0 up to (not including) 100. */
export function convertDryMatter(input: DryMatterInput): DryMatterResult | null {
  const moisture = finiteOrNull(input.moisturePct);
  if (moisture === null || moisture < 0 || moisture >= 100) return null;
  const D = 100 - moisture;
  const toDm = (value: number | null): number | null => (value !== null && value >= 0 ? round1((value / D) * 100) : null);

  const protein = finiteOrNull(input.proteinPct);
  const fat = finiteOrNull(input.fatPct);
  const fiber = finiteOrNull(input.fiberPct);
  const ash = finiteOrNull(input.ashPct);
  const calcium = finiteOrNull(input.calciumPct);
  const phosphorus = finiteOrNull(input.phosphorusPct);

  const carbAsFed =
    protein !== null && fat !== null ? Math.max(0, 100 - moisture - protein - fat - (fiber ?? 0) - (ash ?? 0)) : null;

  return {
    dryMatterPct: round1(D),
    proteinDmb: toDm(protein),
    fatDmb: toDm(fat),
    fiberDmb: toDm(fiber),
    ashDmb: toDm(ash),
    carbDmb: toDm(carbAsFed),
    phosphorusDmb: toDm(phosphorus),
    caPRatio: calcium !== null && phosphorus !== null && phosphorus > 0 ? round2(calcium / phosphorus) : null,
  };
}
