import { Card } from "@/components/ui/card";
import { ReadGate } from "@/components/ui/read-failure";
import type { ReadState } from "@/lib/react-query";

export function DayTotalsCard({
  date,
  read,
  grams,
  ml,
  count,
}: {
  date: string;
  read: ReadState;
  grams: number;
  ml: number;
  count: number;
}) {
  return (
    <Card title={`${date} 攝取與補水總計`} testId="day-totals">
      <ReadGate read={read}>
        <>
          <p className="text-slate-900">
            <span className="text-2xl font-bold tabular-nums">{grams} g</span>{" "}
            <span className="text-sm text-slate-500">/ {ml} ml</span>
          </p>
          <p className="mt-1 text-xs text-slate-500">當日共 {count} 筆紀錄</p>
        </>
      </ReadGate>
    </Card>
  );
}
