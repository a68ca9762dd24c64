import { AlertTriangle, Trash2 } from "lucide-react";
import { Button, IconButton } from "@/components/ui/button";
import { isLowStock, quantityText } from "../care-rules";
import type { InventoryItemRow } from "../types";
import { FailureNote } from "@/components/ui/failure-note";

export function InventoryItemCard({
  item,
  onStep,
  onDelete,
  failure,
}: {
  item: InventoryItemRow;
  onStep(step: 1 | -1): void;
  onDelete(): void;
  /** Why the last change or delete of this item did not go through. */
  failure: string | null;
}) {
  const low = isLowStock(item);
  return (
    <li
      className={`flex flex-wrap items-center gap-3 rounded-2xl border p-4 shadow-sm ${
        low ? "border-amber-200 bg-amber-50/70" : "border-slate-200 bg-white"
      }`}
      data-testid="inventory-item"
      data-low={low}
    >
      <div className="min-w-0 flex-1">
        <div className="flex flex-wrap items-center gap-2">
          <span className="min-w-0 break-words font-semibold text-slate-900">{item.name}</span>
          {low && (
            <span className="inline-flex items-center gap-1 rounded-full border border-amber-200 bg-amber-100 px-2 py-0.5 text-xs font-medium text-amber-800">
              <AlertTriangle size={12} aria-hidden="true" />
              低庫存
            </span>
          )}
        </div>
        <p className="mt-1 text-xs text-slate-500" data-testid="inventory-stock">
          剩餘 {quantityText(item.quantity)} {item.unit}（警示線 ≤ {quantityText(item.low_stock_threshold)}）
          {item.expiry_date ? `・效期 ${item.expiry_date}` : ""}
        </p>
      </div>
      <div className="flex shrink-0 items-center gap-1.5">
        <Button size="sm" variant="secondary" onClick={() => onStep(-1)} data-testid="inventory-minus">
          -1
        </Button>
        <Button size="sm" variant="secondary" onClick={() => onStep(1)} data-testid="inventory-plus">
          +1
        </Button>
        <IconButton label="刪除" tone="danger" size="md" onClick={onDelete} data-testid="inventory-delete">
          <Trash2 size={16} aria-hidden="true" />
        </IconButton>
      </div>
      <FailureNote message={failure} className="basis-full" />
    </li>
  );
}
