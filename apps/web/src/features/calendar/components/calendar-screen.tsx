import { CalendarDays, ChevronLeft, ChevronRight } from "lucide-react";
import { useState } from "react";
import { Button, IconButton } from "@/components/ui/button";
import { inputClass } from "@/components/ui/field";
import { PetFilterSelect } from "@/components/pet-filter-select";
import { useLocalToday } from "@/lib/use-local-today";
import type { PetWithSummary } from "@/lib/types/pet";
import { useCalendarEvents } from "../api/get-calendar-events";
import { EVENT_TYPES, monthText, shiftMonth, yearOptions } from "../calendar-rules";
import { DayEventsCard } from "./day-events-card";
import { MonthGrid } from "./month-grid";
import { readState } from "@/lib/react-query";

// The controls sit in one wrapping row, each as wide as its content.
const selectClass = `${inputClass.replace("w-full", "w-auto")} pr-8`;

export function CalendarScreen({ pets }: { pets: readonly PetWithSummary[] }) {
  const [petId, setPetId] = useState("");
  // The "today" mark, and the day and month shown until the user chooses others, follow the local date and
  // turn with it while the screen is open, so the day list and the grid agree.
  const today = useLocalToday();
  const [chosen, setChosen] = useState<{ month: string; day: string } | null>(null);
  const month = chosen?.month ?? today.slice(0, 7);
  const day = chosen?.day ?? today;
  // A month not yet answered shows grey bars for the day, one whose read failed its reason.
  const eventsQuery = useCalendarEvents(month, petId);
  const events = eventsQuery.data ?? [];

  const showMonth = (next: string) => setChosen({ month: next, day: `${next}-01` });
  const [year, monthNumber] = month.split("-");

  return (
    <div className="mx-auto max-w-6xl space-y-4" data-testid="calendar-screen">
      <header className="min-w-0">
        <h1 className="flex items-center gap-2 text-2xl font-bold text-slate-900">
          <CalendarDays size={24} className="shrink-0 text-teal-700" aria-hidden="true" />
          全站整合月曆
        </h1>
        <p className="mt-1 text-sm text-slate-500">
          單一月曆整合呈現醫療紀錄、回診預約、護理排程、異常症狀、相片日記、生日紀念日與帳本支出。
        </p>
      </header>

      <div className="flex flex-wrap items-center gap-2" data-testid="calendar-controls">
        <PetFilterSelect pets={pets} value={petId} onChange={setPetId} testId="calendar-pet" />
        <div className="flex items-center gap-1">
          <IconButton label="上個月" size="md" onClick={() => showMonth(shiftMonth(month, -1))} data-testid="calendar-prev">
            <ChevronLeft size={18} aria-hidden="true" />
          </IconButton>
          <select
            className={selectClass}
            aria-label="選擇年份"
            value={Number(year)}
            onChange={(e) => showMonth(monthText(Number(e.target.value), Number(monthNumber)))}
          >
            {yearOptions(Number(today.slice(0, 4)), Number(year)).map((y) => (
              <option key={y} value={y}>
                {y} 年
              </option>
            ))}
          </select>
          <select
            className={selectClass}
            aria-label="選擇月份"
            value={monthNumber}
            onChange={(e) => showMonth(`${year}-${e.target.value}`)}
          >
            {Array.from({ length: 12 }, (_, i) => String(i + 1).padStart(2, "0")).map((m) => (
              <option key={m} value={m}>
                {Number(m)} 月
              </option>
            ))}
          </select>
          <IconButton label="下個月" size="md" onClick={() => showMonth(shiftMonth(month, 1))} data-testid="calendar-next">
            <ChevronRight size={18} aria-hidden="true" />
          </IconButton>
        </div>
        <input
          type="date"
          className={selectClass}
          aria-label="快速跳轉日期"
          value={day}
          onChange={(e) => {
            const value = e.target.value;
            if (value.length !== 10) return;
            setChosen({ month: value.slice(0, 7), day: value });
          }}
        />
        <Button variant="secondary" onClick={() => setChosen(null)}>
          今天
        </Button>
      </div>

      <ul className="flex flex-wrap gap-x-4 gap-y-1.5 text-xs text-slate-600" aria-label="圖例">
        {EVENT_TYPES.map((t) => (
          <li key={t.type} className="inline-flex items-center gap-1.5">
            <span className={`h-2.5 w-2.5 rounded-full ${t.dot}`} aria-hidden="true" />
            {t.label}
          </li>
        ))}
      </ul>

      <div className="grid grid-cols-1 gap-4 lg:grid-cols-[minmax(0,1fr)_20rem]">
        <MonthGrid
          month={month}
          events={events}
          today={today}
          chosenDay={day}
          onChooseDay={(d) => setChosen({ month, day: d })}
        />
        <DayEventsCard day={day} read={readState(eventsQuery)} events={events.filter((e) => e.event_date === day)} />
      </div>
    </div>
  );
}
