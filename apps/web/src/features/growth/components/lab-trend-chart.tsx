import { useMemo } from "react";
import { useEChart } from "@/lib/charts/use-echart";
import { useTheme } from "@/lib/theme";
import { labTrendOption } from "../chart-options";
import type { LabResultRow } from "../types";

/** One metric's values over time with the reference range of its latest bounded result. */
export function LabTrendChart({
  code,
  name,
  unit,
  results,
}: {
  code: string;
  name: string;
  unit: string;
  results: LabResultRow[];
}) {
  const { isDark } = useTheme();
  const option = useMemo(() => labTrendOption(code, name, unit, results, isDark), [code, name, unit, results, isDark]);
  const ref = useEChart(option);
  return <div ref={ref} className="h-[240px] w-full" data-testid="lab-trend-chart" />;
}
