import { useMemo } from "react";
import { PieChart } from "lucide-react";
import { Card } from "@/components/ui/card";
import { chartChrome } from "@/lib/charts/chart-chrome";
import { useEChart, type EChartsOption } from "@/lib/charts/use-echart";
import { escapeHtml } from "@/lib/charts/load-echarts";
import { useTheme } from "@/lib/theme";
import { labelOf } from "@/lib/choices";
import { LEDGER_CATEGORIES, pieSlices } from "../finance-rules";
import { chartValue } from "../money";
import { LoadingLines } from "@/components/ui/loading-placeholder";
import { ReadGate } from "@/components/ui/read-failure";
import type { ReadState } from "@/lib/react-query";

const SLICE_COLOURS = ["#0F766E", "#14B8A6", "#0284C7", "#38BDF8", "#F59E0B", "#FB7185", "#64748B", "#94A3B8"];

/** Paid spending by category; "尚無已實付紀錄" when nothing is paid yet, grey bars until the statistics answer. */
export function CategoryPieCard({
  byCategory,
  read,
  base,
}: {
  byCategory: Record<string, number>;
  read: ReadState;
  base: string;
}) {
  const { isDark } = useTheme();
  const slices = pieSlices(byCategory);
  const key = JSON.stringify(slices);
  const option = useMemo<EChartsOption | null>(() => {
    if (slices.length === 0) return null;
    const chrome = chartChrome(isDark);
    return {
      color: SLICE_COLOURS,
      tooltip: {
        trigger: "item",
        ...chrome.tooltip,
        formatter: (p: { name: string; value: number; percent: number }) =>
          `${escapeHtml(p.name)}<br/>${escapeHtml(base)} ${p.value} (${p.percent}%)`,
      },
      legend: { type: "scroll", bottom: 0, icon: "circle", textStyle: { color: chrome.axisText } },
      series: [
        {
          type: "pie",
          radius: ["48%", "74%"],
          center: ["50%", "44%"],
          itemStyle: { borderRadius: 6, borderColor: chrome.cardColour, borderWidth: 2 },
          label: { show: false },
          emphasis: { label: { show: true, fontWeight: "bold" } },
          data: slices.map((s) => ({ name: labelOf(LEDGER_CATEGORIES, s.key), value: chartValue(s.minor, base) })),
        },
      ],
    };
  }, [key, base, isDark]);
  const ref = useEChart(option);
  return (
    <Card
      title="實付支出分類佔比"
      icon={<PieChart size={16} className="text-teal-700" aria-hidden="true" />}
      testId="category-pie"
    >
      <ReadGate
        read={read}
        placeholder={
          <div className="h-[220px]">
            <LoadingLines />
          </div>
        }
      >
        {slices.length === 0 ? (
          <p className="flex h-[220px] items-center justify-center text-sm text-slate-500">尚無已實付紀錄</p>
        ) : (
          <div ref={ref} className="h-[220px] w-full" />
        )}
      </ReadGate>
    </Card>
  );
}
