import { CheckCircle2, Clock, Flame, Trash2 } from "lucide-react";
import { Button, IconButton } from "@/components/ui/button";
import { daysSinceText, dueState, quantityText, recurrenceText, todayProgress } from "../care-rules";
import type { CareScheduleDto, InventoryItemRow } from "../types";
import { FailureNote } from "@/components/ui/failure-note";

const chip = "inline-flex items-center gap-1 rounded-full border px-2 py-0.5 text-xs font-medium";
const DUE_CHIP = {
  overdue: `${chip} border-rose-200 bg-rose-50 text-rose-700`,
  today: `${chip} border-amber-200 bg-amber-50 text-amber-800`,
  upcoming: `${chip} border-emerald-200 bg-emerald-50 text-emerald-700`,
};

export function ScheduleCard({
  schedule,
  petName,
  linkedItem,
  today,
  checkInPending,
  heldNote,
  onCheckIn,
  onSnooze,
  onDelete,
  failure,
}: {
  schedule: CareScheduleDto;
  /** The pet's name; undefined for a task of the household. */
  petName: string | undefined;
  linkedItem: InventoryItemRow | undefined;
  today: string;
  checkInPending: boolean;
  /** A press of this card waits for the list read afresh (another device may have changed it). */
  heldNote?: string | null;
  onCheckIn(): void;
  onSnooze(): void;
  onDelete(): void;
  /** Why the last check-in, snooze or delete of this task did not go through. */
  failure: string | null;
}) {
  const state = dueState(schedule.next_due_date, today);
  const progress = todayProgress(schedule);
  const since = daysSinceText(schedule.days_since_last);
  const dueText =
    state === "overdue"
      ? `已逾期 (${schedule.next_due_date})`
      : state === "today"
        ? "今天到期"
        : `下次：${schedule.next_due_date}`;

  return (
    <li
      className="flex flex-col gap-3 rounded-2xl border border-slate-200 bg-white p-4 shadow-sm sm:flex-row sm:flex-wrap sm:items-center"
      data-testid="schedule-card"
      data-schedule-id={schedule.id}
    >
      <div className="min-w-0 flex-1 space-y-2">
        <div className="flex flex-wrap items-center gap-2">
          {schedule.pet_id === null ? (
            <span className={`${chip} border-violet-200 bg-indigo-50 text-indigo-700`}>全家庭公用</span>
          ) : (
            <span className={`${chip} border-teal-200 bg-teal-50 text-teal-700`}>{petName ?? "寵物"}</span>
          )}
          <span className="min-w-0 break-words font-bold text-slate-900">{schedule.title}</span>
          <span className={DUE_CHIP[state]} data-testid="due-chip" data-due={state}>
            {dueText}
          </span>
        </div>
        <div className="flex flex-wrap items-center gap-x-3 gap-y-1.5 text-xs text-slate-500">
          {schedule.is_one_time ? (
            <span className={`${chip} border-violet-200 bg-violet-50 text-violet-700`}>一次性行程</span>
          ) : (
            <span>{recurrenceText(schedule)}</span>
          )}
          {schedule.remind_times.length > 0 && (
            <span className="inline-flex items-center gap-1">
              <Clock size={13} aria-hidden="true" />
              {schedule.remind_times.join(" / ")}
            </span>
          )}
          {progress && (
            <span className={`${chip} border-sky-200 bg-sky-50 text-sky-700`} data-testid="today-progress">
              今日進度 {progress.done} / {progress.times}
            </span>
          )}
          {schedule.streak_days > 0 && (
            <span className={`${chip} border-amber-200 bg-amber-50 text-amber-800`} data-testid="streak">
              <Flame size={13} aria-hidden="true" />
              連續 {schedule.streak_days} 天
            </span>
          )}
          {since && <span data-testid="days-since">{since}</span>}
          {schedule.last_completed_at && <span>上次完成：{schedule.last_completed_at}</span>}
          {linkedItem && (
            <span data-testid="linked-stock">
              扣庫：{linkedItem.name} × {quantityText(schedule.consume_quantity)} {linkedItem.unit}
            </span>
          )}
        </div>
      </div>
      <div className="flex shrink-0 items-center gap-2">
        <Button size="sm" onClick={onCheckIn} disabled={checkInPending} data-testid="check-in">
          <CheckCircle2 size={15} aria-hidden="true" />
          完成打卡
        </Button>
        <Button size="sm" variant="secondary" onClick={onSnooze} data-testid="snooze">
          <Clock size={15} aria-hidden="true" />
          推遲 2 天
        </Button>
        <IconButton label="刪除" tone="danger" size="md" onClick={onDelete} data-testid="delete-schedule">
          <Trash2 size={16} aria-hidden="true" />
        </IconButton>
      </div>
      {heldNote && (
        <p className="text-xs text-slate-500 sm:basis-full" role="status" data-testid="held-note">
          {heldNote}
        </p>
      )}
      <FailureNote message={failure} className="sm:basis-full" />
    </li>
  );
}
