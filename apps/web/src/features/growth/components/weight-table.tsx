import { Check, Pen, Trash2, X } from "lucide-react";
import { useState } from "react";
import { IconButton } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { inputClass } from "@/components/ui/field";
import { errorMessage } from "@/lib/errors";
import { ageText } from "@/lib/formatters";
import type { TriggeredWeightAlert, WeightLogRow } from "@/lib/types/weight";
import { useDeleteWeight } from "../api/delete-weight";
import { useUpdateWeight } from "../api/update-weight";
import { SOURCE_LABELS, enteredKilograms, kilogramsToEntry, tableWeightText, weightFieldLimits } from "../growth-rules";

interface Draft {
  weight: string;
  date: string;
  sourceType: string;
  sourceName: string;
  bcs: string;
  notes: string;
}

const draftOf = (row: WeightLogRow, unit: string): Draft => ({
  weight: kilogramsToEntry(row.weight_kg, unit),
  date: row.recorded_at,
  sourceType: row.source_type,
  sourceName: row.source_name ?? "",
  bcs: row.bcs_score === null ? "" : String(row.bcs_score),
  notes: row.notes ?? "",
});

const cellInput = `${inputClass} px-2 py-1.5 text-xs`;

export function WeightTable({
  petId,
  rows,
  unit,
  birthDate,
  showBcs,
  onError,
  onTriggered,
}: {
  petId: string;
  rows: WeightLogRow[];
  unit: string;
  birthDate: string | null;
  showBcs: boolean;
  onError(message: string | null): void;
  onTriggered(alerts: TriggeredWeightAlert[]): void;
}) {
  const [editingId, setEditingId] = useState<string | null>(null);
  const [draft, setDraft] = useState<Draft | null>(null);
  const deleteWeight = useDeleteWeight(petId);
  const updateWeight = useUpdateWeight(petId);
  const columns = showBcs ? 7 : 6;
  const limits = weightFieldLimits(unit);
  const set = (key: keyof Draft, value: string) => setDraft((d) => (d ? { ...d, [key]: value } : d));

  const saveCorrection = async (row: WeightLogRow) => {
    if (!draft) return;
    onError(null);
    const kilograms = enteredKilograms(draft.weight, unit);
    if (kilograms === null) {
      onError("請輸入有效的體重數值");
      return;
    }
    try {
      const reply = await updateWeight.mutateAsync({
        weightId: row.id,
        input: {
          // An unchanged field goes back as stored, so a correction never shifts a weight by a round trip.
          weight_kg: draft.weight === kilogramsToEntry(row.weight_kg, unit) ? row.weight_kg : kilograms,
          recorded_at: draft.date,
          source_type: draft.sourceType,
          source_name: draft.sourceName.trim() || null,
          bcs_score: showBcs && draft.bcs.trim() !== "" ? Number(draft.bcs) : showBcs ? null : row.bcs_score,
          notes: draft.notes.trim() || null,
        },
      });
      setEditingId(null);
      setDraft(null);
      if (reply.triggered_alerts.length > 0) onTriggered(reply.triggered_alerts);
    } catch (err) {
      onError(errorMessage(err, "更新體重失敗"));
    }
  };

  return (
    <Card>
      <div className="-mx-4 overflow-x-auto md:-mx-5">
        <table className="w-full min-w-[600px] text-left text-sm" data-testid="weight-table">
          <thead>
            <tr className="border-b border-slate-100 text-xs text-slate-400">
              <th className="px-4 py-2 font-medium md:px-5">日期</th>
              <th className="px-3 py-2 font-medium">當時年齡</th>
              <th className="px-3 py-2 font-medium">體重</th>
              <th className="px-3 py-2 font-medium">來源</th>
              {showBcs && <th className="px-3 py-2 font-medium">BCS</th>}
              <th className="px-3 py-2 font-medium">備註</th>
              <th className="px-4 py-2 text-right font-medium md:px-5">操作</th>
            </tr>
          </thead>
          <tbody className="divide-y divide-slate-100">
            {rows.length === 0 && (
              <tr>
                <td colSpan={columns} className="px-4 py-8 text-center text-sm text-slate-400">
                  尚無體重紀錄
                </td>
              </tr>
            )}
            {rows.map((row) =>
              editingId === row.id && draft ? (
                <tr key={row.id} className="bg-teal-50/70" data-testid="weight-row-editing">
                  <td className="px-4 py-2 md:px-5">
                    <input type="date" value={draft.date} onChange={(e) => set("date", e.target.value)} className={cellInput} />
                  </td>
                  <td className="px-3 py-2 text-slate-400">{ageText(birthDate, draft.date)}</td>
                  <td className="px-3 py-2">
                    <input
                      type="number"
                      step={limits.step}
                      min={limits.min}
                      value={draft.weight}
                      aria-label={`體重 (${unit})`}
                      onChange={(e) => set("weight", e.target.value)}
                      className={`${cellInput} w-24 tabular-nums`}
                    />
                  </td>
                  <td className="px-3 py-2">
                    <div className="flex gap-1">
                      <select value={draft.sourceType} onChange={(e) => set("sourceType", e.target.value)} className={cellInput}>
                        <option value="home">家用體重計</option>
                        <option value="clinic">獸醫院量測</option>
                        <option value="other">其他</option>
                      </select>
                      <input
                        value={draft.sourceName}
                        placeholder="秤名 / 院名"
                        onChange={(e) => set("sourceName", e.target.value)}
                        className={cellInput}
                      />
                    </div>
                  </td>
                  {showBcs && (
                    <td className="px-3 py-2">
                      <input
                        type="number"
                        min={1}
                        max={9}
                        value={draft.bcs}
                        aria-label="BCS (1–9)"
                        onChange={(e) => set("bcs", e.target.value)}
                        className={`${cellInput} w-14`}
                      />
                    </td>
                  )}
                  <td className="px-3 py-2">
                    <input value={draft.notes} onChange={(e) => set("notes", e.target.value)} className={cellInput} />
                  </td>
                  <td className="whitespace-nowrap px-4 py-2 text-right md:px-5">
                    <button
                      type="button"
                      title="儲存修正"
                      aria-label="儲存修正"
                      disabled={updateWeight.isPending}
                      onClick={() => saveCorrection(row)}
                      className="rounded-lg p-1.5 text-teal-700 transition hover:bg-teal-50"
                    >
                      <Check size={16} />
                    </button>
                    <IconButton label="取消" onClick={() => setEditingId(null)}>
                      <X size={16} />
                    </IconButton>
                  </td>
                </tr>
              ) : (
                <tr key={row.id} className="text-slate-700" data-testid="weight-row">
                  <td className="whitespace-nowrap px-4 py-2.5 tabular-nums md:px-5">{row.recorded_at}</td>
                  <td className="whitespace-nowrap px-3 py-2.5 text-slate-500">{ageText(birthDate, row.recorded_at)}</td>
                  <td className="whitespace-nowrap px-3 py-2.5 font-semibold tabular-nums text-slate-900">
                    {tableWeightText(row.weight_kg, unit)}
                  </td>
                  <td className="px-3 py-2.5 text-slate-600">
                    {SOURCE_LABELS[row.source_type] ?? row.source_type}
                    {row.source_name ? ` (${row.source_name})` : ""}
                  </td>
                  {showBcs && (
                    <td className="whitespace-nowrap px-3 py-2.5 tabular-nums">
                      {row.bcs_score === null ? "—" : `${row.bcs_score} / 9`}
                    </td>
                  )}
                  <td className="max-w-[14rem] truncate px-3 py-2.5 text-slate-500" title={row.notes ?? undefined}>
                    {row.notes || "—"}
                  </td>
                  <td className="whitespace-nowrap px-4 py-2.5 text-right md:px-5">
                    <IconButton
                      label="修正"
                      onClick={() => {
                        setEditingId(row.id);
                        setDraft(draftOf(row, unit));
                      }}
                    >
                      <Pen size={15} />
                    </IconButton>
                    <IconButton label="刪除" tone="danger" onClick={() => deleteWeight.mutate(row.id)}>
                      <Trash2 size={15} />
                    </IconButton>
                  </td>
                </tr>
              ),
            )}
          </tbody>
        </table>
      </div>
    </Card>
  );
}
