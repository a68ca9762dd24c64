import { ImagePlus } from "lucide-react";
import { useEffect, useRef, useState, type ChangeEvent, type FormEvent } from "react";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { inputClass } from "@/components/ui/field";
import { errorMessage } from "@/lib/errors";
import { uploadFile } from "@/lib/image-upload";
import type { PetWithSummary } from "@/lib/types/pet";
import { useCreateWikiNote } from "../api/create-wiki-note";
import type { WikiNoteDto } from "../api/get-wiki-notes";
import { useUpdateWikiNote } from "../api/update-wiki-note";
import { changedFields } from "@/lib/changed-fields";
import { splitList } from "../diet-rules";

const EMPTY = { title: "", petId: "", tags: "", markdown: "" };

const noteForm = (note: WikiNoteDto): typeof EMPTY => ({
  title: note.title,
  petId: note.pet_id ?? "",
  tags: note.tags.join(", "),
  markdown: note.content_markdown,
});

const noteBody = (form: typeof EMPTY) => ({
  pet_id: form.petId || null,
  title: form.title,
  content_markdown: form.markdown,
  tags: splitList(form.tags),
});

export function WikiForm({
  pets,
  editing,
  onEditEnd,
  onError,
}: {
  pets: PetWithSummary[];
  editing: { note: WikiNoteDto; seq: number } | null;
  onEditEnd(): void;
  onError(message: string | null): void;
}) {
  const create = useCreateWikiNote();
  const update = useUpdateWikiNote();
  const [form, setForm] = useState(EMPTY);
  const fileInput = useRef<HTMLInputElement>(null);
  const editingNote = editing?.note ?? null;

  useEffect(() => {
    const note = editing?.note;
    if (!note) return;
    setForm(noteForm(note));
  }, [editing?.seq]);

  const set = (key: keyof typeof EMPTY) => (e: { target: { value: string } }) =>
    setForm((f) => ({ ...f, [key]: e.target.value }));
  const reset = () => {
    setForm(EMPTY);
    onEditEnd();
  };

  const insertPicture = async (e: ChangeEvent<HTMLInputElement>) => {
    const input = e.currentTarget;
    const file = input.files?.[0];
    input.value = "";
    if (!file) return;
    try {
      const { url } = await uploadFile(file);
      setForm((f) => ({ ...f, markdown: `${f.markdown}\n![${file.name}](${url})\n` }));
    } catch (err) {
      onError(errorMessage(err, "圖片上傳失敗"));
    }
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    onError(null);
    const input = noteBody(form);
    const done = { onSuccess: reset, onError: (err: unknown) => onError(errorMessage(err, "儲存維基筆記失敗")) };
    // Only what was changed here: a change made on another page while the form was open stays.
    if (editingNote) update.mutate({ id: editingNote.id, patch: changedFields(noteBody(noteForm(editingNote)), input) }, done);
    else create.mutate(input, done);
  };

  return (
    <Card
      title={editingNote ? "編輯 Markdown 養護筆記" : "新增 Markdown 養護筆記"}
      testId="wiki-form"
      action={
        <div className="flex gap-2">
          {editingNote && (
            <Button variant="secondary" size="sm" onClick={reset}>
              取消編輯
            </Button>
          )}
          <Button variant="secondary" size="sm" onClick={() => fileInput.current?.click()}>
            <ImagePlus size={14} aria-hidden="true" />
            插入本機圖片
          </Button>
          <input
            ref={fileInput}
            type="file"
            accept="image/*,.heic,.heif,.avif,.jfif"
            className="hidden"
            data-testid="wiki-image"
            onChange={(e) => void insertPicture(e)}
          />
        </div>
      }
    >
      <form onSubmit={submit} className="space-y-3" aria-label="維基筆記">
        <div className="grid gap-3 md:grid-cols-[2fr_1fr_1fr]">
          <input
            required
            className={inputClass}
            placeholder="筆記標題（例如：2026 健檢醫囑重點、外出寄宿交接清單）"
            aria-label="筆記標題"
            value={form.title}
            onChange={set("title")}
          />
          <select className={inputClass} aria-label="所屬寵物" value={form.petId} onChange={set("petId")}>
            <option value="">全家庭通用筆記</option>
            {pets.map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
          </select>
          <input
            className={inputClass}
            placeholder="標籤（逗號分隔）"
            aria-label="標籤"
            value={form.tags}
            onChange={set("tags")}
          />
        </div>
        <textarea
          required
          rows={4}
          className={`${inputClass} font-mono`}
          placeholder="支援 Markdown 語法記錄醫囑、餵食細節或化驗單重點..."
          aria-label="Markdown 內容"
          value={form.markdown}
          onChange={set("markdown")}
        />
        <div className="flex justify-end">
          <Button type="submit" disabled={create.isPending}>
            儲存筆記
          </Button>
        </div>
      </form>
    </Card>
  );
}
