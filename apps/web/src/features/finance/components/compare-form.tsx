import { Scale } from "lucide-react";
import { useState, type FormEvent } from "react";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { ChoiceSelect } from "@/components/ui/choice-select";
import { FailureNote } from "@/components/ui/failure-note";
import { Field, inputClass } from "@/components/ui/field";
import { errorMessage } from "@/lib/errors";
import { localDateText } from "@/lib/formatters";
import { useCreatePriceComparison } from "../api/create-price-comparison";
import { useUpdatePriceComparison } from "../api/update-price-comparison";
import { comparisonBody, comparisonEdit, initialCompareForm, type CompareFormState } from "../finance-forms";
import { COMPARE_CATEGORIES, CURRENCY_CHOICES } from "../finance-rules";
import { submittedNumbersHold } from "@/lib/number-grid";
import { NumberInput } from "@/components/ui/number-input";

/** Adds a purchase to compare, or saves the one being edited. */
export function CompareForm({
  base,
  form,
  onChange,
  clearBanner,
}: {
  base: string;
  form: CompareFormState;
  onChange(form: CompareFormState): void;
  /** A save clears the screen's banner of an earlier refusal, which would stand over it as if about it. */
  clearBanner(): void;
}) {
  const create = useCreatePriceComparison();
  const update = useUpdatePriceComparison();
  const saving = create.isPending || update.isPending;
  const editing = form.editingId !== null;
  const set = (patch: Partial<CompareFormState>) => onChange({ ...form, ...patch });
  // Why the last save did not go through, in the form (kept with what was typed) and brought into sight.
  const [failure, setFailure] = useState<string | null>(null);
  const reset = () => {
    setFailure(null);
    // The category stays for the next entry.
    onChange(initialCompareForm(base, form.category));
  };

  const submit = (e: FormEvent<HTMLFormElement>) => {
    e.preventDefault();
    if (!submittedNumbersHold(e)) return;
    clearBanner();
    setFailure(null);
    const body = comparisonBody(form);
    if (!body) {
      setFailure("請輸入有效總價");
      return;
    }
    const handlers = { onSuccess: reset, onError: (err: unknown) => setFailure(errorMessage(err, "儲存比價項目失敗")) };
    // Only what was changed here: a stored size shown rounded to its field's grid stays as stored, and a change
    // made on another page while the form was open stays.
    if (form.editingId) update.mutate({ id: form.editingId, body: comparisonEdit(form, body) }, handlers);
    // The day of the save: a form typed before midnight and saved after it belongs to the new day.
    else create.mutate({ ...body, recorded_at: localDateText() }, handlers);
  };

  return (
    <Card
      title={editing ? "編輯比價商品" : "新增比價商品（重量 g 與容量 L 二選一必填）"}
      icon={<Scale size={16} className="text-teal-700" aria-hidden="true" />}
      testId="compare-form"
      action={
        editing ? (
          <button type="button" onClick={reset} className="text-sm font-medium text-teal-700 hover:underline">
            取消編輯
          </button>
        ) : undefined
      }
    >
      <form onSubmit={submit} className="grid gap-3 sm:grid-cols-2 lg:grid-cols-4">
        <Field label="分類">
          <ChoiceSelect
            name="category"
            value={form.category}
            choices={COMPARE_CATEGORIES}
            onValue={(v) => set({ category: v })}
          />
        </Field>
        <Field label="商品名稱 *" className="sm:col-span-2 lg:col-span-1">
          <input
            required
            className={inputClass}
            name="product_name"
            placeholder="例如：豆腐砂 6L × 6 包箱購"
            value={form.product}
            onChange={(e) => set({ product: e.target.value })}
          />
        </Field>
        <Field label="品牌">
          <input className={inputClass} name="brand" value={form.brand} onChange={(e) => set({ brand: e.target.value })} />
        </Field>
        <Field label="入數 / 包數">
          <NumberInput
            min="1"
            className={inputClass}
            name="pack_count"
            value={form.packCount}
            onChange={(e) => set({ packCount: e.target.value })}
          />
        </Field>
        <Field label="通路">
          <input
            className={inputClass}
            name="vendor"
            placeholder="例如：線上通路 / 實體門市"
            value={form.vendor}
            onChange={(e) => set({ vendor: e.target.value })}
          />
        </Field>
        <Field label="單包重量 (g)">
          <NumberInput
            step="1"
            min="0"
            className={inputClass}
            name="unit_weight_grams"
            placeholder="2000"
            value={form.weight}
            onChange={(e) => set({ weight: e.target.value })}
          />
        </Field>
        <Field label="單包容量 (L)">
          <NumberInput
            step="0.1"
            min="0"
            className={inputClass}
            name="unit_volume_liters"
            placeholder="6.0"
            value={form.volume}
            onChange={(e) => set({ volume: e.target.value })}
          />
        </Field>
        <Field label="幣別">
          <ChoiceSelect name="currency" value={form.currency} choices={CURRENCY_CHOICES} onValue={(v) => set({ currency: v })} />
        </Field>
        <Field label="總價（原幣別）*">
          <NumberInput
            required
            step="0.01"
            min="0"
            className={inputClass}
            name="total_price"
            placeholder="899"
            value={form.totalPrice}
            onChange={(e) => set({ totalPrice: e.target.value })}
          />
        </Field>
        <div className="flex items-end sm:col-span-2 lg:col-span-3 lg:justify-end">
          <Button type="submit" disabled={saving} data-testid="compare-submit">
            {editing ? "儲存變更" : "加入比價"}
          </Button>
        </div>
        <FailureNote message={failure} className="sm:col-span-2 lg:col-span-4" inSight />
      </form>
    </Card>
  );
}
