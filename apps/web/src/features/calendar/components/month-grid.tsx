import { Card } from "@/components/ui/card";
import type { CalendarEventDto } from "../api/get-calendar-events";
import { cellDots, eventLook, eventsByDate, monthGrid } from "../calendar-rules";

const WEEKDAYS = ["日", "一", "二", "三", "四", "五", "六"];

export function MonthGrid({
  month,
  events,
  today,
  chosenDay,
  onChooseDay,
}: {
  month: string;
  events: readonly CalendarEventDto[];
  today: string;
  chosenDay: string;
  onChooseDay(day: string): void;
}) {
  const { leading, days } = monthGrid(month);
  const byDate = eventsByDate(events);

  return (
    <Card testId="month-grid" className="!p-2 sm:!p-4">
      <div className="grid grid-cols-7 gap-1 text-center text-xs font-medium text-slate-500">
        {WEEKDAYS.map((w) => (
          <div key={w} className="py-1">
            {w}
          </div>
        ))}
      </div>
      <div className="mt-1 grid grid-cols-7 gap-1">
        {Array.from({ length: leading }, (_, i) => (
          <div key={`blank-${i}`} aria-hidden="true" />
        ))}
        {days.map((date) => {
          const { dots, more } = cellDots(byDate.get(date) ?? []);
          const chosen = date === chosenDay;
          return (
            <button
              key={date}
              type="button"
              onClick={() => onChooseDay(date)}
              data-date={date}
              data-testid="calendar-cell"
              aria-pressed={chosen}
              className={`flex min-h-[3.5rem] min-w-0 flex-col items-center gap-1 rounded-xl border p-1 transition sm:min-h-[4.75rem] sm:p-1.5 ${
                chosen ? "border-teal-600 ring-2 ring-teal-100" : "border-slate-100 hover:bg-slate-50"
              }`}
            >
              <span
                className={`flex h-6 w-6 items-center justify-center rounded-full text-xs font-semibold ${
                  date === today ? "bg-teal-700 text-white" : "text-slate-700"
                }`}
              >
                {Number(date.slice(8))}
              </span>
              <span className="flex flex-wrap items-center justify-center gap-0.5" data-testid="cell-dots">
                {dots.map((event) => (
                  <span
                    key={event.id}
                    title={event.title}
                    className={`h-2 w-2 rounded-full ${eventLook(event.event_type).dot}`}
                    data-type={event.event_type}
                  />
                ))}
                {more > 0 && <span className="text-[10px] font-semibold leading-none text-slate-500">+{more}</span>}
              </span>
            </button>
          );
        })}
      </div>
    </Card>
  );
}
