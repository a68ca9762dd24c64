/** A photo diary entry as the API sends it. */
export interface PhotoDiaryDto {
  id: string;
  pet_id: string | null;
  entry_date: string;
  caption: string | null;
  photo_urls: string[];
  tags: string[];
  created_at: string;
  updated_at: string;
}

/** The body of a diary create or edit; every key is always sent, so an edit can clear the pet or caption. */
export interface DiaryEntryInput {
  pet_id: string | null;
  entry_date: string;
  caption: string | null;
  photo_urls: string[];
  tags: string[];
}
