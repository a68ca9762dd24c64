import { Fragment, useState } from "react";
import { Card } from "@/components/ui/card";
import { FailureRow } from "@/components/ui/failure-note";
import { failureOn, reportOnRow, reportingFailure, type RowFailure } from "@/lib/errors";
import { useDeletePriceComparison } from "../api/delete-price-comparison";
import { compareFormFrom, type CompareFormState } from "../finance-forms";
import { specText } from "../finance-rules";
import { formatMoney } from "../money";
import type { PriceComparison, SortDimension } from "../types";
import { RowActions } from "./row-actions";
import { ReadGate } from "@/components/ui/read-failure";
import type { ReadState } from "@/lib/react-query";

/** The filtered list in the server's order, with its unit price in the chosen dimension. */
export function RankingTable({
  rows,
  read,
  sort,
  base,
  onEdit,
}: {
  rows: PriceComparison[];
  read: ReadState;
  sort: SortDimension;
  base: string;
  onEdit(form: CompareFormState): void;
}) {
  const remove = useDeletePriceComparison();
  // Why the last delete did not go through, under its row.
  const [rowFailure, setRowFailure] = useState<RowFailure | null>(null);
  return (
    <Card testId="ranking-table">
      <ReadGate read={read}>
        {rows.length === 0 ? (
          <p className="py-8 text-center text-sm text-slate-500">目前無符合此分類或排序維度的比價商品</p>
        ) : (
          <div className="-mx-4 overflow-x-auto md:-mx-5">
            <table className="w-full min-w-[760px] text-sm">
              <thead>
                <tr className="border-b border-slate-200 text-left text-xs text-slate-500">
                  <th className="px-4 py-2 font-medium md:px-5">排名</th>
                  <th className="px-2 py-2 font-medium">商品 / 通路</th>
                  <th className="px-2 py-2 font-medium">規格</th>
                  <th className="px-2 py-2 text-right font-medium">原幣總價</th>
                  <th className="px-2 py-2 text-right font-medium">{sort === "kg" ? `每公斤 (${base})` : `每公升 (${base})`}</th>
                  <th className="px-4 py-2 text-right font-medium md:px-5">操作</th>
                </tr>
              </thead>
              <tbody className="divide-y divide-slate-100">
                {rows.map((r, i) => (
                  <Fragment key={r.id}>
                    <tr data-testid="ranking-row">
                      <td className="px-4 py-2.5 md:px-5">
                        <span
                          className={`inline-flex h-6 w-6 items-center justify-center rounded-full text-xs font-bold ${
                            i === 0 ? "bg-emerald-50 text-emerald-700" : "bg-slate-100 text-slate-600"
                          }`}
                        >
                          {i + 1}
                        </span>
                      </td>
                      <td className="px-2 py-2.5">
                        <div className="font-medium text-slate-900">
                          {r.brand ? `${r.brand}・` : ""}
                          {r.product_name}
                        </div>
                        <div className="text-xs text-slate-500">
                          {r.vendor ?? "未填通路"}・{r.recorded_at}
                        </div>
                      </td>
                      <td className="whitespace-nowrap px-2 py-2.5 text-slate-700">{specText(r)}</td>
                      <td className="whitespace-nowrap px-2 py-2.5 text-right tabular-nums">
                        <div className="text-slate-800">{formatMoney(r.total_price_minor, r.currency)}</div>
                        <div className="text-xs text-slate-500">
                          ≈ {r.base_currency} {r.base_total_amount}
                        </div>
                      </td>
                      <td className="whitespace-nowrap px-2 py-2.5 text-right tabular-nums" data-testid="unit-price">
                        {sort === "kg" ? (
                          r.price_per_kg === null ? (
                            "—"
                          ) : (
                            <>
                              <div className="font-semibold text-slate-900">
                                {r.base_currency} {r.price_per_kg} / kg
                              </div>
                              <div className="text-xs text-slate-500">
                                ({r.base_currency} {r.price_per_100g} / 100g)
                              </div>
                            </>
                          )
                        ) : r.price_per_liter === null ? (
                          "—"
                        ) : (
                          <div className="font-semibold text-slate-900">
                            {r.base_currency} {r.price_per_liter} / L
                          </div>
                        )}
                      </td>
                      <td className="whitespace-nowrap px-4 py-2.5 text-right md:px-5">
                        <RowActions
                          editLabel="編輯比價商品"
                          onEdit={() => onEdit(compareFormFrom(r))}
                          onDelete={() =>
                            void reportingFailure(reportOnRow(setRowFailure, r.id), "刪除比價項目失敗", () =>
                              remove.mutateAsync(r.id),
                            )
                          }
                        />
                      </td>
                    </tr>
                    <FailureRow
                      message={failureOn(rowFailure, r.id)}
                      colSpan={6}
                      cellClassName="px-4 pb-2.5 md:px-5"
                      inset="left-4"
                    />
                  </Fragment>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </ReadGate>
    </Card>
  );
}
