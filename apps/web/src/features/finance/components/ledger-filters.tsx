import { Filter } from "lucide-react";
import { Card } from "@/components/ui/card";
import { Field, inputClass } from "@/components/ui/field";
import type { PetWithSummary } from "@/lib/types/pet";
import { YEAR_CHOICES } from "../finance-rules";
import type { ExpenseFilter } from "../types";

/** Pet, month or year; a month clears the year and a year clears the month. */
export function LedgerFilters({
  pets,
  filter,
  onChange,
}: {
  pets: PetWithSummary[];
  filter: ExpenseFilter;
  onChange(filter: ExpenseFilter): void;
}) {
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
          <select
            className={inputClass}
            data-testid="filter-pet"
            value={filter.petId}
            onChange={(e) => onChange({ ...filter, petId: e.target.value })}
          >
            <option value="">全部寵物（含公攤）</option>
            {pets.map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
          </select>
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
          <select
            className={inputClass}
            data-testid="filter-year"
            value={filter.year}
            onChange={(e) => onChange({ ...filter, year: e.target.value, month: "" })}
          >
            <option value="">全部年份</option>
            {YEAR_CHOICES.map((y) => (
              <option key={y} value={y}>
                {y} 年
              </option>
            ))}
          </select>
        </Field>
      </div>
    </Card>
  );
}
