import { ImagePlus, Link2, Plus, Thermometer, X } from "lucide-react";
import { forwardRef, useRef, type FormEvent } from "react";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { Field, inputClass } from "@/components/ui/field";
import { mediaUrl } from "@/lib/media-url";
import type { SymptomPreset } from "@/lib/species-profiles";
import type { DailyIntakeRow } from "@/lib/types/daily";
import { LINK_CHOICES, LOG_KINDS, SEVERITIES, linkOptionLabel, withPreset, type SymptomFormState } from "../daily-rules";

export const ATTACHMENT_ACCEPT = "image/*,.heic,.heif,.avif,.jfif";

export const SymptomForm = forwardRef<
  HTMLDivElement,
  {
    form: SymptomFormState;
    onChange(form: SymptomFormState): void;
    presets: readonly SymptomPreset[];
    recentIntakes: readonly DailyIntakeRow[];
    uploading: boolean;
    pending: boolean;
    onPickFile(file: File): void;
    onSubmit(): void;
  }
>(function SymptomForm({ form, onChange, presets, recentIntakes, uploading, pending, onPickFile, onSubmit }, ref) {
  const fileInput = useRef<HTMLInputElement>(null);
  const set = <K extends keyof SymptomFormState>(key: K, value: SymptomFormState[K]) => onChange({ ...form, [key]: value });
  const submit = (e: FormEvent) => {
    e.preventDefault();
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
            <Field label="紀錄類型">
              <select
                className={inputClass}
                value={form.kind}
                onChange={(e) => set("kind", e.target.value)}
                data-testid="symptom-kind"
              >
                {LOG_KINDS.map((k) => (
                  <option key={k.value} value={k.value}>
                    {k.label}
                  </option>
                ))}
              </select>
            </Field>
            <Field label="時間">
              <input type="time" className={inputClass} value={form.time} onChange={(e) => set("time", e.target.value)} />
            </Field>
            <Field label="項目 / 症狀名稱 *" className="col-span-2">
              <input
                className={inputClass}
                required
                value={form.title}
                placeholder="例如：嘔吐未消化飼料"
                onChange={(e) => set("title", e.target.value)}
                data-testid="symptom-title"
              />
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
              <input
                type="number"
                step={0.1}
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
          </Field>
          <input
            className={inputClass}
            value={form.notes}
            placeholder="補充描述（例如：飯後 30 分鐘發生）"
            aria-label="補充描述"
            onChange={(e) => set("notes", e.target.value)}
          />
          {form.attachments.length > 0 && (
            <ul className="flex flex-wrap gap-2">
              {form.attachments.map((url, index) => (
                <li
                  key={`${url}-${index}`}
                  className="relative h-14 w-14 overflow-hidden rounded-lg border border-slate-200 bg-slate-100"
                >
                  <img src={mediaUrl(url) ?? undefined} alt="" className="h-full w-full object-cover" />
                  <button
                    type="button"
                    aria-label="移除附件"
                    title="移除附件"
                    onClick={() =>
                      set(
                        "attachments",
                        form.attachments.filter((_, i) => i !== index),
                      )
                    }
                    className="absolute right-0.5 top-0.5 flex h-4 w-4 items-center justify-center rounded-full bg-slate-900/70 text-white"
                  >
                    <X size={10} aria-hidden="true" />
                  </button>
                </li>
              ))}
            </ul>
          )}
          <div className="flex flex-wrap items-center justify-between gap-2">
            <input
              ref={fileInput}
              type="file"
              accept={ATTACHMENT_ACCEPT}
              className="hidden"
              data-testid="symptom-file"
              onChange={(e) => {
                const file = e.target.files?.[0];
                // Emptied, so that the same file can be picked again.
                e.target.value = "";
                if (file) onPickFile(file);
              }}
            />
            <Button variant="secondary" disabled={uploading} onClick={() => fileInput.current?.click()}>
              <ImagePlus size={16} aria-hidden="true" />
              {uploading ? "壓縮上傳中..." : "附加照片"}
            </Button>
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
