import type { PetWithSummary } from "@/lib/types/pet";
import { countdownEntries, countdownText } from "../dashboard-rules";

export function CountdownStrip({ pet }: { pet: PetWithSummary }) {
  const entries = countdownEntries(pet.birth_date, pet.adoption_date);
  if (entries.length === 0) return null;
  return (
    <div
      className="flex flex-col gap-2 rounded-2xl border border-amber-200 bg-gradient-to-r from-amber-50 to-rose-50 px-4 py-3 sm:flex-row sm:items-center sm:justify-between"
      data-testid="countdown-strip"
    >
      <div className="space-y-0.5 text-sm font-semibold text-amber-900">
        {entries.map((entry) => (
          <p key={entry.kind}>{countdownText(entry, pet.name)}</p>
        ))}
      </div>
      <span className="self-start rounded-full bg-white/70 px-3 py-1 text-xs text-amber-800 sm:self-auto">
        生日與紀念日會在前一天及當天自動發送系統通知
      </span>
    </div>
  );
}
