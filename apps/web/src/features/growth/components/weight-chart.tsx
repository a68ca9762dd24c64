import { useMemo } from "react";
import { useEChart } from "@/lib/charts/use-echart";
import { useNarrowWindow } from "@/lib/charts/use-narrow-window";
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
  const { isDark } = useTheme();
  const narrow = useNarrowWindow();
  const option = useMemo(
    () => weightChartOption(weights, anchors, birthDate, weightUnit, isDark, narrow),
    [weights, anchors, birthDate, weightUnit, isDark, narrow],
  );
  const ref = useEChart(option);
  return <div ref={ref} className="h-[310px] w-full cursor-grab" data-testid="weight-chart" />;
}
