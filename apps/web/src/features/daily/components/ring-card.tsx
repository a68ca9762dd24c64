import type { ReactNode } from "react";
import { Card } from "@/components/ui/card";
import { ProgressRing } from "@/components/progress-ring";
import { ringPercent } from "../daily-rules";
import { ReadFailure, ReadGate } from "@/components/ui/read-failure";
import type { ReadState } from "@/lib/react-query";

/** The energy or the water of the day against its target. */
export function RingCard({
  color,
  sublabel,
  icon,
  heading,
  total,
  target,
  unit,
  footnote,
  read,
  testId,
}: {
  read: ReadState;
  color: string;
  sublabel: string;
  icon: ReactNode;
  heading: string;
  total: number;
  target: number;
  unit: string;
  footnote: string;
  testId: string;
}) {
  const percent = ringPercent(total, target);
  const title = (
    <div className="flex items-center gap-1.5 text-xs font-medium text-slate-500">
      {icon}
      {heading}
    </div>
  );
  if (read.failure !== null && !read.answered) {
    // Its heading stands over the reason, so that it says what could not be read.
    return (
      <Card testId={testId}>
        {title}
        <ReadFailure reason={read.failure} className="mt-2" />
      </Card>
    );
  }
  return (
    <Card testId={testId}>
      <ReadGate read={read}>
        <div className="flex items-center gap-4">
          <ProgressRing percent={percent} color={color} label={`${percent}%`} sublabel={sublabel} />
          <div className="min-w-0">
            {title}
            <p className="mt-1 text-slate-900">
              <span className="text-2xl font-bold tabular-nums" data-testid={`${testId}-total`}>
                {total}
              </span>{" "}
              <span className="text-sm text-slate-500">
                / {target} {unit}
              </span>
            </p>
            <p className="mt-1 text-xs text-slate-500">{footnote}</p>
          </div>
        </div>
      </ReadGate>
    </Card>
  );
}
