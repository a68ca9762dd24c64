import { Card } from "@/components/ui/card";
import { sinceLastIntakeText } from "../daily-rules";
import { ReadGate } from "@/components/ui/read-failure";
import type { ReadState } from "@/lib/react-query";

/** For animals not fed on a daily schedule: how long since the last intake. */
export function IntervalCard({
  read,
  daysSince,
  lastDate,
  speciesLabel,
}: {
  read: ReadState;
  daysSince: number | null | undefined;
  lastDate: string | null | undefined;
  speciesLabel: string;
}) {
  return (
    <Card title="距上次餵食 / 照護間隔" testId="interval-card">
      <ReadGate read={read}>
        <>
          <p className="text-2xl font-bold text-slate-900">{sinceLastIntakeText(daysSince)}</p>
          <p className="mt-1 text-xs text-slate-500">
            {lastDate ? `最近一次：${lastDate}` : `適用 ${speciesLabel} 非每日固定餐次追蹤`}
          </p>
        </>
      </ReadGate>
    </Card>
  );
}
