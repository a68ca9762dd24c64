#pragma once
// The `health_records` table: the row, its mapping and its reads and writes.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

#include "repo/calendar.h"

namespace tavvik::repo::health_records {

namespace sql {
// The month rows the calendar shows: ?1 from, ?2 until, ?3 the pet or NULL.
inline constexpr std::string_view kDatedIn =
    "SELECT id, pet_id, recorded_at AS date, title, clinic_name AS detail_text, "
    "NULL AS detail_number, NULL AS currency FROM health_records "
    "WHERE deleted_at IS NULL AND recorded_at >= ?1 AND recorded_at < ?2 "
    "AND (?3 IS NULL OR pet_id = ?3)";
// ?1 the pet: its live records, newest date first (then newest created).
inline constexpr std::string_view kLiveForPet =
    "SELECT * FROM health_records WHERE pet_id = ?1 AND deleted_at IS NULL "
    "ORDER BY recorded_at DESC, created_at DESC";
}  // namespace sql

// A health_records row as read with SELECT * (deleted_at left out).
struct HealthRecordRow {
  std::string id;
  std::string pet_id;
  std::string record_type;
  std::string title;
  std::string recorded_at;
  std::optional<std::string> dosage;
  std::optional<std::string> clinic_name;
  std::optional<std::string> vet_name;
  std::optional<std::string> linked_expense_id;
  std::int64_t show_on_weight_chart = 1;
  std::string attachment_urls;  // JSON text as stored
  std::optional<std::string> notes;
  std::string created_at;
  std::string updated_at;

  static HealthRecordRow from_row(const db::Statement& row);
  // The same into this row, reusing its texts' buffers.
  void read(const db::Statement& row);
};

// The record with that id, deleted or not, or nullopt.
Result<std::optional<HealthRecordRow>> find_any(db::Connection& conn, std::string_view id);
// The record with that id, deleted or not; missing_row when there is none.
Result<HealthRecordRow> read_back(db::Connection& conn, std::string_view id);
// A pet's live records, newest date first (then newest created), one at a
// time into one reused row.
Result<void> for_each_live_for_pet(db::Connection& conn, std::string_view pet_id,
                                   const std::function<void(const HealthRecordRow&)>& fn);

// The pet's live records flagged for the weight chart, oldest day first.
Result<std::vector<HealthRecordRow>> list_live_chart_anchors(db::Connection& conn,
                                                             std::string_view pet_id);
// The pet's newest live records of one of `types` (latest day first), at
// most `limit`.
Result<std::vector<HealthRecordRow>> recent_live_of_types(
    db::Connection& conn, std::string_view pet_id, std::initializer_list<std::string_view> types,
    int limit);

// Writes every column of `row` (deleted_at stays NULL).
Result<void> insert(db::Connection& conn, const HealthRecordRow& row);
// Writes every column but id, pet_id, linked_expense_id and created_at.
Result<void> update(db::Connection& conn, const HealthRecordRow& row);
// Marks a live record deleted; false when there was none.
Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now);

}  // namespace tavvik::repo::health_records
