import { ImagePlus, Plus } from "lucide-react";
import { forwardRef, type FormEvent } from "react";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { Field, inputClass } from "@/components/ui/field";
import { PhotoPicker } from "@/components/photo-picker";
import { PhotoThumbs } from "@/components/photo-thumbs";
import type { PetWithSummary } from "@/lib/types/pet";
import { canSave, type DiaryFormState } from "../diary-rules";
import { FailureNote } from "@/components/ui/failure-note";

export const DiaryForm = forwardRef<
  HTMLDivElement,
  {
    form: DiaryFormState;
    onChange(form: DiaryFormState): void;
    pets: readonly PetWithSummary[];
    uploading: boolean;
    /** Why the last choice of photos, or the last save, did not go through. */
    error: string | null;
    saving: boolean;
    onPickFiles(files: File[]): void;
    onSubmit(): void;
    onCancelEdit(): void;
  }
>(function DiaryForm({ form, onChange, pets, uploading, error, saving, onPickFiles, onSubmit, onCancelEdit }, ref) {
  const set = <K extends keyof DiaryFormState>(key: K, value: DiaryFormState[K]) => onChange({ ...form, [key]: value });
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (canSave(form)) onSubmit();
  };

  return (
    <div ref={ref} className="scroll-mt-4">
      <Card testId="diary-form">
        {form.editingId && (
          <div className="mb-3 flex items-center justify-between gap-3 rounded-xl border border-amber-200 bg-amber-50 px-3 py-2 text-sm text-amber-800">
            <span className="font-medium">正在編輯相片日記</span>
            <Button size="sm" variant="secondary" onClick={onCancelEdit}>
              取消編輯
            </Button>
          </div>
        )}
        <form onSubmit={submit} className="space-y-3">
          <div className="grid grid-cols-1 gap-3 sm:grid-cols-3">
            <Field label="對象寵物">
              <select
                className={inputClass}
                value={form.petId}
                onChange={(e) => set("petId", e.target.value)}
                title={pets.find((pet) => pet.id === form.petId)?.name}
                data-testid="diary-pet"
              >
                <option value="">全家庭合照 / 不指定</option>
                {pets.map((pet) => (
                  <option key={pet.id} value={pet.id}>
                    {pet.name}
                  </option>
                ))}
              </select>
            </Field>
            <Field label="日期">
              <input
                type="date"
                className={inputClass}
                value={form.date}
                onChange={(e) => set("date", e.target.value)}
                data-testid="diary-date"
              />
            </Field>
            <Field label="標籤（逗號或空白分隔）">
              <input
                className={inputClass}
                value={form.tags}
                placeholder="例如：散步, 第一次洗澡, 生日"
                onChange={(e) => set("tags", e.target.value)}
                data-testid="diary-tags"
              />
            </Field>
          </div>
          <textarea
            className={inputClass}
            rows={2}
            value={form.caption}
            placeholder="寫下今天的可愛瞬間或成長小記..."
            aria-label="日記內容"
            onChange={(e) => set("caption", e.target.value)}
            data-testid="diary-caption"
          />
          <PhotoThumbs
            urls={form.photos}
            size="md"
            alt="diary preview"
            removeLabel="移除此照片"
            onChange={(photos) => set("photos", photos)}
            testId="diary-previews"
          />
          <FailureNote message={error} />
          <div className="flex flex-wrap items-center justify-between gap-2">
            <PhotoPicker multiple onFiles={onPickFiles} testId="diary-file">
              {(open) => (
                <Button variant="secondary" disabled={uploading} onClick={open} data-testid="diary-pick">
                  <ImagePlus size={16} aria-hidden="true" />
                  {uploading ? "WebP 壓縮上傳中..." : "選擇照片（可多選）"}
                </Button>
              )}
            </PhotoPicker>
            <Button type="submit" disabled={saving || !canSave(form)} data-testid="diary-submit">
              <Plus size={16} aria-hidden="true" />
              {form.editingId ? "儲存變更" : "發佈日記"}
            </Button>
          </div>
        </form>
      </Card>
    </div>
  );
});
