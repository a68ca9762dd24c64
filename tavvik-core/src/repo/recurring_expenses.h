#pragma once
// The `recurring_expenses` table: templates that post paid expenses.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

namespace tavvik::repo::recurring_expenses {

// The statement texts the reads below run, for the benchmarks to run as they
// stand.
namespace sql {
// Whether any template is due on or before ?1 (no transaction is opened otherwise).
inline constexpr std::string_view kAnyDue =
    "SELECT 1 FROM recurring_expenses WHERE enabled = 1 AND deleted_at IS NULL"
    " AND next_due_date <= ?1 LIMIT 1";
// The templates due on or before ?1.
std::string due();
inline constexpr std::string_view kSetNextDue =
    "UPDATE recurring_expenses SET next_due_date = ?1, "
    "updated_at = stamp_after(updated_at, ?2) WHERE id = ?3";
}  // namespace sql

// Interval bounds every write and every date step keeps to, whatever a row
// brought in by import or LAN exchange holds.
inline constexpr std::int64_t kMinIntervalDays = 1;
inline constexpr std::int64_t kMaxIntervalDays = 3650;

std::int64_t clamp_interval(std::int64_t days);

// One row without its tombstone; also the API record.
struct RecurringExpenseRow {
  std::string id;
  std::optional<std::string> pet_id;
  std::string category;
  std::string item_name;
  std::string currency;
  std::int64_t amount_minor = 0;
  std::int64_t interval_days = 30;
  std::string next_due_date;
  std::optional<std::string> vendor;
  std::int64_t enabled = 1;
  std::optional<std::string> notes;
  std::string created_at;
  std::string updated_at;

  static RecurringExpenseRow from_row(const db::Statement& st);
};

// Live templates, disabled ones included, by next due date.
Result<std::vector<RecurringExpenseRow>> list_live(db::Connection& conn);
// By id, soft-deleted rows included; missing_row when there is none.
Result<RecurringExpenseRow> read_back(db::Connection& conn, std::string_view id);
Result<std::optional<RecurringExpenseRow>> find_live(db::Connection& conn, std::string_view id);

// Inserts every column of `row` (deleted_at null).
Result<void> insert(db::Connection& conn, const RecurringExpenseRow& row);
// Sets deleted_at and updated_at on a live row; false when none matched.
Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now);

// Enabled live templates whose next due date (as text) is not after `today`.
Result<bool> any_due(db::Connection& conn, std::string_view today);
Result<std::vector<RecurringExpenseRow>> list_due(db::Connection& conn, std::string_view today);

Result<void> set_next_due(db::Connection& conn, std::string_view id, std::string_view next_due,
                          std::string_view now);

}  // namespace tavvik::repo::recurring_expenses
