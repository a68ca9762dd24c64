import { Plus } from "lucide-react";
import type { FormEvent } from "react";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { Field, inputClass } from "@/components/ui/field";
import type { MetricPreset } from "@/lib/species-profiles";
import { LAB_NUMBER_STEP, type LabFormState } from "../medical-rules";
import { NEGATIVE_FLOOR, submittedNumbersHold } from "@/lib/number-grid";
import { NumberInput } from "@/components/ui/number-input";

export function LabForm({
  form,
  presets,
  saving,
  onChange,
  onSubmit,
  onCancelEdit,
}: {
  form: LabFormState;
  presets: readonly MetricPreset[];
  saving: boolean;
  onChange(patch: Partial<LabFormState>): void;
  onSubmit(): void;
  onCancelEdit(): void;
}) {
  const editing = form.editingId !== null;
  const submit = (e: FormEvent<HTMLFormElement>) => {
    e.preventDefault();
    if (!submittedNumbersHold(e)) return;
    onSubmit();
  };
  const bind = (key: keyof Omit<LabFormState, "editingId">) => ({
    value: form[key],
    onChange: (e: { target: { value: string } }) => onChange({ [key]: e.target.value }),
  });
  return (
    <Card testId="lab-form">
      <div className="mb-3 flex flex-wrap items-center gap-2">
        <h2 className="text-base font-semibold text-slate-900">{editing ? "編輯血檢數值" : "新增血檢數值"}</h2>
        {editing && (
          <button type="button" onClick={onCancelEdit} className="text-sm font-medium text-teal-700 hover:underline">
            取消編輯
          </button>
        )}
        <div className="flex flex-wrap gap-1.5">
          {presets.map((p) => (
            <button
              key={p.code}
              type="button"
              data-preset={p.code}
              onClick={() =>
                onChange({
                  code: p.code,
                  name: p.name,
                  unit: p.unit,
                  low: p.low === undefined ? "" : String(p.low),
                  high: p.high === undefined ? "" : String(p.high),
                })
              }
              className="rounded-full border border-slate-200 bg-slate-50 px-2.5 py-1 text-xs text-slate-700 hover:bg-slate-100"
            >
              {p.code} ({p.name})
            </button>
          ))}
        </div>
      </div>
      <form onSubmit={submit} className="grid grid-cols-2 gap-3 sm:grid-cols-6">
        <Field label="項目代碼 *">
          <input className={`${inputClass} uppercase`} required placeholder="BUN" name="metric_code" {...bind("code")} />
        </Field>
        <Field label="項目名稱 *" className="col-span-2">
          <input className={inputClass} required placeholder="尿素氮 (腎功能)" name="metric_name" {...bind("name")} />
        </Field>
        <Field label="檢驗數值 *">
          <NumberInput
            className={inputClass}
            step={LAB_NUMBER_STEP}
            min={NEGATIVE_FLOOR}
            required
            placeholder="24.5"
            name="value"
            {...bind("value")}
          />
        </Field>
        <Field label="單位 *">
          <input className={inputClass} required placeholder="mg/dL" name="unit" {...bind("unit")} />
        </Field>
        <Field label="檢驗日期 *">
          <input className={inputClass} type="date" required name="recorded_at" {...bind("date")} />
        </Field>
        <Field label="參考下限">
          <NumberInput
            className={inputClass}
            step={LAB_NUMBER_STEP}
            min={NEGATIVE_FLOOR}
            placeholder="16"
            name="ref_low"
            {...bind("low")}
          />
        </Field>
        <Field label="參考上限">
          <NumberInput
            className={inputClass}
            step={LAB_NUMBER_STEP}
            min={NEGATIVE_FLOOR}
            placeholder="36"
            name="ref_high"
            {...bind("high")}
          />
        </Field>
        <Field label="檢驗院所">
          <input className={inputClass} placeholder="例如：禾園動物醫院" name="clinic_name" {...bind("clinic")} />
        </Field>
        <Field label="備註" className="col-span-2">
          <input className={inputClass} placeholder="例如：空腹 8 小時抽血" name="notes" {...bind("notes")} />
        </Field>
        <div className="col-span-2 flex items-end sm:col-span-1">
          <Button type="submit" disabled={saving} className="w-full">
            <Plus size={15} aria-hidden="true" />
            {editing ? "儲存變更" : "新增數值"}
          </Button>
        </div>
      </form>
    </Card>
  );
}
