import { Download } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { download } from "@/lib/download";
import { reportingFailure } from "@/lib/errors";
import { useLanguage } from "@/lib/i18n/language-context";
import { useGrowthChart } from "../api/get-growth-chart";
import { WeightChart } from "./weight-chart";
import { ReadGate } from "@/components/ui/read-failure";
import { readState } from "@/lib/react-query";

export function WeightChartCard({
  pet,
  onError,
}: {
  pet: { id: string; name: string; birth_date: string | null; weight_unit: string };
  onError(message: string | null): void;
}) {
  const { dict } = useLanguage();
  const chartQuery = useGrowthChart(pet.id);
  const chart = chartQuery.data;
  const anchors = chart?.anchors ?? [];
  const read = readState(chartQuery);
  return (
    <Card
      title="體重成長曲線與醫療事件錨點"
      action={
        <div className="flex flex-wrap items-center justify-end gap-2">
          <Button
            variant="secondary"
            size="sm"
            onClick={() =>
              void reportingFailure(onError, "匯出 CSV 失敗", () =>
                download(`/api/v1/pets/${encodeURIComponent(pet.id)}/export/weights.csv`, `${pet.name}-weights.csv`, {
                  failedText: dict.common.downloadFailed,
                }),
              )
            }
          >
            <Download size={13} aria-hidden="true" />
            匯出 CSV
          </Button>
          {read.answered && (
            <span className="text-xs text-slate-500" data-testid="anchor-count">
              已錨定 {anchors.length} 個醫療事件（滑鼠移至圖釘查看詳情）
            </span>
          )}
        </div>
      }
      testId="weight-chart-card"
    >
      <ReadGate read={read}>
        {chart && chart.weights.length > 0 ? (
          <WeightChart weights={chart.weights} anchors={anchors} birthDate={pet.birth_date} weightUnit={pet.weight_unit} />
        ) : (
          <p className="py-10 text-center text-sm text-slate-500">新增體重紀錄後即會自動繪製互動式 ECharts 曲線。</p>
        )}
      </ReadGate>
    </Card>
  );
}
