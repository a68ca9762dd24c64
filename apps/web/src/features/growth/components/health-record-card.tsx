import { Pen, ReceiptText, Trash2 } from "lucide-react";
import { IconButton } from "@/components/ui/button";
import { ageText } from "@/lib/formatters";
import type { Locale } from "@/lib/i18n";
import { recordTypeLabel } from "../medical-rules";
import type { HealthRecordDto } from "../types";
import { AttachmentThumb } from "./attachment-thumb";
import { FailureNote } from "@/components/ui/failure-note";

export function HealthRecordCard({
  record,
  birthDate,
  locale,
  onEdit,
  onDelete,
  onOpenImage,
  onOpenPdf,
  failure,
}: {
  record: HealthRecordDto;
  birthDate: string | null;
  locale: Locale;
  onEdit(): void;
  onDelete(): void;
  onOpenImage(src: string): void;
  onOpenPdf(src: string, stored: string): void;
  /** Why the last delete of this record did not go through. */
  failure: string | null;
}) {
  const details = [record.clinic_name, record.vet_name ? `醫師：${record.vet_name}` : null, record.dosage].filter(Boolean);
  return (
    <li
      className="flex flex-wrap gap-3 rounded-2xl border border-slate-200 bg-white p-4 shadow-sm"
      data-testid="health-record"
      data-record-id={record.id}
    >
      <div className="min-w-0 flex-1 space-y-1.5">
        <div className="flex flex-wrap items-center gap-2">
          <span className="rounded-full bg-teal-50 px-2 py-0.5 text-xs font-medium text-teal-800">
            {recordTypeLabel(record.record_type)}
          </span>
          <h3 className="min-w-0 break-words text-sm font-semibold text-slate-900">{record.title}</h3>
        </div>
        <p className="text-xs text-slate-500">
          {record.recorded_at}（當時 {ageText(birthDate, record.recorded_at, locale)}）
        </p>
        {details.length > 0 && <p className="break-words text-xs text-slate-600">{details.join("・")}</p>}
        {record.linked_expense_id && (
          <span className="inline-flex items-center gap-1 rounded-full bg-amber-50 px-2 py-0.5 text-xs text-amber-800">
            <ReceiptText size={12} aria-hidden="true" />
            已連動帳本支出
          </span>
        )}
        {record.notes && <p className="whitespace-pre-wrap break-words text-sm text-slate-700">{record.notes}</p>}
        {record.attachment_urls.length > 0 && (
          <div className="flex flex-wrap gap-2 pt-1">
            {record.attachment_urls.map((url, i) => (
              <AttachmentThumb
                key={`${url}-${i}`}
                url={url}
                pdfLabel="預覽 PDF 報告"
                onOpenImage={onOpenImage}
                onOpenPdf={(src) => onOpenPdf(src, url)}
              />
            ))}
          </div>
        )}
      </div>
      <div className="flex shrink-0 flex-col gap-1">
        <IconButton label="編輯此筆醫療紀錄" onClick={onEdit}>
          <Pen size={15} aria-hidden="true" />
        </IconButton>
        <IconButton label="刪除" tone="danger" onClick={onDelete}>
          <Trash2 size={15} aria-hidden="true" />
        </IconButton>
      </div>
      <FailureNote message={failure} className="basis-full" />
    </li>
  );
}
