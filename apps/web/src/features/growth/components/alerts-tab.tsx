import { Plus, RotateCcw, Trash2 } from "lucide-react";
import { useId, useState, type FormEvent } from "react";
import { Button, IconButton } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { FailureNote } from "@/components/ui/failure-note";
import { Field, inputClass } from "@/components/ui/field";
import { errorMessage, failureOn, reportOnRow, reportingFailure, type RowFailure } from "@/lib/errors";
import { useCreateWeightAlert } from "../api/create-weight-alert";
import { useDeleteWeightAlert } from "../api/delete-weight-alert";
import { useWeightAlerts } from "../api/get-weight-alerts";
import { useResetWeightAlert } from "../api/reset-weight-alert";
import { ALERT_MODES, ALERT_PRESETS, alertModeLabel, isTrendMode, thresholdFieldLimits, thresholdText } from "../growth-rules";
import { submittedNumbersHold } from "@/lib/number-grid";
import { NumberInput } from "@/components/ui/number-input";
import { ReadGate } from "@/components/ui/read-failure";
import { readState } from "@/lib/react-query";

export interface AlertFormState {
  mode: string;
  threshold: string;
  message: string;
}

export const initialAlertForm = (): AlertFormState => ({
  mode: "trend_drop_pct",
  threshold: ALERT_PRESETS.trend_drop_pct!.threshold,
  message: ALERT_PRESETS.trend_drop_pct!.message,
});

export function AlertsTab({
  petId,
  form,
  onFormChange,
  onError,
}: {
  petId: string;
  form: AlertFormState;
  onFormChange(next: AlertFormState): void;
  onError(message: string | null): void;
}) {
  const rulesQuery = useWeightAlerts(petId);
  const rules = rulesQuery.data ?? [];
  const createAlert = useCreateWeightAlert(petId);
  const resetAlert = useResetWeightAlert(petId);
  const deleteAlert = useDeleteWeightAlert(petId);
  const messageId = useId();
  // Why the last re-enable or delete of a rule did not go through, shown on its row.
  const [rowFailure, setRowFailure] = useState<RowFailure | null>(null);
  const onRule = (ruleId: string, fallback: string, write: (id: string) => Promise<unknown>) =>
    void reportingFailure(reportOnRow(setRowFailure, ruleId), fallback, () => write(ruleId));

  const chooseMode = (mode: string) => {
    const preset = ALERT_PRESETS[mode];
    onFormChange(preset ? { mode, threshold: preset.threshold, message: preset.message } : { ...form, mode });
  };

  const submit = async (e: FormEvent<HTMLFormElement>) => {
    e.preventDefault();
    if (!submittedNumbersHold(e)) return;
    onError(null);
    try {
      await createAlert.mutateAsync({
        alert_mode: form.mode,
        threshold_value: Number(form.threshold),
        window_days: 90,
        message: form.message,
      });
      onFormChange({ ...form, message: "" });
    } catch (err) {
      onError(errorMessage(err, "建立預警規則失敗"));
    }
  };

  return (
    <div className="space-y-4">
      <Card title="新增近 3 個月體重預警規則" testId="alert-form">
        <form onSubmit={submit} className="space-y-3">
          <div className="grid grid-cols-2 items-end gap-3 md:grid-cols-4">
            <Field label="預警類型" className="col-span-2">
              <select
                value={form.mode}
                onChange={(e) => chooseMode(e.target.value)}
                className={inputClass}
                data-testid="alert-mode"
              >
                {ALERT_MODES.map(({ mode, label }) => (
                  <option key={mode} value={mode}>
                    {label}
                  </option>
                ))}
              </select>
            </Field>
            <Field label={`閾值 (${isTrendMode(form.mode) ? "%" : "kg"})`}>
              <NumberInput
                required
                {...thresholdFieldLimits(form.mode)}
                value={form.threshold}
                onChange={(e) => onFormChange({ ...form, threshold: e.target.value })}
                className={`${inputClass} tabular-nums`}
                data-testid="alert-threshold"
              />
            </Field>
            <Button type="submit" disabled={createAlert.isPending} className="h-[38px]">
              <Plus size={16} />
              建立規則
            </Button>
          </div>
          <label htmlFor={messageId} className="sr-only">
            觸發時顯示的提醒訊息
          </label>
          <input
            id={messageId}
            required
            value={form.message}
            placeholder="觸發時顯示的提醒訊息"
            onChange={(e) => onFormChange({ ...form, message: e.target.value })}
            className={inputClass}
            data-testid="alert-message"
          />
        </form>
      </Card>

      <Card testId="alert-rules">
        <ReadGate read={readState(rulesQuery)}>
          {rules.length === 0 ? (
            <p className="py-6 text-center text-sm text-slate-400">尚未設定體重預警規則</p>
          ) : (
            <ul className="-my-2 divide-y divide-slate-100">
              {rules.map((rule) => (
                <li key={rule.id} className="flex flex-wrap items-start gap-3 py-3" data-testid="alert-rule">
                  <div className="min-w-0 flex-1">
                    <div className="flex flex-wrap items-center gap-2">
                      <span className="rounded-full bg-slate-100 px-2.5 py-0.5 text-xs font-medium text-slate-600">
                        {alertModeLabel(rule.alert_mode)}
                      </span>
                      <span className="text-sm font-semibold tabular-nums text-slate-800">
                        {thresholdText(rule.alert_mode, rule.threshold_value, rule.window_days)}
                      </span>
                      {rule.triggered === 1 && (
                        <span className="rounded-full bg-amber-100 px-2.5 py-0.5 text-xs font-semibold text-amber-800">
                          已觸發
                        </span>
                      )}
                    </div>
                    <p className="mt-1 text-sm text-slate-500">{rule.message}</p>
                  </div>
                  <div className="flex shrink-0 items-center gap-1">
                    {(rule.triggered === 1 || rule.last_triggered_at !== null) && (
                      <Button
                        variant="secondary"
                        size="sm"
                        title="重新啟用 / 清除冷卻"
                        onClick={() => onRule(rule.id, "重新啟用失敗", resetAlert.mutateAsync)}
                      >
                        <RotateCcw size={13} />
                        重新啟用
                      </Button>
                    )}
                    <IconButton
                      label="刪除"
                      tone="danger"
                      onClick={() => onRule(rule.id, "刪除預警規則失敗", deleteAlert.mutateAsync)}
                    >
                      <Trash2 size={15} />
                    </IconButton>
                  </div>
                  <FailureNote message={failureOn(rowFailure, rule.id)} className="basis-full" />
                </li>
              ))}
            </ul>
          )}
        </ReadGate>
      </Card>
    </div>
  );
}
