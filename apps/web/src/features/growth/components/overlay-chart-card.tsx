import { useMemo, useState } from "react";
import { Card } from "@/components/ui/card";
import { inputClass } from "@/components/ui/field";
import { useEChart } from "@/lib/charts/use-echart";
import { useNarrowWindow } from "@/lib/charts/use-narrow-window";
import type { DailyIntakeRow, VitalSymptomDto } from "@/lib/types/daily";
import type { WeightLogRow } from "@/lib/types/weight";
import { overlayOption } from "../chart-options";
import { metricCodes, overlaySeries, type OverlayChoice } from "../medical-rules";
import type { LabResultRow } from "../types";
import { ReadGate } from "@/components/ui/read-failure";
import type { ReadState } from "@/lib/react-query";

/** Weight in kg on the left axis against water, energy, temperature or one lab metric on the right. */
export function OverlayChartCard({
  read,
  weights,
  labs,
  intakes,
  symptoms,
}: {
  /** The state of the lists' reads, together. */
  read: ReadState;
  weights: WeightLogRow[];
  labs: LabResultRow[];
  intakes: DailyIntakeRow[];
  symptoms: VitalSymptomDto[];
}) {
  const [choice, setChoice] = useState<OverlayChoice>("water");
  const series = useMemo(
    () => overlaySeries(choice, weights, labs, intakes, symptoms),
    [choice, weights, labs, intakes, symptoms],
  );
  const narrow = useNarrowWindow();
  const option = useMemo(() => (series.dates.length > 0 ? overlayOption(series, narrow ? 150 : 280) : null), [series, narrow]);
  const ref = useEChart(option);

  return (
    <Card
      title="多指標雙軸疊加對照"
      action={
        <select
          className={`${inputClass} w-auto max-w-[12rem]`}
          value={choice}
          onChange={(e) => setChoice(e.target.value as OverlayChoice)}
          aria-label="疊加指標"
          data-testid="overlay-select"
        >
          <option value="water">疊加：每日飲水量 (ml)</option>
          <option value="calories">疊加：每日熱量 (kcal)</option>
          <option value="temperature">疊加：體溫 (°C)</option>
          {metricCodes(labs).map((c) => (
            <option key={c} value={`lab:${c}`}>
              疊加血檢：{c}
            </option>
          ))}
        </select>
      }
      testId="overlay-chart-card"
    >
      <p className="-mt-2 mb-3 text-xs text-slate-500">左軸為體重變化，右軸可自由切換疊加飲水量、熱量、體溫或各項血檢數值。</p>
      <ReadGate read={read}>
        {option ? (
          <div ref={ref} className="h-[240px] w-full" data-testid="overlay-chart" />
        ) : (
          <p className="py-8 text-center text-sm text-slate-500">尚無足夠資料可疊加對照。</p>
        )}
      </ReadGate>
    </Card>
  );
}
