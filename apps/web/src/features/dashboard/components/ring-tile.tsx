import type { ReactNode } from "react";
import { ProgressRing } from "@/components/progress-ring";

/** One tile of the day card: a progress ring beside the day's total and its target. */
export function RingTile({
  percent,
  color,
  sublabel,
  icon,
  heading,
  total,
  target,
  unit,
}: {
  percent: number;
  color: string;
  sublabel: string;
  icon: ReactNode;
  heading: string;
  total: number;
  target: number;
  unit: string;
}) {
  return (
    <div className="flex items-center gap-4 rounded-2xl bg-slate-50 p-4">
      <ProgressRing percent={percent} color={color} size={68} strokeWidth={7} label={`${percent}%`} sublabel={sublabel} />
      <div className="min-w-0">
        <div className="flex items-center gap-1.5 text-xs font-medium text-slate-500">
          {icon}
          {heading}
        </div>
        <div className="mt-1 text-xl font-bold tabular-nums text-slate-900">
          {total}
          <span className="ml-1 text-sm font-medium text-slate-400">
            / {target} {unit}
          </span>
        </div>
      </div>
    </div>
  );
}
