import { useEditFormFocus } from "@/components/ui/edit-form-focus";
import { Camera, Printer, Search } from "lucide-react";
import { useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { EmptyState } from "@/components/ui/empty-state";
import { FailureNote } from "@/components/ui/failure-note";
import { inputClass } from "@/components/ui/field";
import { ImageLightbox } from "@/components/image-lightbox";
import { PetFilterSelect } from "@/components/pet-filter-select";
import { useCreateDiaryEntry } from "@/lib/api/create-diary-entry";
import { localDateText } from "@/lib/formatters";
import { useNewLocalDay } from "@/lib/use-local-today";
import { errorMessage, failureOn, reportOnRow, reportingFailure, type RowFailure } from "@/lib/errors";
import { useLanguage } from "@/lib/i18n/language-context";
import { uploadFiles } from "@/lib/image-upload";
import { printPage } from "@/lib/print";
import type { PetWithSummary } from "@/lib/types/pet";
import type { DiaryEntryInput } from "@/lib/types/diary";
import { changedFields } from "@/lib/changed-fields";
import { useDeleteDiaryEntry } from "../api/delete-diary-entry";
import { useDiaryEntries } from "../api/get-diary-entries";
import { useUpdateDiaryEntry } from "../api/update-diary-entry";
import { diaryRequest, emptyDiaryForm, formFromEntry, type DiaryFormState } from "../diary-rules";
import { DiaryEntryCard } from "./diary-entry-card";
import { DiaryForm } from "./diary-form";
import { useFirstKnown } from "@/lib/use-first-known";
import { ReadGate } from "@/components/ui/read-failure";
import { readState } from "@/lib/react-query";

export function DiaryScreen({ pets, selectedPet }: { pets: readonly PetWithSummary[]; selectedPet: PetWithSummary | null }) {
  const [filterPetId, setFilterPetId] = useState("");
  const [search, setSearch] = useState("");
  const [form, setForm] = useState<DiaryFormState>(() => emptyDiaryForm(selectedPet?.id ?? null, localDateText()));
  // Opened before the pet list answered: the untouched new entry takes the selected pet once it is known.
  useFirstKnown(selectedPet?.id, (petId) => setForm((f) => (f.editingId === null && f.petId === "" ? { ...f, petId } : f)));
  // A new entry's date still on the day the form opened on turns with the local date.
  useNewLocalDay((ended, today) => setForm((f) => (f.editingId === null && f.date === ended ? { ...f, date: today } : f)));
  const [uploading, setUploading] = useState(false);
  // Why the last choice of photos or the last save did not go through, shown in the form; and why the last
  // delete did not, shown on its card.
  const [formError, setFormError] = useState<string | null>(null);
  const [rowFailure, setRowFailure] = useState<RowFailure | null>(null);
  const [enlarged, setEnlarged] = useState<string | null>(null);
  // A refused print (a PDF that could not be written, say) is said under the button, as on the vet card.
  const { dict } = useLanguage();
  const [printError, setPrintError] = useState<string | null>(null);
  const onPrint = () => {
    setPrintError(null);
    printPage().catch((err: unknown) => setPrintError(errorMessage(err, dict.common.printFailed)));
  };
  const formRef = useRef<HTMLDivElement>(null);
  // Each opening of an entry for editing, so that opening the same one again moves the focus in again.
  const [editSeq, setEditSeq] = useState(0);
  useEditFormFocus(formRef, form.editingId !== null ? editSeq : null);

  // A list not yet answered shows grey bars, one whose read failed its reason, never an empty timeline.
  const entriesQuery = useDiaryEntries(filterPetId, search);
  const entries = entriesQuery.data ?? [];
  const create = useCreateDiaryEntry();
  const update = useUpdateDiaryEntry();
  const remove = useDeleteDiaryEntry();
  const saving = create.isPending || update.isPending;
  // The body the entry being edited would have sent as it was opened.
  const opened = useRef<DiaryEntryInput | null>(null);

  const resetForm = () => {
    setForm(emptyDiaryForm(selectedPet?.id ?? null, localDateText()));
    setFormError(null);
  };

  // The photos join the form only when all have arrived; a refusal drops the choice as a whole and says why,
  // leaving what was typed.
  const pickFiles = async (files: File[]) => {
    setUploading(true);
    const urls = await reportingFailure(setFormError, "照片上傳失敗", () => uploadFiles(files));
    if (urls) setForm((current) => ({ ...current, photos: [...current.photos, ...urls] }));
    setUploading(false);
  };

  // A refused save keeps the form as it was, and says why.
  const save = () => {
    const input = diaryRequest(form);
    const editingId = form.editingId;
    void reportingFailure(setFormError, "儲存日記失敗", async () => {
      // Only what was changed here: a change made on another page while the form was open stays.
      if (editingId)
        await update.mutateAsync({ entryId: editingId, input: opened.current ? changedFields(opened.current, input) : input });
      else await create.mutateAsync(input);
      resetForm();
    });
  };

  return (
    <div className="mx-auto max-w-6xl space-y-4" data-testid="diary-screen">
      <header className="flex flex-col gap-3 xl:flex-row xl:items-end xl:justify-between">
        <div className="min-w-0">
          <h1 className="flex items-center gap-2 text-2xl font-bold text-slate-900">
            <Camera size={24} className="shrink-0 text-teal-700" aria-hidden="true" />
            寵物相片日記時間軸
          </h1>
          <p className="mt-1 text-sm text-slate-500">
            記錄寵物日常成長瞬間，所有照片自動以 WebP 高畫質壓縮節省空間，並同步呈現在全站月曆中。
          </p>
        </div>
        {/* Beside the heading from xl up: a long pet name in the filter is cut there rather than widening the row. */}
        <div className="flex min-w-0 flex-wrap items-center gap-2">
          <label className="relative min-w-[12rem] flex-1 sm:w-56 sm:flex-none">
            <Search
              size={15}
              className="pointer-events-none absolute left-3 top-1/2 -translate-y-1/2 text-slate-400"
              aria-hidden="true"
            />
            <input
              className={`${inputClass} pl-9`}
              value={search}
              placeholder="搜尋日記內容或標籤..."
              aria-label="搜尋日記內容或標籤"
              onChange={(e) => setSearch(e.target.value)}
              data-testid="diary-search"
            />
          </label>
          <PetFilterSelect pets={pets} value={filterPetId} onChange={setFilterPetId} testId="diary-filter-pet" />
          <Button variant="secondary" className="no-print" onClick={onPrint} data-testid="diary-print">
            <Printer size={16} aria-hidden="true" />
            列印 / 匯出 PDF
          </Button>
        </div>
      </header>
      <FailureNote message={printError} className="no-print" />

      <DiaryForm
        ref={formRef}
        form={form}
        onChange={setForm}
        pets={pets}
        uploading={uploading}
        error={formError}
        saving={saving}
        onPickFiles={(files) => void pickFiles(files)}
        onSubmit={save}
        onCancelEdit={resetForm}
      />

      <ReadGate read={readState(entriesQuery)}>
        {entries.length === 0 ? (
          <EmptyState icon={<Camera size={26} />} message="目前尚無相片日記，上傳第一張寵物美照開始記錄吧！" />
        ) : (
          <ul className="grid grid-cols-1 items-start gap-4 sm:grid-cols-2 lg:grid-cols-3" data-testid="diary-timeline">
            {entries.map((entry) => (
              <DiaryEntryCard
                key={entry.id}
                entry={entry}
                petName={pets.find((p) => p.id === entry.pet_id)?.name}
                onOpenPhoto={setEnlarged}
                onEdit={() => {
                  setForm(formFromEntry(entry));
                  opened.current = diaryRequest(formFromEntry(entry));
                  setEditSeq((n) => n + 1);
                }}
                onDelete={() =>
                  void reportingFailure(reportOnRow(setRowFailure, entry.id), "刪除日記失敗", () => remove.mutateAsync(entry.id))
                }
                failure={failureOn(rowFailure, entry.id)}
              />
            ))}
          </ul>
        )}
      </ReadGate>

      {enlarged && <ImageLightbox url={enlarged} alt="diary full" onClose={() => setEnlarged(null)} />}
    </div>
  );
}
