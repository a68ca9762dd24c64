import { LoadingFigure } from "@/components/ui/loading-placeholder";
import { ReadFailure } from "@/components/ui/read-failure";
import type { ReadState } from "@/lib/react-query";
import { formatMoney } from "../money";
import type { ExpenseStats } from "../types";

/**
 * Paid, planned and saved, each in the base currency; grey bars until the statistics answer, and no figure (the
 * reason instead) while they could not be read.
 */
export function LedgerTotals({ stats, read, base }: { stats: ExpenseStats | undefined; read: ReadState; base: string }) {
  const unread = read.failure !== null && !read.answered;
  const totals: { key: string; label: string; minor: number; tone: string }[] = [
    { key: "paid", label: `累計實付淨支出（折合 ${base}）`, minor: stats?.paid_total_minor ?? 0, tone: "text-teal-700" },
    { key: "planned", label: "待付預算項目 (Planned)", minor: stats?.planned_total_minor ?? 0, tone: "text-amber-700" },
    { key: "saved", label: "累計折扣 / 點數省下", minor: stats?.discount_saved_total_minor ?? 0, tone: "text-emerald-700" },
  ];
  return (
    <div className="grid gap-3 sm:grid-cols-3">
      {read.failure !== null && <ReadFailure reason={read.failure} className="sm:col-span-3" />}
      {totals.map((t) => (
        <div key={t.key} className="rounded-2xl border border-slate-200 bg-white p-4 shadow-sm" data-testid={`total-${t.key}`}>
          <div className="text-xs font-medium text-slate-500">{t.label}</div>
          {read.loading ? (
            <LoadingFigure className="mt-1 flex h-7 w-28" />
          ) : unread ? (
            <div className="mt-1 text-xl font-bold text-slate-400">—</div>
          ) : (
            <div className={`mt-1 text-xl font-bold tabular-nums ${t.tone}`} data-testid={`total-${t.key}-value`}>
              {formatMoney(t.minor, base)}
            </div>
          )}
        </div>
      ))}
    </div>
  );
}
