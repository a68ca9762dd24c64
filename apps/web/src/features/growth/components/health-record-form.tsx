import { BellRing, CalendarPlus, ImagePlus, Plus, ReceiptText } from "lucide-react";
import { useId, useRef, type FormEvent } from "react";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { Field, inputClass } from "@/components/ui/field";
import { ChoiceSelect } from "@/components/ui/choice-select";
import { RECORD_TYPES, type HealthFormState } from "../medical-rules";
import { AttachmentThumb } from "./attachment-thumb";
import { submittedNumbersHold } from "@/lib/number-grid";
import { NumberInput } from "@/components/ui/number-input";

/** The create and edit form of medical records; the three booking fields exist only while creating. */
export function HealthRecordForm({
  form,
  onChange,
  onSubmit,
  onCancelEdit,
  onAttach,
  saving,
  uploading,
}: {
  form: HealthFormState;
  onChange(patch: Partial<HealthFormState>): void;
  onSubmit(): void;
  onCancelEdit(): void;
  onAttach(file: File): void;
  saving: boolean;
  uploading: boolean;
}) {
  const fileInput = useRef<HTMLInputElement>(null);
  const notesId = useId();
  const editing = form.editingId !== null;
  const submit = (e: FormEvent<HTMLFormElement>) => {
    e.preventDefault();
    if (!submittedNumbersHold(e)) return;
    onSubmit();
  };
  const text = (key: "title" | "clinic" | "vet" | "dosage" | "notes" | "amount" | "followUp" | "medTimes" | "date") => ({
    value: form[key],
    onChange: (e: { target: { value: string } }) => onChange({ [key]: e.target.value }),
  });

  return (
    <Card
      title={editing ? "編輯醫療 / 重要事件" : "新增醫療 / 重要事件"}
      action={
        editing ? (
          <Button variant="secondary" size="sm" onClick={onCancelEdit}>
            取消編輯
          </Button>
        ) : undefined
      }
      testId="health-form"
    >
      <form onSubmit={submit} className="space-y-3">
        <div className="grid grid-cols-1 gap-3 sm:grid-cols-2 lg:grid-cols-4">
          <Field label="類型 *">
            <ChoiceSelect
              value={form.recordType}
              choices={RECORD_TYPES}
              onValue={(v) => onChange({ recordType: v })}
              name="record_type"
            />
          </Field>
          <Field label="標題 *" className="sm:col-span-2">
            <input
              className={inputClass}
              required
              placeholder="例如：三合一無佐劑疫苗、每月體內外驅蟲"
              name="title"
              {...text("title")}
            />
          </Field>
          <Field label="日期 *">
            <input className={inputClass} type="date" required name="recorded_at" {...text("date")} />
          </Field>
        </div>
        <div className="grid grid-cols-1 gap-3 sm:grid-cols-2 lg:grid-cols-4">
          <Field label="獸醫院名稱">
            <input className={inputClass} placeholder="例如：禾園動物醫院" name="clinic_name" {...text("clinic")} />
          </Field>
          <Field label="看診醫師">
            <input className={inputClass} placeholder="例如：林醫師" name="vet_name" {...text("vet")} />
          </Field>
          <Field label="劑量 / 規格">
            <input className={inputClass} placeholder="例如：0.5 ml / 1 管" name="dosage" {...text("dosage")} />
          </Field>
          <label className="flex items-center gap-2 self-end pb-2 text-sm text-slate-700">
            <input
              type="checkbox"
              checked={form.showOnChart}
              onChange={(e) => onChange({ showOnChart: e.target.checked })}
              name="show_on_weight_chart"
            />
            標記於體重曲線
          </label>
        </div>
        {!editing && (
          <div className="grid grid-cols-1 gap-3 rounded-xl bg-slate-50 p-3 md:grid-cols-3">
            <Field
              label={
                <span className="inline-flex items-center gap-1">
                  <ReceiptText size={13} aria-hidden="true" />
                  同步記入帳本金額（TWD，選填）
                </span>
              }
            >
              <NumberInput
                className={inputClass}
                min={0}
                step={1}
                placeholder="填金額自動建立醫療支出"
                name="expense_amount"
                {...text("amount")}
              />
            </Field>
            <Field
              label={
                <span className="inline-flex items-center gap-1">
                  <CalendarPlus size={13} aria-hidden="true" />
                  建立回診提醒日期（選填）
                </span>
              }
            >
              <input className={inputClass} type="date" name="follow_up_date" {...text("followUp")} />
            </Field>
            <Field
              label={
                <span className="inline-flex items-center gap-1">
                  <BellRing size={13} aria-hidden="true" />
                  轉成每日餵藥排程（選填時段）
                </span>
              }
            >
              <input className={inputClass} placeholder="如 08:00, 20:00" name="med_remind_times" {...text("medTimes")} />
            </Field>
          </div>
        )}
        <div className="flex flex-wrap items-center gap-2">
          <label htmlFor={notesId} className="sr-only">
            醫囑、血檢重點或反應備註（選填）
          </label>
          <input
            id={notesId}
            className={`${inputClass} min-w-[12rem] flex-1`}
            placeholder="醫囑、血檢重點或反應備註（選填）"
            name="notes"
            {...text("notes")}
          />
          <input
            ref={fileInput}
            type="file"
            hidden
            accept="image/*,.heic,.heif,.avif,.jfif,application/pdf"
            data-testid="health-attach-input"
            onChange={(e) => {
              const file = e.target.files?.[0];
              e.target.value = "";
              if (file) onAttach(file);
            }}
          />
          <Button variant="secondary" disabled={uploading} onClick={() => fileInput.current?.click()}>
            <ImagePlus size={15} aria-hidden="true" />
            {uploading ? "上傳中..." : "附加照片 / PDF 報告"}
          </Button>
          <Button type="submit" disabled={saving}>
            <Plus size={15} aria-hidden="true" />
            {editing ? "儲存變更" : "新增"}
          </Button>
        </div>
        {form.attachments.length > 0 && (
          <div className="flex flex-wrap gap-2">
            {form.attachments.map((url, i) => (
              <div key={`${url}-${i}`} className="relative">
                <AttachmentThumb url={url} pdfLabel="PDF 報告" />
                <button
                  type="button"
                  aria-label="移除附件"
                  onClick={() => onChange({ attachments: form.attachments.filter((_, j) => j !== i) })}
                  className="absolute -right-1.5 -top-1.5 flex h-5 w-5 items-center justify-center rounded-full bg-slate-700 text-xs text-white"
                >
                  ×
                </button>
              </div>
            ))}
          </div>
        )}
      </form>
    </Card>
  );
}
