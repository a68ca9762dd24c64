import { PlusCircle } from "lucide-react";
import { useState, type FormEvent } from "react";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { FailureNote } from "@/components/ui/failure-note";
import { Field, inputClass } from "@/components/ui/field";
import { ChoiceSelect } from "@/components/ui/choice-select";
import { errorMessage } from "@/lib/errors";
import type { PetWithSummary } from "@/lib/types/pet";
import { petChoices } from "@/lib/choices";
import { useCreateExpense } from "../api/create-expense";
import { changedFields } from "@/lib/changed-fields";
import { useUpdateExpense } from "../api/update-expense";
import { EXPENSE_TOGETHER, expenseBody, initialExpenseForm, type ExpenseFormState } from "../finance-forms";
import { CURRENCY_CHOICES, LEDGER_CATEGORIES } from "../finance-rules";
import { submittedNumbersHold } from "@/lib/number-grid";
import { NumberInput } from "@/components/ui/number-input";

/** Adds an expense, or saves the one being edited. */
export function ExpenseForm({
  pets,
  base,
  today,
  form,
  onChange,
  clearBanner,
}: {
  pets: PetWithSummary[];
  base: string;
  today: string;
  form: ExpenseFormState;
  onChange(form: ExpenseFormState): void;
  /** A save clears the screen's banner of an earlier refusal, which would stand over it as if about it. */
  clearBanner(): void;
}) {
  const create = useCreateExpense();
  const update = useUpdateExpense();
  const saving = create.isPending || update.isPending;
  const editing = form.editingId !== null;
  const set = (patch: Partial<ExpenseFormState>) => onChange({ ...form, ...patch });
  // Why the last save did not go through, in the form (kept with what was typed) and brought into sight.
  const [failure, setFailure] = useState<string | null>(null);
  const reset = () => {
    setFailure(null);
    onChange(initialExpenseForm(today, base));
  };

  const submit = (e: FormEvent<HTMLFormElement>) => {
    e.preventDefault();
    if (!submittedNumbersHold(e)) return;
    clearBanner();
    setFailure(null);
    const body = expenseBody(form);
    if (!body) {
      setFailure("請輸入有效金額");
      return;
    }
    const handlers = { onSuccess: reset, onError: (err: unknown) => setFailure(errorMessage(err, "儲存帳目失敗")) };
    // Only what was changed here, so a change made on another page while the form was open stays.
    if (form.editingId)
      update.mutate(
        { id: form.editingId, body: form.opened ? changedFields(form.opened, body, EXPENSE_TOGETHER) : body },
        handlers,
      );
    else create.mutate(body, handlers);
  };

  return (
    <Card
      title={editing ? "編輯消費 / 預算紀錄" : "新增消費 / 預算紀錄"}
      icon={<PlusCircle size={16} className="text-teal-700" aria-hidden="true" />}
      testId="expense-form"
      action={
        editing ? (
          <button type="button" onClick={reset} className="text-sm font-medium text-teal-700 hover:underline">
            取消編輯
          </button>
        ) : undefined
      }
    >
      <form onSubmit={submit} className="grid gap-3 sm:grid-cols-2 lg:grid-cols-4">
        <Field label="日期 *">
          <input
            required
            type="date"
            className={inputClass}
            name="expense_date"
            value={form.date}
            onChange={(e) => set({ date: e.target.value })}
          />
        </Field>
        <Field label="分類">
          <ChoiceSelect name="category" value={form.category} choices={LEDGER_CATEGORIES} onValue={(v) => set({ category: v })} />
        </Field>
        <Field label="品項名稱 *" className="sm:col-span-2">
          <input
            required
            className={inputClass}
            name="item_name"
            placeholder="例如：無穀雞肉乾糧 5kg、年度血檢"
            value={form.name}
            onChange={(e) => set({ name: e.target.value })}
          />
        </Field>
        <Field label="歸屬寵物">
          <ChoiceSelect
            name="pet_id"
            value={form.petId}
            empty="全家庭公攤"
            choices={petChoices(pets)}
            onValue={(v) => set({ petId: v })}
          />
        </Field>
        <Field label="狀態">
          <select
            className={inputClass}
            name="status"
            value={form.status}
            onChange={(e) => set({ status: e.target.value === "planned" ? "planned" : "paid" })}
          >
            <option value="paid">已實付</option>
            <option value="planned">預算</option>
          </select>
        </Field>
        <Field label="幣別">
          <ChoiceSelect name="currency" value={form.currency} choices={CURRENCY_CHOICES} onValue={(v) => set({ currency: v })} />
        </Field>
        <Field label="原價 *">
          <NumberInput
            required
            step="0.01"
            min="0"
            className={inputClass}
            name="original_price"
            placeholder="1280"
            value={form.originalPrice}
            onChange={(e) => set({ originalPrice: e.target.value })}
          />
        </Field>
        <Field label="折扣/折抵">
          <NumberInput
            step="0.01"
            min="0"
            className={inputClass}
            name="discount"
            value={form.discount}
            onChange={(e) => set({ discount: e.target.value })}
          />
        </Field>
        <Field label="購買通路 / 賣家" className="sm:col-span-2">
          <input
            className={inputClass}
            name="vendor"
            placeholder="例如：線上電商、寵物用品店、獸醫院"
            value={form.vendor}
            onChange={(e) => set({ vendor: e.target.value })}
          />
        </Field>
        <div className="flex items-end">
          <Button type="submit" className="w-full" disabled={saving} data-testid="expense-submit">
            {editing ? "儲存變更" : "記一筆"}
          </Button>
        </div>
        <FailureNote message={failure} className="sm:col-span-2 lg:col-span-4" inSight />
      </form>
    </Card>
  );
}
