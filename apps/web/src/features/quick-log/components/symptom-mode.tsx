import { Field, inputClass } from "@/components/ui/field";
import type { SymptomPreset } from "@/lib/species-profiles";
import { withQuickPreset, type QuickSymptomState } from "../quick-log-rules";
import { SubmitButton, Toggle } from "./sheet-controls";

const SEVERITY_BUTTONS = [
  { value: 1, label: "輕微 / 正常" },
  { value: 2, label: "需觀察" },
  { value: 3, label: "較嚴重" },
] as const;

export function SymptomMode({
  state,
  onChange,
  speciesLabel,
  presets,
  pending,
}: {
  state: QuickSymptomState;
  onChange(state: QuickSymptomState): void;
  speciesLabel: string;
  presets: readonly SymptomPreset[];
  pending: boolean;
}) {
  return (
    <div className="space-y-3">
      <div>
        <p className="mb-1.5 text-xs font-medium text-slate-600">{speciesLabel}常用快捷標籤（點一下帶入）</p>
        <div className="flex flex-wrap gap-2">
          {presets.map((preset) => {
            const active = state.title === preset.label;
            return (
              <button
                key={preset.label}
                type="button"
                aria-pressed={active}
                onClick={() => onChange(withQuickPreset(state, preset))}
                className={`rounded-full border px-3 py-1 text-xs font-medium transition ${
                  active ? "border-teal-700 bg-teal-700 text-white" : "border-slate-200 bg-white text-slate-700"
                }`}
              >
                {preset.label}
              </button>
            );
          })}
        </div>
      </div>
      <Field label="症狀／觀察內容">
        <input
          className={inputClass}
          value={state.title}
          placeholder="例如：嘔吐、軟便、排酸正常"
          onChange={(e) => onChange({ ...state, title: e.target.value })}
          data-testid="quick-symptom-title"
        />
      </Field>
      <div className="grid grid-cols-3 gap-2">
        {SEVERITY_BUTTONS.map((s) => (
          <Toggle key={s.value} active={state.severity === s.value} onClick={() => onChange({ ...state, severity: s.value })}>
            {s.label}
          </Toggle>
        ))}
      </div>
      <input
        className={inputClass}
        value={state.notes}
        placeholder="補充備註（選填）"
        aria-label="補充備註"
        onChange={(e) => onChange({ ...state, notes: e.target.value })}
      />
      <SubmitButton pending={pending}>記錄生理觀察</SubmitButton>
    </div>
  );
}
