import { FlaskConical, RotateCcw } from "lucide-react";

/** The strip above everything while the demo sandbox runs; its button rebuilds the sample journal. */
export function DemoBanner({ onReset }: { onReset(): void }) {
  return (
    <div
      className="no-print flex shrink-0 items-center justify-between gap-3 overflow-x-auto whitespace-nowrap bg-slate-800 px-3 py-1.5 text-xs text-slate-100 [scrollbar-width:none] [&::-webkit-scrollbar]:hidden"
      data-testid="demo-banner"
      role="region"
      aria-label="線上互動體驗"
    >
      <div className="flex min-w-0 items-center gap-2">
        <span className="inline-flex items-center gap-1 rounded-full bg-teal-500 px-2 py-0.5 font-semibold text-white">
          <FlaskConical className="h-3.5 w-3.5" aria-hidden="true" />
          <span className="hidden sm:inline">線上互動體驗</span>
          <span className="sm:hidden">體驗</span>
        </span>
        <span className="hidden text-slate-300 md:inline">所有按鈕皆可點擊、編輯、刪除；重新整理網頁即自動恢復預設資料</span>
      </div>
      <button
        type="button"
        onClick={onReset}
        title="重設所有範例資料"
        aria-label="重設所有範例資料"
        className="inline-flex shrink-0 items-center gap-1 rounded-md border border-slate-500 px-2 py-0.5 text-slate-100 hover:bg-slate-700"
        data-testid="demo-reset"
      >
        <RotateCcw className="h-3.5 w-3.5" aria-hidden="true" />
        <span className="hidden sm:inline">重設資料</span>
      </button>
    </div>
  );
}
