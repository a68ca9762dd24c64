import { Plus } from "lucide-react";
import type { FormEvent } from "react";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { Field, inputClass } from "@/components/ui/field";
import { ChoiceSelect } from "@/components/ui/choice-select";
import { INVENTORY_CATEGORIES, type InventoryFormState } from "../care-rules";
import { submittedNumbersHold } from "@/lib/number-grid";
import { NumberInput } from "@/components/ui/number-input";

export function InventoryForm({
  title,
  form,
  onChange,
  pending,
  onSubmit,
}: {
  title: string;
  form: InventoryFormState;
  onChange(form: InventoryFormState): void;
  pending: boolean;
  onSubmit(): void;
}) {
  const set = <K extends keyof InventoryFormState>(key: K, value: InventoryFormState[K]) => onChange({ ...form, [key]: value });
  const submit = (e: FormEvent<HTMLFormElement>) => {
    e.preventDefault();
    if (!submittedNumbersHold(e)) return;
    onSubmit();
  };

  return (
    <Card title={title} testId="inventory-form">
      <form onSubmit={submit} className="grid grid-cols-1 gap-3 sm:grid-cols-2 lg:grid-cols-3">
        <Field label="品項名稱 *" className="sm:col-span-2 lg:col-span-1">
          <input
            className={inputClass}
            required
            value={form.name}
            placeholder="例如：體內外驅蟲滴劑、飲水機濾芯"
            onChange={(e) => set("name", e.target.value)}
            data-testid="inventory-name"
          />
        </Field>
        <Field label="分類">
          <ChoiceSelect value={form.category} choices={INVENTORY_CATEGORIES} onValue={(v) => set("category", v)} />
        </Field>
        <Field label="現有數量 *">
          <NumberInput
            className={inputClass}
            step={0.5}
            min={0}
            required
            value={form.quantity}
            onChange={(e) => set("quantity", e.target.value)}
            data-testid="inventory-quantity"
          />
        </Field>
        <Field label="單位 *">
          <input
            className={inputClass}
            required
            value={form.unit}
            placeholder="管 / 顆 / 包"
            onChange={(e) => set("unit", e.target.value)}
            data-testid="inventory-unit"
          />
        </Field>
        <Field label="低庫存警示線">
          <NumberInput
            className={inputClass}
            step={0.5}
            min={0}
            value={form.lowStockThreshold}
            onChange={(e) => set("lowStockThreshold", e.target.value)}
            data-testid="inventory-threshold"
          />
        </Field>
        <Field label="有效期限（選填）：">
          <input
            className={inputClass}
            type="date"
            value={form.expiryDate}
            onChange={(e) => set("expiryDate", e.target.value)}
            data-testid="inventory-expiry"
          />
        </Field>
        <div className="flex justify-end sm:col-span-2 lg:col-span-3">
          <Button type="submit" disabled={pending} data-testid="inventory-submit">
            <Plus size={16} aria-hidden="true" />
            新增庫存
          </Button>
        </div>
      </form>
    </Card>
  );
}
