import { Fragment, useState } from "react";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { FailureRow } from "@/components/ui/failure-note";
import { failureOn, reportOnRow, reportingFailure, type RowFailure } from "@/lib/errors";
import { labelOf } from "@/lib/choices";
import { useDeleteExpense } from "../api/delete-expense";
import { useMarkExpensePaid } from "../api/mark-expense-paid";
import { expenseFormFrom, type ExpenseFormState } from "../finance-forms";
import { LEDGER_CATEGORIES, pageOf } from "../finance-rules";
import { formatMoney } from "../money";
import type { ExpenseDto, LedgerView } from "../types";
import { Chip } from "./chip";
import { RowActions } from "./row-actions";
import { ReadGate } from "@/components/ui/read-failure";
import type { ReadState } from "@/lib/react-query";

/** The loaded expenses of the chosen category, paged on this side. A refused mark-paid or delete says why under its row. */
export function ExpenseTable({
  expenses,
  read,
  base,
  view,
  onViewChange,
  onEdit,
}: {
  expenses: ExpenseDto[];
  read: ReadState;
  base: string;
  view: LedgerView;
  onViewChange(view: LedgerView): void;
  onEdit(form: ExpenseFormState): void;
}) {
  const markPaid = useMarkExpensePaid();
  const remove = useDeleteExpense();
  const [rowFailure, setRowFailure] = useState<RowFailure | null>(null);
  const onRow = (id: string, fallback: string, write: (id: string) => Promise<unknown>) =>
    void reportingFailure(reportOnRow(setRowFailure, id), fallback, () => write(id));
  const rows = view.chip === "all" ? expenses : expenses.filter((e) => e.category === view.chip);
  const page = pageOf(rows, view.page, view.pageSize);
  const countOf = (category: string) => expenses.filter((e) => e.category === category).length;

  return (
    <Card testId="expense-table">
      <div className="mb-3 flex flex-wrap items-center justify-between gap-3">
        <div className="flex flex-wrap gap-1.5" role="group" aria-label="分類">
          <Chip active={view.chip === "all"} onClick={() => onViewChange({ ...view, chip: "all", page: 1 })}>
            {read.answered ? `全部 (${expenses.length})` : "全部"}
          </Chip>
          {LEDGER_CATEGORIES.map((c) => {
            const n = countOf(c.value);
            return (
              <Chip
                key={c.value}
                value={c.value}
                active={view.chip === c.value}
                onClick={() => onViewChange({ ...view, chip: c.value, page: 1 })}
              >
                {n > 0 ? `${c.label} (${n})` : c.label}
              </Chip>
            );
          })}
        </div>
        <label className="flex items-center gap-2 text-xs text-slate-500">
          每頁顯示
          <select
            className="rounded-lg border border-slate-200 bg-white px-2 py-1 text-xs text-slate-700"
            data-testid="page-size"
            value={view.pageSize}
            onChange={(e) => onViewChange({ ...view, pageSize: e.target.value === "20" ? 20 : 10, page: 1 })}
          >
            <option value="10">10 筆</option>
            <option value="20">20 筆</option>
          </select>
        </label>
      </div>

      <ReadGate read={read}>
        {page.rows.length === 0 ? (
          <p className="py-8 text-center text-sm text-slate-500">目前此分類無帳目紀錄</p>
        ) : (
          <>
            <div className="-mx-4 overflow-x-auto md:-mx-5">
              <table className="w-full min-w-[720px] text-sm">
                <thead>
                  <tr className="border-b border-slate-200 text-left text-xs text-slate-500">
                    <th className="px-4 py-2 font-medium md:px-5">日期</th>
                    <th className="px-2 py-2 font-medium">項目 / 通路</th>
                    <th className="px-2 py-2 text-right font-medium">原幣實付</th>
                    <th className="px-2 py-2 text-right font-medium">折合 {base}</th>
                    <th className="px-2 py-2 font-medium">狀態</th>
                    <th className="px-4 py-2 text-right font-medium md:px-5">操作</th>
                  </tr>
                </thead>
                <tbody className="divide-y divide-slate-100">
                  {page.rows.map((e) => (
                    <Fragment key={e.id}>
                      <tr data-testid="expense-row" data-expense-id={e.id}>
                        <td className="whitespace-nowrap px-4 py-2.5 tabular-nums text-slate-700 md:px-5">{e.expense_date}</td>
                        <td className="px-2 py-2.5">
                          <div className="font-medium text-slate-900">{e.item_name}</div>
                          <div className="text-xs text-slate-500">
                            {labelOf(LEDGER_CATEGORIES, e.category)}
                            {e.vendor ? `・${e.vendor}` : ""}
                          </div>
                        </td>
                        <td className="whitespace-nowrap px-2 py-2.5 text-right tabular-nums">
                          <div className="text-slate-800">{formatMoney(e.net_amount_minor, e.currency)}</div>
                          {e.discount_amount_minor > 0 && (
                            <div className="text-xs text-emerald-700">省 {formatMoney(e.discount_amount_minor, e.currency)}</div>
                          )}
                        </td>
                        <td
                          className="whitespace-nowrap px-2 py-2.5 text-right font-semibold tabular-nums text-slate-900"
                          data-testid="base-amount"
                        >
                          {formatMoney(e.effective_base_net_minor, e.base_currency)}
                        </td>
                        <td className="px-2 py-2.5">
                          {e.status === "planned" ? (
                            <Button
                              size="sm"
                              variant="secondary"
                              data-testid="mark-paid"
                              onClick={() => onRow(e.id, "轉為實付失敗", markPaid.mutateAsync)}
                            >
                              轉為實付
                            </Button>
                          ) : (
                            <span className="rounded-full bg-emerald-50 px-2 py-0.5 text-xs font-medium text-emerald-700">
                              已實付
                            </span>
                          )}
                        </td>
                        <td className="whitespace-nowrap px-4 py-2.5 text-right md:px-5">
                          <RowActions
                            editLabel="編輯帳目"
                            onEdit={() => onEdit(expenseFormFrom(e))}
                            onDelete={() => onRow(e.id, "刪除帳目失敗", remove.mutateAsync)}
                          />
                        </td>
                      </tr>
                      <FailureRow
                        message={failureOn(rowFailure, e.id)}
                        colSpan={6}
                        cellClassName="px-4 pb-2.5 md:px-5"
                        inset="left-4"
                      />
                    </Fragment>
                  ))}
                </tbody>
              </table>
            </div>
            <div className="mt-3 flex flex-wrap items-center justify-between gap-2 text-xs text-slate-500">
              <span data-testid="page-footer">
                第 {page.page} / {page.pages} 頁・共 {rows.length} 筆
              </span>
              <span className="flex gap-2">
                <Button
                  size="sm"
                  variant="secondary"
                  disabled={page.page <= 1}
                  onClick={() => onViewChange({ ...view, page: page.page - 1 })}
                >
                  上一頁
                </Button>
                <Button
                  size="sm"
                  variant="secondary"
                  disabled={page.page >= page.pages}
                  onClick={() => onViewChange({ ...view, page: page.page + 1 })}
                >
                  下一頁
                </Button>
              </span>
            </div>
          </>
        )}
      </ReadGate>
    </Card>
  );
}
