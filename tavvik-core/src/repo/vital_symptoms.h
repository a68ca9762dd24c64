#pragma once
// The `vital_symptom_logs` table: symptoms, stool and urine notes,
// temperatures and custom measurements, each read joined with the name of the
// intake it is linked to.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

#include "repo/calendar.h"

namespace tavvik::repo::vital_symptoms {

// The statement texts the reads below run, for the benchmarks to run as they
// stand.
namespace sql {
// The month rows the calendar shows: ?1 from, ?2 until, ?3 the pet or NULL.
inline constexpr std::string_view kDatedIn =
    "SELECT id, pet_id, recorded_date AS date, title, NULL AS detail_text, "
    "severity AS detail_number, NULL AS currency FROM vital_symptom_logs "
    "WHERE deleted_at IS NULL AND recorded_date >= ?1 AND recorded_date < ?2 "
    "AND (?3 IS NULL OR pet_id = ?3)";
// A pet's live entries dated ?2 or later, newest first, at most ?3.
std::string live_since();
}  // namespace sql

// The columns a new entry is written with (deleted_at stays NULL,
// updated_at = created_at).
struct VitalSymptomRow {
  std::string id;
  std::string pet_id;
  std::string recorded_date;
  std::optional<std::string> recorded_time;
  std::string log_kind;
  std::string title;
  std::optional<std::int64_t> severity;
  std::optional<double> numeric_value;
  std::optional<std::string> unit;
  std::optional<std::string> linked_intake_id;
  std::string attachment_urls;  // JSON text
  std::optional<std::string> notes;
  std::string created_at;
};

// An entry with `linked_intake_name`: the item name of the intake row its
// link names, whatever that intake's state or pet (null without a match).
struct VitalSymptomJoinedRow {
  std::string id;
  std::string pet_id;
  std::string recorded_date;
  std::optional<std::string> recorded_time;
  std::string log_kind;
  std::string title;
  std::optional<std::int64_t> severity;
  std::optional<double> numeric_value;
  std::optional<std::string> unit;
  std::optional<std::string> linked_intake_id;
  std::optional<std::string> linked_intake_name;
  std::string attachment_urls;  // JSON text as stored
  std::optional<std::string> notes;
  std::string created_at;

  static VitalSymptomJoinedRow from_row(const db::Statement& row);
};

// The entry with that id, deleted or not; missing_row when there is none.
Result<VitalSymptomJoinedRow> read_back(db::Connection& conn, std::string_view id);
// A pet's newest live entries: latest day, then latest time (none counts as
// 00:00), then latest created; at most `limit`.
Result<std::vector<VitalSymptomJoinedRow>> latest_live_for_pet(db::Connection& conn,
                                                               std::string_view pet_id, int limit);
// A pet's live entries dated on or after `from_date` (as text), latest day
// first, then latest created (the clock time plays no part); at most `limit`.
Result<std::vector<VitalSymptomJoinedRow>> live_since(db::Connection& conn, std::string_view pet_id,
                                                      std::string_view from_date, int limit);

Result<void> insert(db::Connection& conn, const VitalSymptomRow& row);
// Marks a live entry deleted; false when there was none.
Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now);

}  // namespace tavvik::repo::vital_symptoms
