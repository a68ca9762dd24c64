import { RotateCcw } from "lucide-react";
import { useRef } from "react";
import { useFloatingCard } from "@/components/ui/floating-room";
import { useFocusStaysOffBody } from "@/components/ui/screen-focus";

export function UndoToast({ title, lowStockLine, onUndo }: { title: string; lowStockLine: string | null; onUndo(): void }) {
  // While it shows, the screen keeps its focused controls clear of it; when it goes (undone, or timed out) with
  // the focus on its button, the focus goes to the screen.
  const toast = useRef<HTMLDivElement>(null);
  useFloatingCard(toast, true, true);
  useFocusStaysOffBody(toast, true);
  // Over what floats on the page (level 10: the quick-log button, the update notice), though placed clear of
  // it: on top of the notice or the tour's card when one shows, and on a phone above the quick-log button, the
  // bottom bar (30) and the home indicator's inset under them. Under the more sheet (20), which makes the page
  // inert, toast included: drawn over the tiles, the toast would hide them and let a tap on its button fall
  // through to one. It is back, and usable, when the sheet closes.
  return (
    <div
      ref={toast}
      role="status"
      className="no-print above-floating-cards fixed right-4 z-[15] max-w-[calc(100vw-2rem)] rounded-2xl bg-slate-900 px-4 py-3 text-white shadow-xl ring-1 ring-white/10"
      data-testid="undo-toast"
    >
      <p className="text-sm font-medium">已完成「{title}」打卡</p>
      {lowStockLine && (
        <p className="mt-1 text-xs text-amber-300" data-testid="toast-low-stock">
          {lowStockLine}
        </p>
      )}
      <button
        type="button"
        onClick={onUndo}
        className="mt-2 inline-flex items-center gap-1.5 rounded-lg bg-white/10 px-3 py-1.5 text-sm font-semibold text-amber-300 transition hover:bg-white/20"
        data-testid="toast-undo"
      >
        <RotateCcw size={14} aria-hidden="true" />
        一鍵撤銷
      </button>
    </div>
  );
}
