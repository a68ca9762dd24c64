#pragma once
// The `photo_diary_entries` table: the row, its mapping and its reads and writes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

#include "repo/calendar.h"

namespace tavvik::repo::photo_diary {

// A photo_diary_entries row (deleted_at left out); lists are JSON text as stored.
struct DiaryEntryRow {
  std::string id;
  std::optional<std::string> pet_id;
  std::string recorded_at;
  std::string title;
  std::optional<std::string> caption;
  std::string photo_urls;
  std::string tags;
  std::string created_at;
  std::string updated_at;

  static DiaryEntryRow from_row(const db::Statement& row);
};

// The live entry with that id, or nullopt.
Result<std::optional<DiaryEntryRow>> find_live(db::Connection& conn, std::string_view id);
// The entry with that id, deleted or not; missing_row when there is none.
Result<DiaryEntryRow> read_back(db::Connection& conn, std::string_view id);
// Live entries dated in the range, as calendar rows (detail_text: caption).
Result<std::vector<calendar::DatedRow>> dated_in(db::Connection& conn,
                                                 const calendar::MonthRange& range);
// The newest `limit` live entries, newest day first, then newest created.
// `pet_id`: null = every entry. `needle`: null, or a lower-case text that must
// be part of the caption or of a tag (tags that are not a JSON list of texts
// count as none).
Result<std::vector<DiaryEntryRow>> search_live(db::Connection& conn,
                                               const std::optional<std::string>& pet_id,
                                               const std::optional<std::string>& needle, int limit);

// Writes every column of `row` (deleted_at stays NULL).
Result<void> insert(db::Connection& conn, const DiaryEntryRow& row);
// Writes every column but id and created_at, to a live entry only.
Result<void> update_live(db::Connection& conn, const DiaryEntryRow& row);
// Marks a live entry deleted; false when there was none.
Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now);

}  // namespace tavvik::repo::photo_diary
