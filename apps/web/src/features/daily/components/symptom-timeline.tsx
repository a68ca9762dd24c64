import { AlertTriangle, Trash2 } from "lucide-react";
import { IconButton } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { mediaUrl } from "@/lib/media-url";
import type { VitalSymptomDto } from "@/lib/types/daily";
import { labelOf } from "@/lib/choices";
import { LOG_KINDS } from "../daily-rules";
import { ReadGate } from "@/components/ui/read-failure";
import type { ReadState } from "@/lib/react-query";
import { FailureNote } from "@/components/ui/failure-note";
import { failureOn, type RowFailure } from "@/lib/errors";

const SEVERITY_BADGE: Record<number, string> = {
  3: "border-rose-200 bg-rose-50 text-rose-700",
  2: "border-amber-200 bg-amber-50 text-amber-800",
};

export function SymptomTimeline({
  entries,
  read,
  onOpenImage,
  onDelete,
  failure,
}: {
  read: ReadState;
  entries: readonly VitalSymptomDto[];
  onOpenImage(url: string): void;
  onDelete(id: string): void;
  /** The last delete that failed, shown beside its row. */
  failure: RowFailure | null;
}) {
  return (
    <Card
      title={read.answered ? `近期生理與異常症狀時間軸（${entries.length} 筆）` : "近期生理與異常症狀時間軸"}
      testId="symptom-timeline"
    >
      <ReadGate read={read}>
        {entries.length === 0 ? (
          <p className="text-sm text-slate-500">目前尚無生理或異常症狀紀錄。</p>
        ) : (
          <ul className="divide-y divide-slate-100">
            {entries.map((entry) => (
              <li key={entry.id} className="flex flex-wrap items-start gap-3 py-2.5" data-testid="symptom-row">
                <div className="min-w-0 flex-1 space-y-1">
                  <div className="flex flex-wrap items-center gap-2 text-sm">
                    <span
                      className={`rounded-full border px-2 py-0.5 text-xs font-medium ${
                        SEVERITY_BADGE[entry.severity ?? 0] ?? "border-slate-200 bg-slate-50 text-slate-600"
                      }`}
                    >
                      {labelOf(LOG_KINDS, entry.log_kind)}
                    </span>
                    <span className="min-w-0 break-words font-medium text-slate-800">{entry.title}</span>
                    {entry.numeric_value !== null && (
                      <span className="rounded-full bg-slate-100 px-2 py-0.5 text-xs text-slate-600">
                        {entry.numeric_value} {entry.unit ?? ""}
                      </span>
                    )}
                    <span className="text-xs text-slate-400">
                      {entry.recorded_date} {entry.recorded_time ?? ""}
                    </span>
                  </div>
                  {entry.linked_intake_name && (
                    <p className="flex items-center gap-1 text-xs text-amber-800" data-testid="symptom-link-name">
                      <AlertTriangle size={12} aria-hidden="true" />
                      關聯飲食：{entry.linked_intake_name}
                    </p>
                  )}
                  {entry.notes && <p className="whitespace-pre-wrap break-words text-xs text-slate-500">{entry.notes}</p>}
                  {entry.attachment_urls.length > 0 && (
                    <div className="flex flex-wrap gap-2">
                      {entry.attachment_urls.map((url, index) => (
                        <button
                          key={`${url}-${index}`}
                          type="button"
                          onClick={() => onOpenImage(url)}
                          aria-label="附件預覽"
                          title="附件預覽"
                          className="h-14 w-14 overflow-hidden rounded-lg border border-slate-200 bg-slate-100"
                        >
                          <img src={mediaUrl(url) ?? undefined} alt="" className="h-full w-full object-cover" />
                        </button>
                      ))}
                    </div>
                  )}
                </div>
                <IconButton label="刪除" tone="danger" onClick={() => onDelete(entry.id)}>
                  <Trash2 size={15} aria-hidden="true" />
                </IconButton>
                <FailureNote message={failureOn(failure, entry.id)} className="basis-full" />
              </li>
            ))}
          </ul>
        )}
      </ReadGate>
    </Card>
  );
}
