import { CalendarClock, Trash2 } from "lucide-react";
import { useState, type FormEvent } from "react";
import { Button, IconButton } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { FailureNote } from "@/components/ui/failure-note";
import { inputClass } from "@/components/ui/field";
import { ChoiceSelect } from "@/components/ui/choice-select";
import type { PetWithSummary } from "@/lib/types/pet";
import { failureOn, reportOnRow, reportingFailure, type RowFailure } from "@/lib/errors";
import { labelOf, petChoices } from "@/lib/choices";
import { useCreateRecurringExpense } from "../api/create-recurring-expense";
import { useDeleteRecurringExpense } from "../api/delete-recurring-expense";
import { useRecurringExpenses } from "../api/get-recurring-expenses";
import { useRecordRecurringExpenseNow } from "../api/record-recurring-expense-now";
import { recurringBody, type RecurringFormState } from "../finance-forms";
import { LEDGER_CATEGORIES } from "../finance-rules";
import { formatMoney } from "../money";
import { submittedNumbersHold } from "@/lib/number-grid";
import { NumberInput } from "@/components/ui/number-input";
import { ReadGate } from "@/components/ui/read-failure";
import { readState } from "@/lib/react-query";

/** Templates for costs that come back: the list with post-now and delete, and the form for a new one. */
export function RecurringSection({
  pets,
  base,
  open,
  onOpenChange,
  form,
  onFormChange,
  clearBanner,
}: {
  pets: PetWithSummary[];
  base: string;
  open: boolean;
  onOpenChange(open: boolean): void;
  form: RecurringFormState;
  onFormChange(form: RecurringFormState): void;
  /** A save clears the screen's banner of an earlier refusal, which would stand over it as if about it. */
  clearBanner(): void;
}) {
  const templatesQuery = useRecurringExpenses();
  const templates = templatesQuery.data ?? [];
  const read = readState(templatesQuery);
  const create = useCreateRecurringExpense();
  const recordNow = useRecordRecurringExpenseNow();
  const remove = useDeleteRecurringExpense();
  const set = (patch: Partial<RecurringFormState>) => onFormChange({ ...form, ...patch });
  // Why the last save did not go through, shown in the form (which stays open with what was typed); why the
  // last posting or delete did not, on its row.
  const [formError, setFormError] = useState<string | null>(null);
  const [rowFailure, setRowFailure] = useState<RowFailure | null>(null);
  const onRow = (id: string, fallback: string, write: (id: string) => Promise<unknown>) =>
    void reportingFailure(reportOnRow(setRowFailure, id), fallback, () => write(id));

  const submit = (e: FormEvent<HTMLFormElement>) => {
    e.preventDefault();
    if (!submittedNumbersHold(e)) return;
    const body = recurringBody(form, base);
    if (!body) return;
    clearBanner();
    void reportingFailure(setFormError, "儲存定期項目失敗", async () => {
      await create.mutateAsync(body);
      onFormChange({ ...form, name: "", amount: "", vendor: "" });
      onOpenChange(false);
    });
  };

  const petName = (petId: string | null) => pets.find((p) => p.id === petId)?.name ?? "全家庭公攤";

  return (
    <Card
      title={read.answered ? `定期固定支出（${templates.length} 項）` : "定期固定支出"}
      icon={<CalendarClock size={16} className="text-teal-700" aria-hidden="true" />}
      testId="recurring-section"
      action={
        <Button
          size="sm"
          variant={open ? "secondary" : "primary"}
          data-testid="recurring-toggle"
          onClick={() => onOpenChange(!open)}
        >
          {open ? "收合表單" : "新增定期支出"}
        </Button>
      }
    >
      <p className="-mt-1 mb-3 text-xs text-slate-500">寵物保險、月費或定期補貨，一鍵入帳並自動推算下次到期日</p>
      {open && (
        <form
          onSubmit={submit}
          className="mb-4 grid gap-3 rounded-xl border border-slate-200 bg-slate-50 p-3 sm:grid-cols-2 lg:grid-cols-4"
          data-testid="recurring-form"
        >
          <input
            required
            className={inputClass}
            placeholder="項目名稱（如：寵物醫療險）"
            aria-label="項目名稱"
            value={form.name}
            onChange={(e) => set({ name: e.target.value })}
          />
          <ChoiceSelect
            aria-label="歸屬寵物"
            value={form.petId}
            empty="全家庭公攤"
            choices={petChoices(pets)}
            onValue={(v) => set({ petId: v })}
          />
          <ChoiceSelect
            aria-label="分類"
            value={form.category}
            choices={LEDGER_CATEGORIES}
            onValue={(v) => set({ category: v })}
          />
          <NumberInput
            required
            min={1}
            step={1}
            className={inputClass}
            placeholder={`金額 (${base})`}
            aria-label="金額"
            value={form.amount}
            onChange={(e) => set({ amount: e.target.value })}
          />
          <NumberInput
            required
            min={1}
            className={inputClass}
            placeholder="週期天數 (30)"
            aria-label="週期天數"
            value={form.interval}
            onChange={(e) => set({ interval: e.target.value })}
          />
          <label className="flex items-center gap-2 text-xs text-slate-600">
            <span className="shrink-0">下次到期日</span>
            <input
              required
              type="date"
              className={inputClass}
              value={form.nextDue}
              onChange={(e) => set({ nextDue: e.target.value })}
            />
          </label>
          <input
            className={inputClass}
            placeholder="商家 / 保險公司（選填）"
            aria-label="商家 / 保險公司"
            value={form.vendor}
            onChange={(e) => set({ vendor: e.target.value })}
          />
          <FailureNote message={formError} className="sm:col-span-2 lg:col-span-4" inSight />
          <Button type="submit" disabled={create.isPending}>
            儲存定期項目
          </Button>
        </form>
      )}
      <ReadGate read={read}>
        <ul className="divide-y divide-slate-100">
          {templates.map((t) => (
            <li key={t.id} className="flex flex-wrap items-center gap-x-3 gap-y-1 py-2.5 text-sm" data-testid="recurring-row">
              <span className="rounded-lg bg-teal-50 px-2 py-0.5 text-xs font-medium text-teal-700">
                {labelOf(LEDGER_CATEGORIES, t.category)}
              </span>
              <span className="min-w-0 font-medium text-slate-900">{t.item_name}</span>
              <span className="text-slate-500">（{petName(t.pet_id)}）</span>
              <span className="font-semibold tabular-nums text-slate-800">{formatMoney(t.amount_minor, t.currency)}</span>
              <span className="text-xs text-slate-500">
                每 {t.interval_days} 天・下次 {t.next_due_date}
              </span>
              <span className="ml-auto flex items-center gap-1">
                <Button
                  size="sm"
                  variant="secondary"
                  disabled={recordNow.isPending}
                  onClick={() => onRow(t.id, "入帳失敗", recordNow.mutateAsync)}
                >
                  立即入帳
                </Button>
                <IconButton label="刪除" tone="danger" onClick={() => onRow(t.id, "刪除定期項目失敗", remove.mutateAsync)}>
                  <Trash2 size={15} aria-hidden="true" />
                </IconButton>
              </span>
              <FailureNote message={failureOn(rowFailure, t.id)} className="basis-full" />
            </li>
          ))}
        </ul>
      </ReadGate>
    </Card>
  );
}
