import { useEditFormFocus, useEditOpenings } from "@/components/ui/edit-form-focus";
import { Download } from "lucide-react";
import { useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { download } from "@/lib/download";
import { errorMessage, reportOnRow, reportingFailure, type RowFailure } from "@/lib/errors";
import { useLanguage } from "@/lib/i18n/language-context";
import type { MetricPreset } from "@/lib/species-profiles";
import { useCreateLabResult } from "../api/create-lab-result";
import { useDeleteLabResult } from "../api/delete-lab-result";
import { useUpdateLabResult } from "../api/update-lab-result";
import { labEdit, labFormFromRow, labResultBody, metricCodes, openedLab, shownCode, type LabsTabState } from "../medical-rules";
import type { LabResultRow } from "../types";
import { LabForm } from "./lab-form";
import { LabTable } from "./lab-table";
import { LabTrendChart } from "./lab-trend-chart";
import { ReadGate } from "@/components/ui/read-failure";
import type { ReadState } from "@/lib/react-query";

/** Lab values with range flags, one metric's trend and the labs CSV. */
export function LabsTab({
  petId,
  petName,
  presets,
  results,
  read,
  state,
  onStateChange,
  onError,
}: {
  petId: string;
  petName: string;
  presets: readonly MetricPreset[];
  results: LabResultRow[];
  /** The results have not answered yet. */
  read: ReadState;
  state: LabsTabState;
  onStateChange(update: (s: LabsTabState) => LabsTabState): void;
  onError(message: string | null): void;
}) {
  const { dict } = useLanguage();
  const [rowFailure, setRowFailure] = useState<RowFailure | null>(null);
  const create = useCreateLabResult();
  const update = useUpdateLabResult();
  const remove = useDeleteLabResult();
  const codes = metricCodes(results);
  const code = shownCode(state.chosenCode, codes);
  const shown = results.filter((r) => r.metric_code === code);
  const form = state.form;
  // The form takes the focus from a row's edit button while editing, and gives it back.
  const formRef = useRef<HTMLDivElement>(null);
  const [openings, countOpening] = useEditOpenings();
  useEditFormFocus(formRef, form.editingId !== null ? openings : null);
  const endEdit = (s: LabsTabState): LabsTabState => ({
    ...s,
    editingPetId: null,
    opened: null,
    form: { ...s.form, editingId: null, value: "", notes: "" },
  });

  const save = async () => {
    onError(null);
    const body = labResultBody(form);
    if (!body) {
      onError("請輸入有效的檢驗數值");
      return;
    }
    try {
      if (form.editingId !== null) {
        // Only what was changed here: a change made on another page while the form was open stays.
        const opened = state.opened?.id === form.editingId ? state.opened : null;
        const input = opened ? labEdit(opened, body) : body;
        await update.mutateAsync({ labId: form.editingId, petId: state.editingPetId ?? petId, input });
      } else {
        await create.mutateAsync({ petId, input: body });
      }
      onStateChange((s) => ({ ...endEdit(s), chosenCode: body.metric_code.toUpperCase() }));
    } catch (err) {
      onError(errorMessage(err, "儲存血檢數值失敗"));
    }
  };

  return (
    <div className="space-y-4">
      <Card
        title="血檢數值長期趨勢"
        action={
          <Button
            variant="secondary"
            size="sm"
            onClick={() =>
              void reportingFailure(onError, "匯出 CSV 失敗", () =>
                download(`/api/v1/pets/${encodeURIComponent(petId)}/export/labs.csv`, `${petName}-labs.csv`, {
                  failedText: dict.common.downloadFailed,
                }),
              )
            }
          >
            <Download size={13} aria-hidden="true" />
            匯出 CSV
          </Button>
        }
        testId="lab-trend"
      >
        <div className="mb-3 flex flex-wrap gap-1.5">
          {codes.map((c) => (
            <button
              key={c}
              type="button"
              data-metric={c}
              aria-pressed={c === code}
              onClick={() => onStateChange((s) => ({ ...s, chosenCode: c }))}
              className={`rounded-full px-3 py-1 text-xs font-semibold transition ${
                c === code ? "bg-teal-700 text-white" : "border border-slate-200 bg-white text-slate-600 hover:bg-slate-50"
              }`}
            >
              {c}
            </button>
          ))}
        </div>
        <ReadGate read={read}>
          {shown[0] ? (
            <LabTrendChart code={code} name={shown[0].metric_name} unit={shown[0].unit} results={shown} />
          ) : (
            <p className="py-10 text-center text-sm text-slate-500">新增血檢數值後，即會自動繪製該指標的長期趨勢與參考區間線。</p>
          )}
        </ReadGate>
      </Card>
      <div ref={formRef}>
        <LabForm
          form={form}
          presets={presets}
          saving={create.isPending || update.isPending}
          onChange={(patch) => onStateChange((s) => ({ ...s, form: { ...s.form, ...patch } }))}
          onSubmit={() => void save()}
          onCancelEdit={() => onStateChange(endEdit)}
        />
      </div>
      <LabTable
        rows={results}
        read={read}
        onEdit={(row) => {
          countOpening();
          onStateChange((s) => ({
            ...s,
            editingPetId: row.pet_id,
            opened: openedLab(row, s.form),
            form: labFormFromRow(row, s.form),
          }));
        }}
        onDelete={(row) =>
          void reportingFailure(reportOnRow(setRowFailure, row.id), "刪除血檢數值失敗", () =>
            remove.mutateAsync({ labId: row.id, petId: row.pet_id }),
          )
        }
        failure={rowFailure}
      />
    </div>
  );
}
