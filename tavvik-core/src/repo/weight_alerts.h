#pragma once
// The `weight_alerts` table: the row, its mapping and its reads and writes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

namespace tavvik::repo::weight_alerts {

// The statement texts the reads below run, for the benchmarks to run as they
// stand.
namespace sql {
// Oldest first: the order the rules are evaluated in.
inline constexpr std::string_view kEnabledForPet =
    "SELECT * FROM weight_alerts WHERE pet_id = ?1 AND enabled = 1 AND deleted_at IS NULL "
    "ORDER BY created_at ASC, rowid ASC";
}  // namespace sql

// One row of `weight_alerts` without `deleted_at`.
struct WeightAlertRow {
  std::string id;
  std::string pet_id;
  std::string alert_mode;
  double threshold_value = 0;
  std::int64_t window_days = 90;
  std::string message;
  std::int64_t enabled = 1;
  std::int64_t triggered = 0;
  std::optional<std::string> last_triggered_at;
  std::string created_at;
  std::string updated_at;

  static WeightAlertRow from_row(const db::Statement& row);
};

// The rule with that id, deleted or not, or nullopt.
Result<std::optional<WeightAlertRow>> find_any(db::Connection& conn, std::string_view id);
// The rule with that id, deleted or not; missing_row when there is none.
Result<WeightAlertRow> read_back(db::Connection& conn, std::string_view id);
// A pet's live rules, newest first.
Result<std::vector<WeightAlertRow>> list_live_for_pet(db::Connection& conn,
                                                      std::string_view pet_id);
// A pet's live, enabled rules, oldest first (the order they are evaluated in).
Result<std::vector<WeightAlertRow>> list_enabled_for_pet(db::Connection& conn,
                                                         std::string_view pet_id);

// Writes every column of `row` (deleted_at stays NULL).
Result<void> insert(db::Connection& conn, const WeightAlertRow& row);
// Writes the editable columns: threshold_value, window_days, message, enabled
// and updated_at.
Result<void> update(db::Connection& conn, const WeightAlertRow& row);
// Marks a live rule deleted; false when there was none.
Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now);
// Re-arms any rule with that id and switches it on; false when there is none.
Result<bool> reset(db::Connection& conn, std::string_view id, std::string_view now);
// Stamps a firing: `last_triggered_at` and `updated_at` = stamp, and with
// `set_triggered` also `triggered` = 1, but then only on a rule not yet
// triggered. True when a row changed, i.e. the firing counts.
Result<bool> mark_triggered(db::Connection& conn, std::string_view id, std::string_view stamp,
                            bool set_triggered);

}  // namespace tavvik::repo::weight_alerts
