import { ImagePlus, Link2, Plus, Thermometer } from "lucide-react";
import { forwardRef, type FormEvent } from "react";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { Field, inputClass } from "@/components/ui/field";
import { PhotoPicker } from "@/components/photo-picker";
import { PhotoThumbs } from "@/components/photo-thumbs";
import { ChoiceSelect } from "@/components/ui/choice-select";
import type { SymptomPreset } from "@/lib/species-profiles";
import type { DailyIntakeRow } from "@/lib/types/daily";
import { LINK_CHOICES, LOG_KINDS, SEVERITIES, linkOptionLabel, withPreset, type SymptomFormState } from "../daily-rules";
import { NEGATIVE_FLOOR, submittedNumbersHold } from "@/lib/number-grid";
import { LoadingField } from "@/components/ui/loading-placeholder";
import { FailureNote } from "@/components/ui/failure-note";
import { NumberInput } from "@/components/ui/number-input";
import { ReadGate } from "@/components/ui/read-failure";
import type { ReadState } from "@/lib/react-query";

export const SymptomForm = forwardRef<
  HTMLDivElement,
  {
    form: SymptomFormState;
    onChange(form: SymptomFormState): void;
    presets: readonly SymptomPreset[];
    recentIntakes: readonly DailyIntakeRow[];
    /** The recent intakes have not answered yet. */
    intakesRead: ReadState;
    uploading: boolean;
    /** Why the last photo or the last save did not go through. */
    error: string | null;
    pending: boolean;
    onPickFile(file: File): void;
    onSubmit(): void;
  }
>(function SymptomForm(
  { form, onChange, presets, recentIntakes, intakesRead, uploading, error, pending, onPickFile, onSubmit },
  ref,
) {
  const set = <K extends keyof SymptomFormState>(key: K, value: SymptomFormState[K]) => onChange({ ...form, [key]: value });
  const submit = (e: FormEvent<HTMLFormElement>) => {
    e.preventDefault();
    if (!submittedNumbersHold(e)) return;
    onSubmit();
  };

  return (
    <div ref={ref}>
      <Card
        title="記錄生理指標與異常症狀"
        icon={<Thermometer size={16} className="text-rose-600" aria-hidden="true" />}
        testId="symptom-form"
      >
        <form onSubmit={submit} className="space-y-3">
          <div className="flex flex-wrap gap-2" data-testid="symptom-presets">
            {presets.map((preset) => (
              <button
                key={preset.label}
                type="button"
                onClick={() => onChange(withPreset(form, preset))}
                className="rounded-full border border-slate-200 bg-white px-3 py-1 text-xs font-medium text-slate-700 transition hover:bg-slate-50"
              >
                + {preset.label}
              </button>
            ))}
          </div>
          <div className="grid grid-cols-2 gap-3">
            <Field label="紀錄類型" className="col-span-2 sm:col-span-1">
              <ChoiceSelect value={form.kind} choices={LOG_KINDS} onValue={(v) => set("kind", v)} data-testid="symptom-kind" />
            </Field>
            <Field label="項目 / 症狀名稱 *" className="col-span-2 sm:col-span-1">
              <input
                className={inputClass}
                required
                value={form.title}
                placeholder="例如：嘔吐未消化飼料"
                onChange={(e) => set("title", e.target.value)}
                data-testid="symptom-title"
              />
            </Field>
            <Field label="時間" className="col-span-2 sm:col-span-1">
              <input type="time" className={inputClass} value={form.time} onChange={(e) => set("time", e.target.value)} />
            </Field>
            <Field label="嚴重程度" className="col-span-2 sm:col-span-1">
              <select
                className={inputClass}
                value={form.severity}
                onChange={(e) => set("severity", Number(e.target.value))}
                data-testid="symptom-severity"
              >
                {SEVERITIES.map((s) => (
                  <option key={s.value} value={s.value}>
                    {s.label}
                  </option>
                ))}
              </select>
            </Field>
            <Field label="數值（選填）">
              <NumberInput
                step={0.1}
                min={NEGATIVE_FLOOR}
                className={inputClass}
                placeholder="例如 38.6"
                value={form.value}
                onChange={(e) => set("value", e.target.value)}
              />
            </Field>
            <Field label="單位">
              <input
                className={inputClass}
                placeholder="°C / 次"
                value={form.unit}
                onChange={(e) => set("unit", e.target.value)}
                data-testid="symptom-unit"
              />
            </Field>
          </div>
          <Field
            label={
              <span className="inline-flex items-center gap-1">
                <Link2 size={13} aria-hidden="true" />
                關聯近期飲食（方便回溯過敏或腸胃不適來源）
              </span>
            }
          >
            <ReadGate read={intakesRead} placeholder={<LoadingField />}>
              <select
                className={inputClass}
                value={form.linkedIntakeId}
                onChange={(e) => set("linkedIntakeId", e.target.value)}
                data-testid="symptom-link"
              >
                <option value="">不關聯飲食</option>
                {recentIntakes.slice(0, LINK_CHOICES).map((intake) => (
                  <option key={intake.id} value={intake.id}>
                    {linkOptionLabel(intake)}
                  </option>
                ))}
              </select>
            </ReadGate>
          </Field>
          <input
            className={inputClass}
            value={form.notes}
            placeholder="補充描述（例如：飯後 30 分鐘發生）"
            aria-label="補充描述"
            onChange={(e) => set("notes", e.target.value)}
          />
          <PhotoThumbs
            urls={form.attachments}
            size="sm"
            alt=""
            removeLabel="移除附件"
            onChange={(attachments) => set("attachments", attachments)}
          />
          <FailureNote message={error} />
          <div className="flex flex-wrap items-center justify-between gap-2">
            <PhotoPicker onFiles={(files) => onPickFile(files[0]!)} testId="symptom-file">
              {(open) => (
                <Button variant="secondary" disabled={uploading} onClick={open}>
                  <ImagePlus size={16} aria-hidden="true" />
                  {uploading ? "壓縮上傳中..." : "附加照片"}
                </Button>
              )}
            </PhotoPicker>
            <Button type="submit" disabled={pending} data-testid="symptom-submit">
              <Plus size={16} aria-hidden="true" />
              記錄症狀
            </Button>
          </div>
        </form>
      </Card>
    </div>
  );
});
