import { useQuery } from "@tanstack/react-query";
import { Filter } from "lucide-react";
import { Card } from "@/components/ui/card";
import { Field, inputClass } from "@/components/ui/field";
import { ChoiceSelect } from "@/components/ui/choice-select";
import type { PetWithSummary } from "@/lib/types/pet";
import { petChoices } from "@/lib/choices";
import { localDateText } from "@/lib/formatters";
import { NO_FILTER, expensesQueryOptions } from "../api/get-expenses";
import { ledgerYears } from "../finance-rules";
import type { ExpenseDto, ExpenseFilter } from "../types";

/** Pet, month or year; a month clears the year and a year clears the month. */
export function LedgerFilters({
  pets,
  filter,
  onChange,
  expenses,
}: {
  pets: PetWithSummary[];
  filter: ExpenseFilter;
  onChange(filter: ExpenseFilter): void;
  /** The loaded list: a year it holds is offered too. */
  expenses: readonly ExpenseDto[];
}) {
  // The whole ledger as last loaded (the screen opens on it): a filtered list holds its own year only, and the
  // ledger's other years must stay on offer. Only read here, never fetched for this.
  const wholeLedger = useQuery({ ...expensesQueryOptions(NO_FILTER), enabled: false }).data ?? [];
  const anySet = filter.petId !== "" || filter.month !== "" || filter.year !== "";
  return (
    <Card
      title="統計維度篩選"
      icon={<Filter size={16} className="text-teal-700" aria-hidden="true" />}
      testId="ledger-filters"
      action={
        anySet ? (
          <button
            type="button"
            onClick={() => onChange({ petId: "", month: "", year: "" })}
            className="text-sm font-medium text-teal-700 hover:underline"
          >
            重設篩選
          </button>
        ) : undefined
      }
    >
      <div className="grid gap-3 sm:grid-cols-3">
        <Field label="寵物">
          <ChoiceSelect
            data-testid="filter-pet"
            value={filter.petId}
            empty="全部寵物（含公攤）"
            choices={petChoices(pets)}
            onValue={(petId) => onChange({ ...filter, petId })}
          />
        </Field>
        <Field label="指定月份">
          <input
            type="month"
            className={inputClass}
            data-testid="filter-month"
            value={filter.month}
            onChange={(e) => onChange({ ...filter, month: e.target.value, year: "" })}
          />
        </Field>
        <Field label="或年份">
          <ChoiceSelect
            data-testid="filter-year"
            value={filter.year}
            empty="全部年份"
            choices={ledgerYears(localDateText(), [...wholeLedger, ...expenses], filter).map((y) => ({
              value: y,
              label: `${y} 年`,
            }))}
            onValue={(year) => onChange({ ...filter, year, month: "" })}
          />
        </Field>
      </div>
    </Card>
  );
}
