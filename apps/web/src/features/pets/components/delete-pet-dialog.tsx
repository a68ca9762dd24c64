import { createPortal } from "react-dom";
import type { PetWithSummary } from "@/lib/types/pet";

export function DeletePetDialog({
  pet,
  pending,
  onCancel,
  onConfirm,
}: {
  pet: PetWithSummary;
  pending: boolean;
  onCancel(): void;
  onConfirm(): void;
}) {
  const close = () => {
    if (!pending) onCancel();
  };
  // Drawn on the body so that no scrolled or clipped ancestor of the screen can cut the backdrop.
  return createPortal(
    <div
      className="no-print fixed inset-0 z-50 flex items-center justify-center bg-slate-900/50 p-4"
      onClick={close}
      data-testid="delete-pet-dialog"
    >
      <div
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="delete-pet-title"
        className="w-full max-w-md rounded-2xl bg-white p-6 shadow-xl"
        onClick={(e) => e.stopPropagation()}
      >
        <h2 id="delete-pet-title" className="text-lg font-semibold text-slate-900">
          確認刪除寵物檔案？
        </h2>
        <p className="mt-2 text-sm leading-relaxed text-slate-600">
          確定要刪除「<strong className="font-semibold text-slate-900">{pet.name}</strong>
          」及其所有體重、飲食與醫療紀錄嗎？此動作無法復原。
        </p>
        <div className="mt-6 flex justify-end gap-2">
          <button
            type="button"
            disabled={pending}
            onClick={close}
            className="rounded-xl border border-slate-200 bg-white px-4 py-2 text-sm font-medium text-slate-700 transition hover:bg-slate-50 disabled:opacity-50"
          >
            取消
          </button>
          <button
            type="button"
            disabled={pending}
            onClick={onConfirm}
            className="rounded-xl bg-red-600 px-4 py-2 text-sm font-semibold text-white transition hover:bg-red-700 disabled:opacity-60"
          >
            {pending ? "刪除中..." : "確定刪除"}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
