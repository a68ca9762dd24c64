import { useRef } from "react";
import { useEditFormFocus, useEditOpenings } from "@/components/ui/edit-form-focus";
import type { ReadState } from "@/lib/react-query";
import type { PetWithSummary } from "@/lib/types/pet";
import type { ExpenseFormState, RecurringFormState } from "../finance-forms";
import type { ExpenseDto, ExpenseFilter, ExpenseStats, LedgerView } from "../types";
import { CategoryPieCard } from "./category-pie-card";
import { ExpenseForm } from "./expense-form";
import { ExpenseTable } from "./expense-table";
import { LedgerFilters } from "./ledger-filters";
import { LedgerTotals } from "./ledger-totals";
import { MonthlyBarsCard } from "./monthly-bars-card";
import { RecurringSection } from "./recurring-section";

export type { LedgerView };

export function LedgerTab(props: {
  pets: PetWithSummary[];
  base: string;
  today: string;
  filter: ExpenseFilter;
  onFilterChange(filter: ExpenseFilter): void;
  expenses: ExpenseDto[];
  expensesRead: ReadState;
  stats: ExpenseStats | undefined;
  statsRead: ReadState;
  view: LedgerView;
  onViewChange(view: LedgerView): void;
  expenseForm: ExpenseFormState;
  onExpenseFormChange(form: ExpenseFormState): void;
  recurringOpen: boolean;
  onRecurringOpenChange(open: boolean): void;
  recurringForm: RecurringFormState;
  onRecurringFormChange(form: RecurringFormState): void;
  clearBanner(): void;
}) {
  const { pets, base, expenses, stats } = props;
  // The form takes the focus from a row's edit button while editing, and gives it back.
  const formRef = useRef<HTMLDivElement>(null);
  const [openings, countOpening] = useEditOpenings();
  useEditFormFocus(formRef, props.expenseForm.editingId !== null ? openings : null);

  return (
    <div className="space-y-4">
      <LedgerFilters pets={pets} filter={props.filter} onChange={props.onFilterChange} expenses={expenses} />
      <LedgerTotals stats={stats} read={props.statsRead} base={base} />
      {/* No charts until the list has answered (none for an empty journal); the pie waits for the statistics. */}
      {expenses.length > 0 && (
        <div className="grid gap-4 lg:grid-cols-2">
          <CategoryPieCard byCategory={stats?.by_category ?? {}} read={props.statsRead} base={base} />
          <MonthlyBarsCard expenses={expenses} base={base} />
        </div>
      )}
      <RecurringSection
        pets={pets}
        base={base}
        open={props.recurringOpen}
        onOpenChange={props.onRecurringOpenChange}
        form={props.recurringForm}
        onFormChange={props.onRecurringFormChange}
        clearBanner={props.clearBanner}
      />
      <div ref={formRef}>
        <ExpenseForm
          pets={pets}
          base={base}
          today={props.today}
          form={props.expenseForm}
          onChange={props.onExpenseFormChange}
          clearBanner={props.clearBanner}
        />
      </div>
      <ExpenseTable
        expenses={expenses}
        read={props.expensesRead}
        base={base}
        view={props.view}
        onViewChange={props.onViewChange}
        onEdit={(form) => {
          countOpening();
          props.onExpenseFormChange(form);
        }}
      />
    </div>
  );
}
