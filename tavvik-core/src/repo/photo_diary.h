#pragma once
// The `photo_diary_entries` table: the row, its mapping and its reads and writes.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

#include "repo/calendar.h"

namespace tavvik::repo::photo_diary {

// The statement texts the reads below run, for the benchmarks to run as they
// stand.
namespace sql {
// The month rows the calendar shows: ?1 from, ?2 until, ?3 the pet or NULL.
inline constexpr std::string_view kDatedIn =
    "SELECT id, pet_id, recorded_at AS date, title, caption AS detail_text, "
    "NULL AS detail_number, NULL AS currency FROM photo_diary_entries "
    "WHERE deleted_at IS NULL AND recorded_at >= ?1 AND recorded_at < ?2 "
    "AND (?3 IS NULL OR pet_id = ?3)";
// ?1 the pet or NULL, ?2 the lower-cased needle or NULL, ?3 the limit.
inline constexpr std::string_view kSearchLive =
    "SELECT d.* FROM photo_diary_entries d WHERE d.deleted_at IS NULL "
    "AND (?1 IS NULL OR d.pet_id = ?1) "
    "AND (?2 IS NULL OR instr(unicode_lower(d.caption), ?2) > 0 OR EXISTS ("
    "SELECT 1 FROM json_each(CASE WHEN json_valid(d.tags) THEN "
    "CASE WHEN json_type(d.tags) = 'array' THEN d.tags END END) t "
    "WHERE t.type = 'text' AND instr(unicode_lower(t.value), ?2) > 0)) "
    "ORDER BY d.recorded_at DESC, d.created_at DESC LIMIT ?3";
}  // namespace sql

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

// A row as read, its texts pointing into the statement: valid only while
// the callback that is given it runs.
struct DiaryEntryView {
  std::string_view id;
  std::optional<std::string_view> pet_id;
  std::string_view recorded_at;
  std::optional<std::string_view> caption;
  std::string_view photo_urls;
  std::string_view tags;
  std::string_view created_at;
  std::string_view updated_at;
};

// The live entry with that id, or nullopt.
Result<std::optional<DiaryEntryRow>> find_live(db::Connection& conn, std::string_view id);
// The entry with that id, deleted or not; missing_row when there is none.
Result<DiaryEntryRow> read_back(db::Connection& conn, std::string_view id);
// The newest `limit` live entries, newest day first, then newest created,
// handed to `fn` one at a time, read without a copy.
// `pet_id`: null = every entry. `needle`: null, or a lower-case text that must
// be part of the caption or of a tag (tags that are not a JSON list of texts
// count as none).
Result<void> for_each_search_hit(db::Connection& conn, const std::optional<std::string>& pet_id,
                                 const std::optional<std::string>& needle, int limit,
                                 const std::function<void(const DiaryEntryView&)>& fn);

// Writes every column of `row` (deleted_at stays NULL).
Result<void> insert(db::Connection& conn, const DiaryEntryRow& row);
// Writes every column but id and created_at, to a live entry only.
Result<void> update_live(db::Connection& conn, const DiaryEntryRow& row);
// Marks a live entry deleted; false when there was none.
Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now);

}  // namespace tavvik::repo::photo_diary
