import { useMemo, useRef } from "react";
import { useEChart } from "@/lib/charts/use-chart-option";
import { useLanguage } from "@/lib/i18n/language-context";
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
  const ref = useRef<HTMLDivElement>(null);
  const { isDark } = useTheme();
  const { locale } = useLanguage();
  const option = useMemo(() => labTrendOption(code, name, unit, results, isDark), [code, name, unit, results, isDark]);
  useEChart(ref, option, isDark, locale);
  return <div ref={ref} className="h-[240px] w-full" data-testid="lab-trend-chart" />;
}
