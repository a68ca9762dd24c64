import { Card } from "@/components/ui/card";
import { sinceLastIntakeText } from "../daily-rules";
import { LoadingLines } from "@/components/ui/loading-placeholder";

/** For animals not fed on a daily schedule: how long since the last intake. */
export function IntervalCard({
  loading,
  daysSince,
  lastDate,
  speciesLabel,
}: {
  /** The day's summary has not answered yet. */
  loading: boolean;
  daysSince: number | null | undefined;
  lastDate: string | null | undefined;
  speciesLabel: string;
}) {
  return (
    <Card title="距上次餵食 / 照護間隔" testId="interval-card">
      {loading ? (
        <LoadingLines />
      ) : (
        <>
          <p className="text-2xl font-bold text-slate-900">{sinceLastIntakeText(daysSince)}</p>
          <p className="mt-1 text-xs text-slate-500">
            {lastDate ? `最近一次：${lastDate}` : `適用 ${speciesLabel} 非每日固定餐次追蹤`}
          </p>
        </>
      )}
    </Card>
  );
}
