import { useMemo } from "react";
import { BarChart3 } from "lucide-react";
import { Card } from "@/components/ui/card";
import { chartChrome } from "@/lib/charts/chart-chrome";
import { useEChart, type EChartsOption } from "@/lib/charts/use-echart";
import { useTheme } from "@/lib/theme";
import { monthlySeries } from "../finance-rules";
import { chartValue } from "../money";
import type { ExpenseDto } from "../types";

/** Paid and planned base amounts per month, the 12 latest months of the loaded list, stacked. */
export function MonthlyBarsCard({ expenses, base }: { expenses: ExpenseDto[]; base: string }) {
  const { isDark } = useTheme();
  const series = monthlySeries(expenses);
  const key = JSON.stringify(series);
  const option = useMemo<EChartsOption | null>(() => {
    const chrome = chartChrome(isDark);
    const bar = (name: string, colour: string, values: number[]) => ({
      name,
      type: "bar" as const,
      stack: "total",
      barMaxWidth: 28,
      itemStyle: { color: colour, borderRadius: [6, 6, 0, 0] },
      data: values.map((v) => chartValue(v, base)),
    });
    return {
      tooltip: { trigger: "axis", axisPointer: { type: "shadow" }, ...chrome.tooltip },
      legend: { top: 0, right: 0, textStyle: { color: chrome.axisText } },
      grid: { left: 48, right: 16, top: 30, bottom: 28 },
      xAxis: {
        type: "category",
        data: series.months,
        axisLabel: { color: chrome.axisText },
        axisLine: { lineStyle: { color: chrome.axisLine } },
      },
      yAxis: {
        type: "value",
        name: base,
        nameTextStyle: { color: chrome.axisText },
        axisLabel: { color: chrome.axisText },
        splitLine: { lineStyle: { type: "dashed", color: chrome.splitLine } },
      },
      series: [bar("已實付", "#0F766E", series.paid), bar("待付預算", "#F59E0B", series.planned)],
    };
  }, [key, base, isDark]);
  const ref = useEChart(option);
  return (
    <Card
      title="每月養寵花費趨勢"
      icon={<BarChart3 size={16} className="text-teal-700" aria-hidden="true" />}
      testId="monthly-bars"
    >
      <div ref={ref} className="h-[220px] w-full" />
    </Card>
  );
}
