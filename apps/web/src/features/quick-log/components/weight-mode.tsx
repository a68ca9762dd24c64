import { Field, inputClass } from "@/components/ui/field";
import { SubmitButton, Toggle } from "./sheet-controls";
import { NEGATIVE_FLOOR } from "@/lib/number-grid";
import { NumberInput } from "@/components/ui/number-input";

export interface QuickWeightState {
  value: string;
  source: "home" | "clinic";
}

export const initialQuickWeight: QuickWeightState = { value: "", source: "home" };

export function WeightMode({
  state,
  onChange,
  unit,
  pending,
}: {
  state: QuickWeightState;
  onChange(state: QuickWeightState): void;
  unit: string;
  pending: boolean;
}) {
  return (
    <div className="space-y-3">
      <Field label={`今日體重（${unit}）`}>
        <NumberInput
          step={0.01}
          min={NEGATIVE_FLOOR}
          inputMode="decimal"
          className={inputClass}
          placeholder={unit === "g" ? "例如：85" : "例如：4.65"}
          value={state.value}
          onChange={(e) => onChange({ ...state, value: e.target.value })}
          data-testid="quick-weight"
        />
      </Field>
      <div className="grid grid-cols-2 gap-2">
        <Toggle active={state.source === "home"} onClick={() => onChange({ ...state, source: "home" })}>
          居家量測
        </Toggle>
        <Toggle active={state.source === "clinic"} onClick={() => onChange({ ...state, source: "clinic" })}>
          醫院量測
        </Toggle>
      </div>
      <SubmitButton pending={pending}>儲存體重</SubmitButton>
    </div>
  );
}
