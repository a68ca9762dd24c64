import { Trash2 } from "lucide-react";
import { Fragment, useState } from "react";
import { IconButton } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { FailureRow } from "@/components/ui/failure-note";
import { failureOn, reportOnRow, reportingFailure, type RowFailure } from "@/lib/errors";
import { ageText, weightText } from "@/lib/formatters";
import type { WeightLogRow } from "@/lib/types/weight";
import { useDeleteWeight } from "../api/delete-weight";
import { SOURCE_LABELS } from "../growth-rules";
import { TableEmpty } from "@/components/ui/table-empty";
import type { ReadState } from "@/lib/react-query";

/**
 * The pet's weights, newest day first. A weight is deleted at once; there is no correction here. A refused
 * delete says why under its row.
 */
export function WeightTable({
  petId,
  rows,
  read,
  unit,
  birthDate,
  showBcs,
}: {
  petId: string;
  rows: WeightLogRow[];
  read: ReadState;
  unit: string;
  birthDate: string | null;
  showBcs: boolean;
}) {
  const deleteWeight = useDeleteWeight(petId);
  const [rowFailure, setRowFailure] = useState<RowFailure | null>(null);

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
            {rows.map((row) => (
              <Fragment key={row.id}>
                <tr className="text-slate-700" data-testid="weight-row">
                  <td className="whitespace-nowrap px-4 py-2.5 tabular-nums md:px-5">{row.recorded_at}</td>
                  <td className="whitespace-nowrap px-3 py-2.5 text-slate-500">{ageText(birthDate, row.recorded_at)}</td>
                  <td className="whitespace-nowrap px-3 py-2.5 font-semibold tabular-nums text-slate-900">
                    {weightText(row.weight_kg, unit)}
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
                      label="刪除"
                      tone="danger"
                      onClick={() =>
                        void reportingFailure(reportOnRow(setRowFailure, row.id), "刪除體重失敗", () =>
                          deleteWeight.mutateAsync(row.id),
                        )
                      }
                    >
                      <Trash2 size={15} />
                    </IconButton>
                  </td>
                </tr>
                <FailureRow
                  message={failureOn(rowFailure, row.id)}
                  colSpan={showBcs ? 7 : 6}
                  cellClassName="px-4 pb-2.5 md:px-5"
                  inset="left-4"
                />
              </Fragment>
            ))}
          </tbody>
        </table>
      </div>
      <TableEmpty read={read} rows={rows.length} message="尚無體重紀錄" />
    </Card>
  );
}
