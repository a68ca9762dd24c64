import { Trash2 } from "lucide-react";
import { IconButton } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import type { DailyIntakeRow } from "@/lib/types/daily";
import { labelOf } from "@/lib/choices";
import { INTAKE_TYPES, intakeDetail } from "../daily-rules";
import { ReadGate } from "@/components/ui/read-failure";
import type { ReadState } from "@/lib/react-query";
import { FailureNote } from "@/components/ui/failure-note";
import { failureOn, type RowFailure } from "@/lib/errors";

const BADGE: Record<string, string> = {
  water: "border-sky-200 bg-sky-50 text-sky-700",
  supplement: "border-violet-200 bg-violet-50 text-violet-700",
};

export function IntakeList({
  date,
  read,
  intakes,
  onDelete,
  failure,
}: {
  date: string;
  read: ReadState;
  intakes: readonly DailyIntakeRow[];
  onDelete(id: string): void;
  /** The last delete that failed, shown beside its row. */
  failure: RowFailure | null;
}) {
  return (
    <Card
      title={read.answered ? `${date} 飲食與飲水明細（${intakes.length} 筆）` : `${date} 飲食與飲水明細`}
      testId="intake-list"
    >
      <ReadGate read={read}>
        {intakes.length === 0 ? (
          <p className="text-sm text-slate-500">本日尚無飲食或飲水紀錄。</p>
        ) : (
          <ul className="divide-y divide-slate-100">
            {intakes.map((intake) => {
              const detail = intakeDetail(intake);
              return (
                <li key={intake.id} className="flex flex-wrap items-start gap-3 py-2.5" data-testid="intake-row">
                  <div className="min-w-0 flex-1">
                    <div className="flex flex-wrap items-center gap-2 text-sm">
                      <span
                        className={`rounded-full border px-2 py-0.5 text-xs font-medium ${BADGE[intake.intake_type] ?? "border-teal-200 bg-teal-50 text-teal-700"}`}
                      >
                        {labelOf(INTAKE_TYPES, intake.intake_type)}
                      </span>
                      <span className="min-w-0 break-words font-medium text-slate-800">{intake.item_name}</span>
                      {intake.recorded_time && <span className="text-xs text-slate-400">{intake.recorded_time}</span>}
                    </div>
                    {detail && <p className="mt-1 break-words text-xs text-slate-500">{detail}</p>}
                  </div>
                  <IconButton label="刪除" tone="danger" onClick={() => onDelete(intake.id)}>
                    <Trash2 size={15} aria-hidden="true" />
                  </IconButton>
                  <FailureNote message={failureOn(failure, intake.id)} className="basis-full" />
                </li>
              );
            })}
          </ul>
        )}
      </ReadGate>
    </Card>
  );
}
