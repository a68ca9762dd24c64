import { Button } from "@/components/ui/button";
import { Dialog } from "@/components/ui/dialog";
import { FailureNote } from "@/components/ui/failure-note";
import type { PetWithSummary } from "@/lib/types/pet";

export function DeletePetDialog({
  pet,
  pending,
  error,
  onCancel,
  onConfirm,
}: {
  pet: PetWithSummary;
  pending: boolean;
  /** Why the last try did not go through; the dialog stays for another. */
  error: string | null;
  onCancel(): void;
  onConfirm(): void;
}) {
  return (
    <Dialog
      title="確認刪除寵物檔案？"
      role="alertdialog"
      width="sm"
      onClose={onCancel}
      closeDisabled={pending}
      closeOnBackdrop
      testId="delete-pet-dialog"
    >
      <p className="text-sm leading-relaxed text-slate-600">
        確定要刪除「<strong className="font-semibold text-slate-900">{pet.name}</strong>
        」及其所有體重、飲食與醫療紀錄嗎？此動作無法復原。
      </p>
      <FailureNote message={error} className="mt-4" inSight />
      <div className="mt-6 flex justify-end gap-2">
        <Button variant="secondary" disabled={pending} onClick={onCancel}>
          取消
        </Button>
        <Button variant="danger" disabled={pending} onClick={onConfirm}>
          {pending ? "刪除中..." : "確定刪除"}
        </Button>
      </div>
    </Dialog>
  );
}
