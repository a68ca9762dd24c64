import { useMemo, useRef } from "react";
import { useEChart } from "@/lib/charts/use-chart-option";
import { useLanguage } from "@/lib/i18n/language-context";
import { useTheme } from "@/lib/theme";
import type { WeightLogRow } from "@/lib/types/weight";
import { weightChartOption } from "../chart-options";
import type { GrowthChartAnchor } from "../types";

/** The weight curve in the pet's unit with the medical records pinned onto it. */
export function WeightChart({
  weights,
  anchors,
  birthDate,
  weightUnit,
}: {
  weights: WeightLogRow[];
  anchors: GrowthChartAnchor[];
  birthDate: string | null;
  weightUnit: string;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const { isDark } = useTheme();
  const { locale } = useLanguage();
  const option = useMemo(
    () => weightChartOption(weights, anchors, birthDate, weightUnit, isDark),
    [weights, anchors, birthDate, weightUnit, isDark],
  );
  useEChart(ref, option, isDark, locale);
  return <div ref={ref} className="h-[310px] w-full cursor-grab" data-testid="weight-chart" />;
}
