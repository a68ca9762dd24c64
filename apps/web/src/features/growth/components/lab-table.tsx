import { Pen, Trash2 } from "lucide-react";
import { Fragment } from "react";
import { IconButton } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { rangeFlag, rangeText } from "../medical-rules";
import type { LabResultRow } from "../types";
import { TableEmpty } from "@/components/ui/table-empty";
import type { ReadState } from "@/lib/react-query";
import { FailureRow } from "@/components/ui/failure-note";
import { failureOn, type RowFailure } from "@/lib/errors";

export function LabTable({
  rows,
  read,
  onEdit,
  onDelete,
  failure,
}: {
  rows: LabResultRow[];
  read: ReadState;
  onEdit(row: LabResultRow): void;
  onDelete(row: LabResultRow): void;
  /** The last delete that failed, shown under its row. */
  failure: RowFailure | null;
}) {
  const newestFirst = [...rows].reverse();
  return (
    <Card testId="lab-table">
      <div className="overflow-x-auto">
        <table className="w-full min-w-[600px] text-sm">
          <thead>
            <tr className="border-b border-slate-200 text-left text-xs text-slate-500">
              <th className="py-2 pr-3 font-medium">日期</th>
              <th className="py-2 pr-3 font-medium">指標</th>
              <th className="py-2 pr-3 font-medium">數值</th>
              <th className="py-2 pr-3 font-medium">參考區間</th>
              <th className="py-2 pr-3 font-medium">院所 / 備註</th>
              <th className="py-2 text-right font-medium">操作</th>
            </tr>
          </thead>
          <tbody>
            {newestFirst.map((r) => {
              const flag = rangeFlag(r.value, r.ref_low, r.ref_high);
              const extra = [r.clinic_name, r.notes].filter((t) => t !== null && t !== "").join("・");
              const reason = failureOn(failure, r.id);
              return (
                <Fragment key={r.id}>
                  <tr className="border-b border-slate-100 last:border-0" data-testid="lab-row" data-flag={flag ?? "normal"}>
                    <td className="py-2 pr-3 text-slate-600">{r.recorded_at}</td>
                    <td className="py-2 pr-3">
                      <span className="font-semibold text-slate-900">{r.metric_code}</span>{" "}
                      <span className="text-slate-500">{r.metric_name}</span>
                    </td>
                    <td className="py-2 pr-3">
                      <span className={flag ? "font-semibold text-red-600" : "font-semibold text-teal-700"}>
                        {r.value} {r.unit}
                      </span>
                      {flag === "high" && (
                        <span className="ml-1.5 rounded-full bg-red-100 px-1.5 py-0.5 text-xs text-red-700">偏高 ↑</span>
                      )}
                      {flag === "low" && (
                        <span className="ml-1.5 rounded-full bg-sky-100 px-1.5 py-0.5 text-xs text-sky-700">偏低 ↓</span>
                      )}
                    </td>
                    <td className="py-2 pr-3 text-slate-600">{rangeText(r)}</td>
                    <td className="max-w-[14rem] break-words py-2 pr-3 text-slate-600">{extra || "—"}</td>
                    <td className="py-2 text-right">
                      <IconButton label="編輯此筆血檢數值" onClick={() => onEdit(r)}>
                        <Pen size={15} aria-hidden="true" />
                      </IconButton>
                      <IconButton label="刪除" tone="danger" onClick={() => onDelete(r)}>
                        <Trash2 size={15} aria-hidden="true" />
                      </IconButton>
                    </td>
                  </tr>
                  <FailureRow message={reason} colSpan={6} cellClassName="pb-2" inset="left-0" />
                </Fragment>
              );
            })}
          </tbody>
        </table>
      </div>
      <TableEmpty read={read} rows={newestFirst.length} message="尚無血檢數值紀錄" />
    </Card>
  );
}
