import { Droplets, Flame } from "lucide-react";
import type { ReactNode } from "react";
import { Card } from "@/components/ui/card";
import { speciesProfile } from "@/lib/species-profiles";
import type { PetWithSummary } from "@/lib/types/pet";
import { useDailySummary } from "@/lib/api/get-daily-summary";
import { useLocalToday } from "@/lib/use-local-today";
import type { CanOpen, Navigate } from "../dashboard-nav";
import { dayFigures, percentOf } from "../dashboard-rules";
import { RingTile } from "./ring-tile";
import { ReadGate } from "@/components/ui/read-failure";
import { readState } from "@/lib/react-query";

/** The day's intake: calorie and water rings for cats and dogs, the care interval and count otherwise. */
export function DayCard({ pet, onNavigate, canOpen }: { pet: PetWithSummary; onNavigate: Navigate; canOpen: CanOpen }) {
  const profile = speciesProfile(pet.species);
  // The household's own day, as the daily screen shows it (and the same cached summary).
  const today = useLocalToday();
  const summaryQuery = useDailySummary(pet.id, today);
  // A failed summary shows zeros, never totals of its own; one not yet arrived shows grey bars, not zeros.
  const day = dayFigures(summaryQuery.data);

  let tiles: ReactNode;
  if (profile.usesCatDogCalorieRing) {
    tiles = (
      <>
        <RingTile
          percent={percentOf(day.calories, day.caloriesTarget)}
          color="#0F766E"
          sublabel="熱量"
          icon={<Flame size={14} />}
          heading="今日熱量攝取"
          total={day.calories}
          target={day.caloriesTarget}
          unit="kcal"
        />
        <RingTile
          percent={percentOf(day.water, day.waterTarget)}
          color="#0284C7"
          sublabel="飲水"
          icon={<Droplets size={14} />}
          heading="今日總飲水量"
          total={day.water}
          target={day.waterTarget}
          unit="ml"
        />
      </>
    );
  } else {
    const interval =
      day.daysSinceLast === null ? "尚無紀錄" : day.daysSinceLast === 0 ? "今日已紀錄" : `已過 ${day.daysSinceLast} 天`;
    const showAmounts = profile.usesWeight || day.foodGrams > 0 || day.water > 0;
    tiles = (
      <>
        <div className="rounded-2xl bg-slate-50 p-4">
          <div className="text-xs font-medium text-slate-500">{profile.dashboard.careIntervalLabel}</div>
          <div className="mt-1 text-xl font-bold text-slate-900">{interval}</div>
          {day.lastIntakeDate && <div className="mt-1 text-xs text-slate-400">上次日期：{day.lastIntakeDate}</div>}
        </div>
        <div className="rounded-2xl bg-slate-50 p-4">
          <div className="text-xs font-medium text-slate-500">{profile.usesWeight ? "今日累積紀錄" : "今日餵食與缸體維護"}</div>
          <div className="mt-1 text-xl font-bold tabular-nums text-slate-900">
            {day.count} 筆
            {showAmounts && (
              <span className="ml-2 text-sm font-medium text-slate-400">
                ({day.foodGrams} g / {day.water} ml)
              </span>
            )}
          </div>
        </div>
      </>
    );
  }

  return (
    <Card
      testId="day-card"
      title={profile.usesCatDogCalorieRing ? "今日熱量與飲水達標進度" : `${profile.label}・飲食與照護狀態`}
      action={
        canOpen("daily") && (
          <button
            type="button"
            onClick={() => onNavigate("daily")}
            className="shrink-0 text-sm font-medium text-teal-700 hover:underline"
          >
            記錄飲食 / 狀態 →
          </button>
        )
      }
    >
      <ReadGate read={readState(summaryQuery)}>
        <div className="grid gap-3 sm:grid-cols-2">{tiles}</div>
      </ReadGate>
    </Card>
  );
}
