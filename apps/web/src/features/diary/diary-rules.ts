import type { DiaryEntryInput, PhotoDiaryDto } from "@/lib/types/diary";

export interface DiaryFormState {
  /** The entry being edited; null in create mode. */
  editingId: string | null;
  petId: string;
  date: string;
  caption: string;
  tags: string;
  photos: string[];
}

export function emptyDiaryForm(selectedPetId: string | null, today: string): DiaryFormState {
  return { editingId: null, petId: selectedPetId ?? "", date: today, caption: "", tags: "", photos: [] };
}

/** Tags are split at runs of commas (also full-width) and blanks; empty pieces are dropped. */
export function splitTags(text: string): string[] {
  return text
    .split(/[,，\s]+/)
    .map((part) => part.trim())
    .filter((part) => part !== "");
}

/** A photo alone or a caption alone is enough. */
export function canSave(form: Pick<DiaryFormState, "photos" | "caption">): boolean {
  return form.photos.length > 0 || form.caption.trim() !== "";
}

export function diaryRequest(form: DiaryFormState): DiaryEntryInput {
  const caption = form.caption.trim();
  return {
    pet_id: form.petId === "" ? null : form.petId,
    entry_date: form.date,
    caption: caption === "" ? null : caption,
    photo_urls: form.photos,
    tags: splitTags(form.tags),
  };
}

export function formFromEntry(entry: PhotoDiaryDto): DiaryFormState {
  return {
    editingId: entry.id,
    petId: entry.pet_id ?? "",
    date: entry.entry_date,
    caption: entry.caption ?? "",
    tags: entry.tags.join(", "),
    photos: [...entry.photo_urls],
  };
}

export const TILES_SHOWN = 4;

/** The photos a card draws, and how many hide behind the last tile's "+". */
export function photoTiles(urls: readonly string[]): { tiles: string[]; hidden: number } {
  return { tiles: urls.slice(0, TILES_SHOWN), hidden: Math.max(0, urls.length - TILES_SHOWN) };
}
