import { useRef } from "react";
import { useEditFormFocus, useEditOpenings } from "@/components/ui/edit-form-focus";
import { usePriceComparisons } from "../api/get-price-comparisons";
import type { CompareFormState } from "../finance-forms";
import { COMPARE_CATEGORIES } from "../finance-rules";
import type { SortDimension } from "../types";
import { Chip } from "./chip";
import { CompareForm } from "./compare-form";
import { RankingChartCard } from "./ranking-chart-card";
import { RankingTable } from "./ranking-table";
import { readState } from "@/lib/react-query";

/** Purchases ranked by unit price: the form, the sort switch, the category chips, the chart and the table. */
export function CompareTab({
  base,
  sort,
  onSortChange,
  chip,
  onChipChange,
  form,
  onFormChange,
  clearBanner,
}: {
  base: string;
  sort: SortDimension;
  onSortChange(sort: SortDimension): void;
  chip: string;
  onChipChange(chip: string): void;
  form: CompareFormState;
  onFormChange(form: CompareFormState): void;
  clearBanner(): void;
}) {
  const comparisons = usePriceComparisons(sort);
  const all = comparisons.data ?? [];
  const read = readState(comparisons);
  const rows = chip === "all" ? all : all.filter((r) => r.category === chip);
  const sorts: { id: SortDimension; label: string }[] = [
    { id: "kg", label: "按每公斤 / 每 100g 排行" },
    { id: "liter", label: "按每公升 (L) 排行" },
  ];

  // The form takes the focus from a row's edit button while editing, and gives it back.
  const formRef = useRef<HTMLDivElement>(null);
  const [openings, countOpening] = useEditOpenings();
  useEditFormFocus(formRef, form.editingId !== null ? openings : null);

  return (
    <div className="space-y-4">
      <div ref={formRef}>
        <CompareForm base={base} form={form} onChange={onFormChange} clearBanner={clearBanner} />
      </div>
      <div className="flex flex-col gap-2 rounded-2xl border border-slate-200 bg-white p-4 shadow-sm">
        <div className="flex flex-wrap items-center gap-2">
          <div className="inline-flex rounded-xl border border-slate-200 bg-slate-50 p-1" role="group" aria-label="排行維度">
            {sorts.map((s) => (
              <button
                key={s.id}
                type="button"
                aria-pressed={sort === s.id}
                data-sort={s.id}
                onClick={() => onSortChange(s.id)}
                className={`rounded-lg px-3 py-1.5 text-xs font-medium transition ${
                  sort === s.id ? "bg-teal-700 text-white shadow-sm" : "text-slate-600 hover:text-slate-900"
                }`}
              >
                {s.label}
              </button>
            ))}
          </div>
          <span className="text-xs text-slate-500">依折合 {base} 單價由低至高排序（最划算在最上方）</span>
        </div>
        <div className="flex flex-wrap gap-1.5" role="group" aria-label="分類">
          <Chip active={chip === "all"} onClick={() => onChipChange("all")}>
            {read.answered ? `全部 (${all.length})` : "全部"}
          </Chip>
          {COMPARE_CATEGORIES.map((c) => (
            <Chip key={c.value} value={c.value} active={chip === c.value} onClick={() => onChipChange(c.value)}>
              {c.label}
            </Chip>
          ))}
        </div>
      </div>
      <RankingChartCard rows={rows} sort={sort} base={base} />
      <RankingTable
        read={read}
        rows={rows}
        sort={sort}
        base={base}
        onEdit={(opened) => {
          countOpening();
          onFormChange(opened);
        }}
      />
    </div>
  );
}
