import { Upload, X } from "lucide-react";
import { useLayoutEffect, useRef } from "react";
import { PhotoPicker } from "@/components/photo-picker";
import { PlainButton } from "@/components/ui/button";
import { inputClass } from "@/components/ui/field";
import { mediaUrl } from "@/lib/media-url";
import { SubmitButton } from "./sheet-controls";

export interface QuickPhotoState {
  photoUrl: string | null;
  caption: string;
  uploading: boolean;
}

export const initialQuickPhoto: QuickPhotoState = { photoUrl: null, caption: "", uploading: false };

export function PhotoMode({
  state,
  onChange,
  pending,
  onPickFile,
}: {
  state: QuickPhotoState;
  onChange(state: QuickPhotoState): void;
  pending: boolean;
  onPickFile(file: File): void;
}) {
  // The picker and the preview take each other's place: the focus on the button that went (the picker once its
  // upload is done, 移除相片 once pressed) goes to the button that took its place, not to the page body.
  const box = useRef<HTMLDivElement>(null);
  const shown = state.photoUrl !== null;
  const shownBefore = useRef(shown);
  useLayoutEffect(() => {
    if (shownBefore.current === shown) return;
    shownBefore.current = shown;
    if (document.activeElement === null || document.activeElement === document.body)
      box.current?.querySelector("button")?.focus();
  }, [shown]);
  return (
    <div ref={box} className="space-y-3">
      {state.photoUrl ? (
        <div className="relative overflow-hidden rounded-2xl border border-slate-200 bg-slate-100">
          <img src={mediaUrl(state.photoUrl) ?? undefined} alt="預覽相片" className="max-h-64 w-full object-contain" />
          <button
            type="button"
            aria-label="移除相片"
            onClick={() => onChange({ ...state, photoUrl: null })}
            className="absolute right-2 top-2 flex h-8 w-8 items-center justify-center rounded-full bg-slate-900/70 text-white"
          >
            <X size={16} aria-hidden="true" />
          </button>
        </div>
      ) : (
        <PhotoPicker onFiles={(files) => onPickFile(files[0]!)} testId="quick-photo-file">
          {(open) => (
            <PlainButton
              disabled={state.uploading}
              onClick={open}
              className="flex w-full flex-col items-center justify-center gap-2 rounded-2xl border-2 border-dashed border-slate-300 bg-slate-50 px-4 py-10 text-sm font-medium text-slate-600 disabled:opacity-60 aria-disabled:opacity-60"
              data-testid="quick-photo-pick"
            >
              <Upload size={24} aria-hidden="true" />
              {state.uploading ? "上傳中…" : "點此拍照或從相簿選擇"}
            </PlainButton>
          )}
        </PhotoPicker>
      )}
      <input
        className={inputClass}
        value={state.caption}
        placeholder="寫一句今天的紀錄（選填）"
        aria-label="相片說明"
        onChange={(e) => onChange({ ...state, caption: e.target.value })}
        data-testid="quick-photo-caption"
      />
      <SubmitButton pending={pending} disabled={state.uploading || !state.photoUrl}>
        存入相片日記
      </SubmitButton>
    </div>
  );
}
