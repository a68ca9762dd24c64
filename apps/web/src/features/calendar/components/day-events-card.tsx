import { Card } from "@/components/ui/card";
import type { CalendarEventDto } from "../api/get-calendar-events";
import { dayHeading, eventLook } from "../calendar-rules";
import { ReadGate } from "@/components/ui/read-failure";
import type { ReadState } from "@/lib/react-query";

export function DayEventsCard({
  day,
  read,
  events,
}: {
  day: string;
  /** The state of the month's read. */
  read: ReadState;
  events: readonly CalendarEventDto[];
}) {
  return (
    <Card title={dayHeading(day, read.answered ? events.length : null)} testId="day-events">
      <ReadGate read={read}>
        {events.length === 0 ? (
          <p className="text-sm text-slate-500">這一天沒有紀錄或待辦行程。</p>
        ) : (
          <ul className="space-y-2">
            {events.map((event) => {
              const look = eventLook(event.event_type);
              const Icon = look.icon;
              return (
                <li
                  key={event.id}
                  className={`rounded-xl border px-3 py-2.5 ${look.card}`}
                  data-testid="day-event"
                  data-type={event.event_type}
                >
                  <div className="flex flex-wrap items-center gap-1.5 text-xs font-medium">
                    <Icon size={14} aria-hidden="true" />
                    {look.label}
                    {event.pet_name && (
                      <span className="rounded-full bg-white/70 px-2 py-0.5 text-slate-700">{event.pet_name}</span>
                    )}
                  </div>
                  <p className="mt-1 break-words text-sm font-bold">{event.title}</p>
                  {event.subtitle && <p className="mt-0.5 break-words text-xs opacity-80">{event.subtitle}</p>}
                </li>
              );
            })}
          </ul>
        )}
      </ReadGate>
    </Card>
  );
}
