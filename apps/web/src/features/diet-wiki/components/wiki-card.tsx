import { Pencil, Pin, PinOff, Trash2 } from "lucide-react";
import { memo, useState } from "react";
import { IconButton } from "@/components/ui/button";
import { FailureNote } from "@/components/ui/failure-note";
import { reportingFailure } from "@/lib/errors";
import { useDeleteWikiNote } from "../api/delete-wiki-note";
import type { WikiNoteDto } from "../api/get-wiki-notes";
import { useUpdateWikiNote } from "../api/update-wiki-note";
import { MarkdownView } from "./markdown-view";

/** One note; a refused pin or delete leaves the note as it was and says why on it. */
export const WikiCard = memo(function WikiCard({
  note,
  petName,
  onEdit,
}: {
  note: WikiNoteDto;
  petName: string | null;
  onEdit(note: WikiNoteDto): void;
}) {
  const update = useUpdateWikiNote();
  const remove = useDeleteWikiNote();
  const [error, setError] = useState<string | null>(null);
  return (
    <article className="min-w-0 rounded-2xl border border-slate-200 bg-white p-4 shadow-sm" data-testid="wiki-card">
      <div className="flex items-start gap-2">
        <div className="min-w-0 flex-1">
          <h3 className="flex items-center gap-1.5 break-words font-semibold text-slate-900">
            {note.pinned && <Pin size={14} className="shrink-0 text-amber-700" aria-label="已置頂" />}
            {note.title}
          </h3>
          <div className="mt-1 flex flex-wrap gap-1.5">
            {petName && <span className="rounded-full bg-teal-50 px-2 py-0.5 text-xs text-teal-700">{petName}</span>}
            {note.tags.map((tag) => (
              <span key={tag} className="rounded-full bg-slate-100 px-2 py-0.5 text-xs text-slate-600">
                #{tag}
              </span>
            ))}
          </div>
        </div>
        <div className="flex shrink-0">
          <IconButton label="編輯筆記" onClick={() => onEdit(note)}>
            <Pencil size={15} />
          </IconButton>
          <IconButton
            label={note.pinned ? "取消置頂" : "置頂"}
            onClick={() =>
              void reportingFailure(setError, note.pinned ? "取消置頂失敗" : "置頂失敗", () =>
                update.mutateAsync({ id: note.id, patch: { pinned: !note.pinned } }),
              )
            }
          >
            {note.pinned ? <PinOff size={15} /> : <Pin size={15} />}
          </IconButton>
          <IconButton
            label="刪除"
            tone="danger"
            onClick={() => void reportingFailure(setError, "刪除筆記失敗", () => remove.mutateAsync(note.id))}
          >
            <Trash2 size={15} />
          </IconButton>
        </div>
      </div>
      <FailureNote message={error} className="mt-3" />
      <div className="mt-3">
        <MarkdownView text={note.content_markdown} />
      </div>
      <p className="mt-3 text-[11px] text-slate-400">更新於 {note.updated_at.slice(0, 10)}</p>
    </article>
  );
});
