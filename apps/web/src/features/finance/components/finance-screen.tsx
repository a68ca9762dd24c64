import { Download, RefreshCw, Scale, Wallet } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { Tabs, type TabItem } from "@/components/ui/tabs";
import { errorMessage, reportingFailure } from "@/lib/errors";
import { countSuffix, readState } from "@/lib/react-query";
import { useLocalToday, useNewLocalDay } from "@/lib/use-local-today";
import { useLanguage } from "@/lib/i18n/language-context";
import type { PetWithSummary } from "@/lib/types/pet";
import { downloadExpensesCsv } from "../api/download-expenses-csv";
import { useExchangeRates } from "../api/get-exchange-rates";
import { useExpenseStats } from "../api/get-expense-stats";
import { NO_FILTER, useExpenses } from "../api/get-expenses";
import { useProcessDueRecurringExpenses } from "../api/process-due-recurring-expenses";
import { useRefreshExchangeRates } from "../api/refresh-exchange-rates";
import { initialCompareForm, initialExpenseForm, initialRecurringForm } from "../finance-forms";
import type { ExpenseFilter, SortDimension } from "../types";
import { CompareTab } from "./compare-tab";
import { LedgerTab, type LedgerView } from "./ledger-tab";

type FinanceTab = "ledger" | "compare";

/** The money screen: the ledger and the unit-price comparison, with the CSV download and the rate refresh. */
export function FinanceScreen({ pets }: { pets: PetWithSummary[] }) {
  const { dict } = useLanguage();
  const [tab, setTab] = useState<FinanceTab>("ledger");
  const [banner, setBanner] = useState<string | null>(null);
  const [filter, setFilter] = useState<ExpenseFilter>(NO_FILTER);
  const expensesQuery = useExpenses(filter);
  const expenses = expensesQuery.data ?? [];
  const statsQuery = useExpenseStats(filter);
  const stats = statsQuery.data;
  const rates = useExchangeRates().data;
  const base = stats?.base_currency ?? rates?.base_currency ?? "TWD";
  const today = useLocalToday();

  // Everything below lives while the screen is shown, whichever tab is in front.
  const [ledgerView, setLedgerView] = useState<LedgerView>({ chip: "all", pageSize: 10, page: 1 });
  const [expenseForm, setExpenseForm] = useState(() => initialExpenseForm(today, base));
  const [recurringOpen, setRecurringOpen] = useState(false);
  const [recurringForm, setRecurringForm] = useState(() => initialRecurringForm(today));
  // A new entry's date still on the day the forms opened on turns with the local date.
  useNewLocalDay((ended, turned) => {
    setExpenseForm((f) => (f.editingId === null && f.date === ended ? { ...f, date: turned } : f));
    setRecurringForm((f) => (f.nextDue === ended ? { ...f, nextDue: turned } : f));
  });
  const [sort, setSort] = useState<SortDimension>("kg");
  const [compareChip, setCompareChip] = useState("all");
  const [compareForm, setCompareForm] = useState(() => initialCompareForm(base));

  // Post the recurring expenses that fell due, once per opening; a failure is not shown.
  const processDue = useProcessDueRecurringExpenses();
  const posted = useRef(false);
  useEffect(() => {
    if (posted.current) return;
    posted.current = true;
    processDue.mutate(undefined, { onError: () => undefined });
  }, [processDue]);

  const refresh = useRefreshExchangeRates();
  const onRefresh = () => {
    setBanner(null);
    refresh.mutate(undefined, { onError: (err) => setBanner(errorMessage(err, dict.finance.refreshFailed)) });
  };

  const exportCsv = () =>
    void reportingFailure(setBanner, "匯出 CSV 失敗", () => downloadExpensesCsv(dict.common.downloadFailed));

  const tabs: TabItem<FinanceTab>[] = [
    {
      id: "ledger",
      icon: Wallet,
      label: `${dict.finance.tabLedger}${countSuffix(expensesQuery, expenses.length)}`,
    },
    { id: "compare", icon: Scale, label: dict.finance.tabCompare },
  ];

  return (
    <div className="mx-auto max-w-6xl space-y-4" data-testid="finance-screen">
      <header className="flex flex-col gap-3 lg:flex-row lg:flex-wrap lg:items-end lg:justify-between">
        {/* The title takes what the controls leave; when that is too little, the controls move below it
            in one row instead of squeezing their tabs onto two. */}
        <div className="min-w-0 lg:min-w-[16rem] lg:flex-1">
          <h1 className="text-2xl font-bold text-slate-900">{dict.finance.title}</h1>
          <p className="mt-1 text-sm text-slate-500">{dict.finance.subtitle}</p>
        </div>
        <div className="flex flex-wrap items-center gap-2">
          <Button variant="secondary" data-testid="export-csv" onClick={exportCsv}>
            <Download size={15} aria-hidden="true" />
            {dict.finance.exportCsv}
          </Button>
          <Button variant="secondary" data-testid="refresh-rates" disabled={refresh.isPending} onClick={onRefresh}>
            <RefreshCw size={15} aria-hidden="true" className={refresh.isPending ? "animate-spin" : ""} />
            {dict.finance.refreshRates}
          </Button>
          <Tabs tabs={tabs} active={tab} onChange={setTab} />
        </div>
      </header>

      {banner && (
        <div
          role="alert"
          data-testid="finance-banner"
          className="rounded-xl border border-rose-200 bg-rose-50 px-4 py-3 text-sm text-rose-700"
        >
          {banner}
        </div>
      )}

      {tab === "ledger" ? (
        <LedgerTab
          pets={pets}
          base={base}
          today={today}
          filter={filter}
          onFilterChange={(next) => {
            setFilter(next);
            setLedgerView((v) => ({ ...v, page: 1 }));
          }}
          expenses={expenses}
          expensesRead={readState(expensesQuery)}
          stats={stats}
          statsRead={readState(statsQuery)}
          view={ledgerView}
          onViewChange={setLedgerView}
          expenseForm={expenseForm}
          onExpenseFormChange={setExpenseForm}
          recurringOpen={recurringOpen}
          onRecurringOpenChange={setRecurringOpen}
          recurringForm={recurringForm}
          onRecurringFormChange={setRecurringForm}
          clearBanner={() => setBanner(null)}
        />
      ) : (
        <CompareTab
          base={base}
          sort={sort}
          onSortChange={setSort}
          chip={compareChip}
          onChipChange={setCompareChip}
          form={compareForm}
          onFormChange={setCompareForm}
          clearBanner={() => setBanner(null)}
        />
      )}
    </div>
  );
}
