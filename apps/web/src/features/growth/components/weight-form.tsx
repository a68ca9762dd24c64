import { Plus } from "lucide-react";
import { useId, useState, type FormEvent } from "react";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { Field, inputClass } from "@/components/ui/field";
import { errorMessage } from "@/lib/errors";
import { localDateText } from "@/lib/formatters";
import { useNewLocalDay } from "@/lib/use-local-today";
import type { TriggeredWeightAlert } from "@/lib/types/weight";
import { useCreateWeight } from "@/lib/api/create-weight";
import { enteredKilograms, weightFieldLimits } from "../growth-rules";
import { submittedNumbersHold } from "@/lib/number-grid";
import { NumberInput } from "@/components/ui/number-input";

export function WeightForm({
  petId,
  unit,
  showBcs,
  onError,
  onTriggered,
}: {
  petId: string;
  unit: string;
  showBcs: boolean;
  onError(message: string | null): void;
  onTriggered(alerts: TriggeredWeightAlert[]): void;
}) {
  const [weight, setWeight] = useState("");
  const [date, setDate] = useState(() => localDateText());
  useNewLocalDay((ended, today) => setDate((d) => (d === ended ? today : d)));
  const [sourceType, setSourceType] = useState("home");
  const [sourceName, setSourceName] = useState("");
  const [bcs, setBcs] = useState("");
  const [notes, setNotes] = useState("");
  const notesId = useId();
  const createWeight = useCreateWeight(petId);
  const limits = weightFieldLimits(unit);

  const submit = async (e: FormEvent<HTMLFormElement>) => {
    e.preventDefault();
    if (!submittedNumbersHold(e)) return;
    onError(null);
    const kilograms = enteredKilograms(weight, unit);
    if (kilograms === null) {
      onError("請輸入有效的體重數值");
      return;
    }
    try {
      const reply = await createWeight.mutateAsync({
        weight_kg: kilograms,
        recorded_at: date,
        source_type: sourceType,
        source_name: sourceName.trim() || null,
        bcs_score: showBcs && bcs.trim() !== "" ? Number(bcs) : null,
        notes: notes.trim() || null,
      });
      setWeight("");
      setNotes("");
      setBcs("");
      if (reply.triggered_alerts.length > 0) onTriggered(reply.triggered_alerts);
    } catch (err) {
      onError(errorMessage(err, "新增體重失敗"));
    }
  };

  return (
    <Card title="新增體重紀錄" testId="weight-form">
      <form onSubmit={submit} className="space-y-3">
        <div className={`grid grid-cols-2 items-end gap-3 ${showBcs ? "lg:grid-cols-6" : "lg:grid-cols-5"}`}>
          <Field label={`體重 (${unit}) *`}>
            <NumberInput
              required
              inputMode="decimal"
              step={limits.step}
              min={limits.min}
              placeholder={limits.placeholder}
              value={weight}
              onChange={(e) => setWeight(e.target.value)}
              className={`${inputClass} tabular-nums`}
              data-testid="weight-input"
            />
          </Field>
          <Field label="日期 *">
            <input type="date" required value={date} onChange={(e) => setDate(e.target.value)} className={inputClass} />
          </Field>
          <Field label="量測來源">
            <select value={sourceType} onChange={(e) => setSourceType(e.target.value)} className={inputClass}>
              <option value="home">家用體重計</option>
              <option value="clinic">獸醫院量測</option>
              <option value="other">其他</option>
            </select>
          </Field>
          <Field label="秤名 / 院名">
            <input
              value={sourceName}
              placeholder="例如：家用電子秤"
              onChange={(e) => setSourceName(e.target.value)}
              className={inputClass}
            />
          </Field>
          {showBcs && (
            <Field label="BCS (1–9)">
              <NumberInput
                min={1}
                max={9}
                step={1}
                placeholder="5"
                value={bcs}
                onChange={(e) => setBcs(e.target.value)}
                className={inputClass}
              />
            </Field>
          )}
          <Button type="submit" disabled={createWeight.isPending} className="h-[38px]">
            <Plus size={16} />
            記錄
          </Button>
        </div>
        <label htmlFor={notesId} className="sr-only">
          備註（選填）
        </label>
        <input
          id={notesId}
          value={notes}
          placeholder="備註（選填）"
          onChange={(e) => setNotes(e.target.value)}
          className={inputClass}
        />
      </form>
    </Card>
  );
}
