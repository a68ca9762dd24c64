import { Pencil, Trash2 } from "lucide-react";
import { IconButton } from "@/components/ui/button";

/** Edit and delete of one table row; the delete asks for no confirmation. */
export function RowActions({ editLabel, onEdit, onDelete }: { editLabel: string; onEdit(): void; onDelete(): void }) {
  return (
    <>
      <IconButton label={editLabel} onClick={onEdit}>
        <Pencil size={15} aria-hidden="true" />
      </IconButton>
      <IconButton label="刪除" tone="danger" onClick={onDelete}>
        <Trash2 size={15} aria-hidden="true" />
      </IconButton>
    </>
  );
}
