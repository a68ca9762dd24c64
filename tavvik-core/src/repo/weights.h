#pragma once
// The `weight_logs` table: the row, its mapping and its reads and writes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

#include "repo/common.h"

namespace tavvik::repo::weights {

// The statement texts the reads below run, for the benchmarks to run as
// they stand.
namespace sql {
// The reading order of a pet's weights; the first row is the latest.
inline constexpr std::string_view kLiveForPet =
    "SELECT * FROM weight_logs WHERE pet_id = ?1 AND deleted_at IS NULL "
    "ORDER BY recorded_at DESC, created_at DESC, rowid DESC";
inline constexpr std::string_view kLatestLiveForPet =
    "SELECT * FROM weight_logs WHERE pet_id = ?1 AND deleted_at IS NULL "
    "ORDER BY recorded_at DESC, created_at DESC, rowid DESC LIMIT 1";
// kLiveForPet read backwards.
inline constexpr std::string_view kLiveForPetOldestFirst =
    "SELECT * FROM weight_logs WHERE pet_id = ?1 AND deleted_at IS NULL "
    "ORDER BY recorded_at ASC, created_at ASC, rowid ASC";
inline constexpr std::string_view kLiveForPetSince =
    "SELECT * FROM weight_logs "
    "WHERE pet_id = ?1 AND (?2 IS NULL OR recorded_at >= ?2) AND deleted_at IS NULL "
    "ORDER BY recorded_at DESC, created_at DESC, rowid DESC";
inline constexpr std::string_view kInsert =
    "INSERT INTO weight_logs (id, pet_id, weight_kg, recorded_at, source_type, source_name, "
    "bcs_score, notes, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
}  // namespace sql

// One row of `weight_logs` without `deleted_at`; always kilograms.
struct WeightLogRow {
  std::string id;
  std::string pet_id;
  double weight_kg = 0;
  std::string recorded_at;
  std::string source_type;
  std::optional<std::string> source_name;
  std::optional<std::int64_t> bcs_score;
  std::optional<std::string> notes;
  std::string created_at;
  std::string updated_at;

  // Reads the current row of a `SELECT * FROM weight_logs` statement by name.
  static WeightLogRow from_row(const db::Statement& row);
  // The same into this row, reusing its buffers (for long lists).
  void read(const db::Statement& row);
};

// The same columns as views into the statement's current row, for lists
// written straight into a reply: valid only until the next row is read.
struct WeightLogView {
  std::string_view id;
  std::string_view pet_id;
  double weight_kg = 0;
  std::string_view recorded_at;
  std::string_view source_type;
  std::optional<std::string_view> source_name;
  std::optional<std::int64_t> bcs_score;
  std::optional<std::string_view> notes;
  std::string_view created_at;
  std::string_view updated_at;
};

// The row with that id, deleted or not, or nullopt.
Result<std::optional<AnyRow<WeightLogRow>>> find_any(db::Connection& conn, std::string_view id);
// The row with that id, deleted or not; missing_row when there is none.
Result<WeightLogRow> read_back(db::Connection& conn, std::string_view id);
// A pet's live weights, newest day first, the later-created first within a day.
Result<std::vector<WeightLogRow>> list_live_for_pet(db::Connection& conn, std::string_view pet_id);
// The same rows as views, with no copy of their texts.
Result<void> for_each_live_view_for_pet(db::Connection& conn, std::string_view pet_id,
                                        const std::function<void(const WeightLogView&)>& fn);
// The same rows in the opposite order (oldest day first), one at a time.
Result<void> for_each_live_for_pet_oldest_first(db::Connection& conn, std::string_view pet_id,
                                                const std::function<void(const WeightLogRow&)>& fn);
// A pet's live weights from `start` on (every one without a start), as their
// day and weight only (the day a view valid during the call).
Result<void> for_each_weight_since(
    db::Connection& conn, std::string_view pet_id, const std::optional<std::string>& start,
    const std::function<void(std::string_view recorded_at, double weight_kg)>& fn);
// The first row list_live_for_pet would give, or nullopt.
Result<std::optional<WeightLogRow>> latest_live_for_pet(db::Connection& conn,
                                                        std::string_view pet_id);

// Writes every column of `row` (deleted_at stays NULL).
Result<void> insert(db::Connection& conn, const WeightLogRow& row);
// Writes every column but id, pet_id and created_at.
Result<void> update(db::Connection& conn, const WeightLogRow& row);
// Marks a live weight deleted; false when there was none.
Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now);

}  // namespace tavvik::repo::weights
