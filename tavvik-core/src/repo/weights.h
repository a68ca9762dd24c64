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

// The row with that id, deleted or not, or nullopt.
Result<std::optional<AnyRow<WeightLogRow>>> find_any(db::Connection& conn, std::string_view id);
// The row with that id, deleted or not; missing_row when there is none.
Result<WeightLogRow> read_back(db::Connection& conn, std::string_view id);
// A pet's live weights, newest day first, the later-created first within a day.
Result<std::vector<WeightLogRow>> list_live_for_pet(db::Connection& conn, std::string_view pet_id);
// The same rows one at a time, read into one reused row.
Result<void> for_each_live_for_pet(db::Connection& conn, std::string_view pet_id,
                                   const std::function<void(const WeightLogRow&)>& fn);
// Same, from `start` on (every row without a start).
Result<std::vector<WeightLogRow>> list_live_for_pet_since(db::Connection& conn,
                                                          std::string_view pet_id,
                                                          const std::optional<std::string>& start);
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
