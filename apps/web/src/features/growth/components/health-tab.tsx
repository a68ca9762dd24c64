import { useEditFormFocus, useEditOpenings } from "@/components/ui/edit-form-focus";
import { ArrowDownUp } from "lucide-react";
import { useRef, useState } from "react";
import { download } from "@/lib/download";
import { errorMessage, failureOn, reportOnRow, reportingFailure, type RowFailure } from "@/lib/errors";
import { localDateText } from "@/lib/formatters";
import { useLanguage } from "@/lib/i18n/language-context";
import { uploadFile } from "@/lib/image-upload";
import { useCreateHealthRecord } from "../api/create-health-record";
import { useDeleteHealthRecord } from "../api/delete-health-record";
import { changedFields } from "@/lib/changed-fields";
import { useUpdateHealthRecord } from "../api/update-health-record";
import {
  createHealthRecordBody,
  healthRecordBody,
  initialHealthForm,
  sortRecordsByDate,
  type HealthFormState,
  type HealthTabState,
} from "../medical-rules";
import type { HealthRecordDto } from "../types";
import { HealthRecordCard } from "./health-record-card";
import { HealthRecordForm } from "./health-record-form";
import { ImagePreview } from "./image-preview";
import { PdfViewer } from "./pdf-viewer";
import { ReadGate } from "@/components/ui/read-failure";
import type { ReadState } from "@/lib/react-query";

/** The growth screen's medical timeline: the record form above the pet's records. */
export function HealthTab({
  petId,
  birthDate,
  records,
  read,
  state,
  onStateChange,
  onError,
}: {
  petId: string;
  birthDate: string | null;
  records: HealthRecordDto[];
  /** The records have not answered yet. */
  read: ReadState;
  state: HealthTabState;
  onStateChange(update: (s: HealthTabState) => HealthTabState): void;
  onError(message: string | null): void;
}) {
  const { locale, dict } = useLanguage();
  const create = useCreateHealthRecord();
  const update = useUpdateHealthRecord();
  const remove = useDeleteHealthRecord();
  const [uploading, setUploading] = useState(false);
  const [imageSrc, setImageSrc] = useState<string | null>(null);
  const [pdf, setPdf] = useState<{ src: string; stored: string; title: string } | null>(null);
  const [rowFailure, setRowFailure] = useState<RowFailure | null>(null);
  const form = state.form;
  // The form takes the focus from a row's edit button while editing, and gives it back.
  const formRef = useRef<HTMLDivElement>(null);
  const [openings, countOpening] = useEditOpenings();
  useEditFormFocus(formRef, form.editingId !== null ? openings : null);
  const patchForm = (patch: Partial<HealthFormState>) => onStateChange((s) => ({ ...s, form: { ...s.form, ...patch } }));
  const reset = () => onStateChange((s) => ({ ...s, form: initialHealthForm(localDateText()), editingPetId: null }));

  const save = async () => {
    onError(null);
    try {
      if (form.editingId !== null) {
        // Only what was changed here, so a change made on another page while the form was open stays.
        const body = healthRecordBody(form);
        const input = form.opened ? changedFields(form.opened, body) : body;
        await update.mutateAsync({ recordId: form.editingId, petId: state.editingPetId ?? petId, input });
      } else {
        await create.mutateAsync({ petId, input: createHealthRecordBody(form) });
      }
      reset();
    } catch (err) {
      onError(errorMessage(err, "儲存醫療紀錄失敗"));
    }
  };

  const attach = async (file: File) => {
    setUploading(true);
    onError(null);
    try {
      const reply = await uploadFile(file);
      onStateChange((s) => ({ ...s, form: { ...s.form, attachments: [...s.form.attachments, reply.url] } }));
    } catch (err) {
      onError(errorMessage(err, "附件上傳失敗"));
    } finally {
      setUploading(false);
    }
  };

  const edit = (r: HealthRecordDto) => {
    countOpening();
    onStateChange((s) => {
      const opened: HealthFormState = {
        ...s.form,
        editingId: r.id,
        recordType: r.record_type,
        title: r.title,
        date: r.recorded_at,
        clinic: r.clinic_name ?? "",
        vet: r.vet_name ?? "",
        dosage: r.dosage ?? "",
        showOnChart: r.show_on_weight_chart,
        notes: r.notes ?? "",
        attachments: [...r.attachment_urls],
        amount: "",
        followUp: "",
        medTimes: "",
      };
      return { ...s, editingPetId: r.pet_id, form: { ...opened, opened: healthRecordBody(opened) } };
    });
  };

  const sorted = sortRecordsByDate(records, state.ascending);
  return (
    <div className="space-y-4">
      <div ref={formRef}>
        <HealthRecordForm
          form={form}
          onChange={patchForm}
          onSubmit={() => void save()}
          onCancelEdit={reset}
          onAttach={(file) => void attach(file)}
          saving={create.isPending || update.isPending}
          uploading={uploading}
        />
      </div>
      <div className="flex items-center justify-between gap-3 text-sm text-slate-600">
        <span>{read.answered ? `共 ${records.length} 筆醫療紀錄` : ""}</span>
        <button
          type="button"
          onClick={() => onStateChange((s) => ({ ...s, ascending: !s.ascending }))}
          className="inline-flex items-center gap-1 rounded-lg px-2 py-1 text-sm text-slate-600 hover:bg-slate-100"
        >
          <ArrowDownUp size={14} aria-hidden="true" />
          排序：{state.ascending ? "由舊到近" : "由近到舊"}
        </button>
      </div>
      <ReadGate read={read}>
        {sorted.length === 0 ? (
          <p className="rounded-2xl border border-dashed border-slate-200 bg-white px-4 py-8 text-center text-sm text-slate-500">
            尚無醫療紀錄
          </p>
        ) : (
          <ul className="space-y-3">
            {sorted.map((r) => (
              <HealthRecordCard
                key={r.id}
                record={r}
                birthDate={birthDate}
                locale={locale}
                onEdit={() => edit(r)}
                onDelete={() =>
                  void reportingFailure(reportOnRow(setRowFailure, r.id), "刪除醫療紀錄失敗", () =>
                    remove.mutateAsync({ recordId: r.id, petId: r.pet_id }),
                  )
                }
                failure={failureOn(rowFailure, r.id)}
                onOpenImage={setImageSrc}
                onOpenPdf={(src, stored) => setPdf({ src, stored, title: r.title })}
              />
            ))}
          </ul>
        )}
      </ReadGate>
      {imageSrc && <ImagePreview src={imageSrc} onClose={() => setImageSrc(null)} />}
      {pdf && (
        <PdfViewer
          src={pdf.src}
          title={pdf.title}
          onClose={() => setPdf(null)}
          onDownload={() => download(pdf.stored, `${pdf.title}.pdf`, { failedText: dict.common.downloadFailed })}
        />
      )}
    </div>
  );
}
