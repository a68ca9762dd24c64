import { useMemo } from "react";
import { Trophy } from "lucide-react";
import { Card } from "@/components/ui/card";
import { escapeHtml } from "@/lib/charts/load-echarts";
import { chartChrome } from "@/lib/charts/chart-chrome";
import { useEChart, type EChartsOption } from "@/lib/charts/use-echart";
import { useNarrowWindow } from "@/lib/charts/use-narrow-window";
import { useTheme } from "@/lib/theme";
import { rankingBars, rankingLabel, unitPriceOf } from "../finance-rules";
import type { PriceComparison, SortDimension } from "../types";

/** The ten cheapest rows with a price in the chosen dimension; the cheapest bar on top. */
export function RankingChartCard({ rows, sort, base }: { rows: PriceComparison[]; sort: SortDimension; base: string }) {
  const { isDark } = useTheme();
  const narrow = useNarrowWindow();
  const bars = rankingBars(rows, sort);
  const unit = sort === "kg" ? "kg" : "L";
  const key = JSON.stringify(bars.map((b) => [b.id, unitPriceOf(b, sort), b.brand, b.product_name, b.vendor]));
  const option = useMemo<EChartsOption | null>(() => {
    if (bars.length === 0) return null;
    const chrome = chartChrome(isDark);
    // The category axis draws its first entry at the bottom: reverse so the cheapest is on top.
    const shown = [...bars].reverse();
    return {
      tooltip: {
        trigger: "item",
        ...chrome.tooltip,
        formatter: (p: { dataIndex: number }) => {
          const row = shown[p.dataIndex]!;
          const lines = [escapeHtml(rankingLabel(row)), `${escapeHtml(base)} ${unitPriceOf(row, sort)} / ${unit}`];
          if (row.vendor) lines.push(`通路：${escapeHtml(row.vendor)}`);
          return lines.join("<br/>");
        },
      },
      // The axis takes the room its labels need (a full label is 15 characters), up to a cap that leaves the
      // bars room in a narrow window; a longer label is cut with "…" inside the chart, not at its edge.
      grid: { left: 8, right: 95, top: 12, bottom: 24, containLabel: true },
      xAxis: {
        type: "value",
        axisLabel: { color: chrome.axisText },
        splitLine: { lineStyle: { type: "dashed", color: chrome.splitLine } },
      },
      yAxis: {
        type: "category",
        data: shown.map(rankingLabel),
        axisLabel: { color: chrome.axisText, width: narrow ? 112 : 190, overflow: "truncate", ellipsis: "…" },
        axisLine: { lineStyle: { color: chrome.axisLine } },
      },
      series: [
        {
          type: "bar",
          barMaxWidth: 22,
          label: {
            show: true,
            position: "right",
            color: chrome.axisText,
            formatter: (p: { value: number }) => `${p.value} / ${unit}`,
          },
          data: shown.map((row, i) => ({
            value: unitPriceOf(row, sort),
            itemStyle:
              i === shown.length - 1
                ? { color: "#059669", opacity: 1, borderRadius: [0, 6, 6, 0] }
                : { color: "#0F766E", opacity: 0.72, borderRadius: [0, 6, 6, 0] },
          })),
        },
      ],
    };
  }, [key, base, sort, isDark, narrow]);
  const ref = useEChart(option);
  if (bars.length === 0) return null;
  return (
    <Card
      title={`單價視覺排行（${sort === "kg" ? "每公斤 " : "每公升 "}${base}）`}
      icon={<Trophy size={16} className="text-teal-700" aria-hidden="true" />}
      testId="ranking-chart"
      action={
        <span className="rounded-full bg-emerald-50 px-2 py-0.5 text-xs font-medium text-emerald-700">最上方綠色為最划算</span>
      }
    >
      <div ref={ref} className="w-full" style={{ height: Math.max(150, 36 * bars.length + 44) }} data-bars={bars.length} />
    </Card>
  );
}
