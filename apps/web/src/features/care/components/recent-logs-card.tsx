import { RotateCcw, Trash2 } from "lucide-react";
import { Button, IconButton } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { quantityText } from "../care-rules";
import type { CareLogRow, CareScheduleDto } from "../types";
import { FailureNote } from "@/components/ui/failure-note";
import { ReadGate } from "@/components/ui/read-failure";
import { failureOn, type RowFailure } from "@/lib/errors";
import type { ReadState } from "@/lib/react-query";

const LISTED = 10;

export function RecentLogsCard({
  title,
  logs,
  read,
  schedules,
  undoPending,
  heldLog,
  heldNote,
  deletePending,
  onUndo,
  onDelete,
  failure,
}: {
  title: string;
  logs: readonly CareLogRow[];
  /** The state of the logs' read. */
  read: ReadState;
  schedules: readonly CareScheduleDto[];
  undoPending: boolean;
  /** The log whose undo waits for the list read afresh (another device may have changed it), and what it says. */
  heldLog?: string | null;
  heldNote?: string;
  deletePending: boolean;
  onUndo(logId: string): void;
  onDelete(logId: string): void;
  /** The last delete that failed, shown beside its row. */
  failure: RowFailure | null;
}) {
  const titleOf = (scheduleId: string) => schedules.find((s) => s.id === scheduleId)?.title ?? "護理任務";
  return (
    <Card title={title} testId="care-logs">
      <ReadGate read={read}>
        {logs.length === 0 ? (
          <p className="text-sm text-slate-500">尚無打卡紀錄</p>
        ) : (
          <ul className="divide-y divide-slate-100">
            {logs.slice(0, LISTED).map((log) => {
              const reverted = log.reverted_at !== null;
              return (
                <li
                  key={log.id}
                  className="flex flex-wrap items-center gap-3 py-2.5"
                  data-testid="care-log"
                  data-log-id={log.id}
                  data-reverted={reverted}
                >
                  <div className={`min-w-0 flex-1 text-sm ${reverted ? "text-slate-500 line-through" : "text-slate-700"}`}>
                    <span className="font-medium">{titleOf(log.schedule_id)}</span>
                    <span className="ml-2">完成日：{log.completed_at}</span>
                    {log.consumed_quantity > 0 && (
                      <span className="ml-1">（已扣庫存 {quantityText(log.consumed_quantity)}）</span>
                    )}
                  </div>
                  {reverted ? (
                    <span className="shrink-0 rounded-full bg-slate-100 px-2 py-0.5 text-xs text-slate-600">已撤銷回滾</span>
                  ) : (
                    <Button
                      size="sm"
                      variant="secondary"
                      disabled={undoPending}
                      onClick={() => onUndo(log.id)}
                      data-testid="undo-log"
                    >
                      <RotateCcw size={14} aria-hidden="true" />
                      撤銷回滾
                    </Button>
                  )}
                  <IconButton label="刪除此筆打卡紀錄" tone="danger" disabled={deletePending} onClick={() => onDelete(log.id)}>
                    <Trash2 size={15} aria-hidden="true" />
                  </IconButton>
                  {heldLog === log.id && heldNote && (
                    <p className="basis-full text-xs text-slate-500" role="status" data-testid="held-note">
                      {heldNote}
                    </p>
                  )}
                  <FailureNote message={failureOn(failure, log.id)} className="basis-full" />
                </li>
              );
            })}
          </ul>
        )}
      </ReadGate>
    </Card>
  );
}
