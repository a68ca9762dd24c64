import { Pencil, Trash2 } from "lucide-react";
import { IconButton } from "@/components/ui/button";
import { mediaUrl } from "@/lib/media-url";
import type { PhotoDiaryDto } from "@/lib/types/diary";
import { photoTiles } from "../diary-rules";
import { FailureNote } from "@/components/ui/failure-note";

export function DiaryEntryCard({
  entry,
  petName,
  onOpenPhoto,
  onEdit,
  onDelete,
  failure,
}: {
  entry: PhotoDiaryDto;
  petName: string | undefined;
  onOpenPhoto(url: string): void;
  onEdit(): void;
  onDelete(): void;
  /** Why the last delete of this entry did not go through. */
  failure: string | null;
}) {
  const { tiles, hidden } = photoTiles(entry.photo_urls);
  const single = tiles.length === 1;

  return (
    <li
      className="flex min-w-0 flex-col overflow-hidden rounded-2xl border border-slate-200 bg-white shadow-sm [break-inside:avoid]"
      data-testid="diary-entry"
      data-entry-id={entry.id}
    >
      {tiles.length > 0 && (
        <div className={single ? "" : "grid grid-cols-2 gap-0.5"}>
          {tiles.map((url, index) => {
            const overlay = hidden > 0 && index === tiles.length - 1;
            return (
              <button
                key={`${url}-${index}`}
                type="button"
                onClick={() => onOpenPhoto(url)}
                aria-label={overlay ? `放大相片（另有 ${hidden} 張）` : "放大相片"}
                className={`relative block w-full overflow-hidden bg-slate-100 ${single ? "aspect-[4/3]" : "aspect-square"}`}
                data-testid="diary-tile"
              >
                <img src={mediaUrl(url) ?? undefined} alt="" className="h-full w-full object-cover" loading="lazy" />
                {overlay && (
                  <span className="absolute inset-0 flex items-center justify-center bg-slate-900/60 text-lg font-semibold text-white">
                    +{hidden}
                  </span>
                )}
              </button>
            );
          })}
        </div>
      )}
      <div className="flex flex-1 flex-col gap-2 p-4">
        {/* A long name is cut, whole on hover, so that the buttons stay inside the card. */}
        <div className="flex items-center gap-2">
          <span className="shrink-0 text-xs font-medium text-slate-500">{entry.entry_date}</span>
          {petName && (
            <span
              className="min-w-0 truncate rounded-full bg-teal-50 px-2 py-0.5 text-xs font-medium text-teal-700"
              title={petName}
            >
              {petName}
            </span>
          )}
          <span className="no-print ml-auto flex shrink-0 items-center">
            <IconButton label="編輯" onClick={onEdit} data-testid="diary-edit">
              <Pencil size={15} aria-hidden="true" />
            </IconButton>
            <IconButton label="刪除" tone="danger" onClick={onDelete} data-testid="diary-delete">
              <Trash2 size={15} aria-hidden="true" />
            </IconButton>
          </span>
        </div>
        {entry.caption && <p className="whitespace-pre-wrap break-words text-sm text-slate-800">{entry.caption}</p>}
        <FailureNote message={failure} />
        {entry.tags.length > 0 && (
          <ul className="flex flex-wrap gap-1.5">
            {entry.tags.map((tag, index) => (
              <li key={`${tag}-${index}`} className="rounded-full bg-slate-100 px-2 py-0.5 text-xs text-slate-600">
                #{tag}
              </li>
            ))}
          </ul>
        )}
      </div>
    </li>
  );
}
