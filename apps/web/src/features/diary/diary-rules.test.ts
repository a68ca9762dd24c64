import { describe, expect, it } from "vitest";
import type { PhotoDiaryDto } from "@/lib/types/diary";
import { diaryPath } from "./api/get-diary-entries";
import { canSave, diaryRequest, emptyDiaryForm, formFromEntry, photoTiles, splitTags } from "./diary-rules";

describe("splitTags", () => {
  it.each([
    ["散步，第一次洗澡  生日, ,公園", ["散步", "第一次洗澡", "生日", "公園"]],
    ["  ", []],
    ["park day", ["park", "day"]],
    ["a,,b，，c", ["a", "b", "c"]],
  ])("%j", (text, tags) => {
    expect(splitTags(text)).toEqual(tags);
  });
});

describe("the diary form", () => {
  const today = "2026-12-14";

  it.each([
    [[], "", false],
    [[], "   ", false],
    [["/api/v1/files/a.webp"], "", true],
    [[], "散步", true],
  ])("photos %j and caption %j can be saved: %s", (photos, caption, ok) => {
    expect(canSave({ photos, caption })).toBe(ok);
  });

  it("sends every key, a trimmed caption and null for an empty pet or caption", () => {
    const form = { ...emptyDiaryForm("PET1", today), caption: "  第一次散步 ", tags: "散步, 公園", photos: ["/p/1"] };
    expect(diaryRequest(form)).toEqual({
      pet_id: "PET1",
      entry_date: today,
      caption: "第一次散步",
      photo_urls: ["/p/1"],
      tags: ["散步", "公園"],
    });
    expect(diaryRequest({ ...form, petId: "", caption: "  " })).toMatchObject({ pet_id: null, caption: null });
  });

  it("starts empty on the selected pet, or on the household without one", () => {
    expect(emptyDiaryForm(null, today)).toEqual({ editingId: null, petId: "", date: today, caption: "", tags: "", photos: [] });
  });

  it("loads an entry for editing, its tags joined by a comma", () => {
    const entry: PhotoDiaryDto = {
      id: "E1",
      pet_id: null,
      entry_date: "2026-12-01",
      caption: null,
      photo_urls: ["/a", "/b"],
      tags: ["散步", "公園"],
      created_at: "",
      updated_at: "",
    };
    expect(formFromEntry(entry)).toEqual({
      editingId: "E1",
      petId: "",
      date: "2026-12-01",
      caption: "",
      tags: "散步, 公園",
      photos: ["/a", "/b"],
    });
  });
});

describe("timeline", () => {
  it.each([
    [1, 1, 0],
    [4, 4, 0],
    [7, 4, 3],
  ])("%d photos show %d tiles and hide %d", (count, tiles, hidden) => {
    const urls = Array.from({ length: count }, (_, i) => `/p/${i}`);
    const result = photoTiles(urls);
    expect(result.tiles).toEqual(urls.slice(0, tiles));
    expect(result.hidden).toBe(hidden);
  });

  it.each([
    ["", "", "/api/v1/diary"],
    ["PET1", "  ", "/api/v1/diary?pet_id=PET1"],
    ["", " Park ", "/api/v1/diary?q=Park"],
    ["P", "公園", "/api/v1/diary?pet_id=P&q=%E5%85%AC%E5%9C%92"],
  ])("pet %j and search %j ask for %s", (petId, search, path) => {
    expect(diaryPath(petId, search)).toBe(path);
  });
});
