import { Card } from "@/components/ui/card";
import { LoadingLines } from "@/components/ui/loading-placeholder";

export function DayTotalsCard({
  date,
  loading,
  grams,
  ml,
  count,
}: {
  date: string;
  /** The day's summary has not answered yet. */
  loading: boolean;
  grams: number;
  ml: number;
  count: number;
}) {
  return (
    <Card title={`${date} 攝取與補水總計`} testId="day-totals">
      {loading ? (
        <LoadingLines />
      ) : (
        <>
          <p className="text-slate-900">
            <span className="text-2xl font-bold tabular-nums">{grams} g</span>{" "}
            <span className="text-sm text-slate-500">/ {ml} ml</span>
          </p>
          <p className="mt-1 text-xs text-slate-500">當日共 {count} 筆紀錄</p>
        </>
      )}
    </Card>
  );
}
