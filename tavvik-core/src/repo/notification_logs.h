#pragma once
// The `notification_logs` table: one row per reminder event told to the
// household, keyed by its dedupe key.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

namespace tavvik::repo::notification_logs {

// The statement texts the scan runs, for the benchmarks to run as they stand.
namespace sql {
// Enabled, live schedules due on or before ?1 with their pet's name; those
// of a soft-deleted pet stay out, a shared one (or one whose pet row is
// gone) comes with a null name.
inline constexpr std::string_view kDueSchedules =
    "SELECT cs.id, cs.title, cs.next_due_date, cs.schedule_version, p.name AS pet_name "
    "FROM care_schedules cs LEFT JOIN pets p ON p.id = cs.pet_id "
    "WHERE cs.enabled = 1 AND cs.deleted_at IS NULL AND cs.next_due_date <= ?1 "
    "AND (cs.pet_id IS NULL OR p.deleted_at IS NULL) "
    "ORDER BY cs.next_due_date ASC, cs.created_at ASC, cs.id ASC";
inline constexpr std::string_view kLowStock =
    "SELECT id, name, quantity, unit FROM inventory_items "
    "WHERE quantity <= low_stock_threshold AND deleted_at IS NULL "
    "ORDER BY quantity ASC, name ASC, id ASC";
inline constexpr std::string_view kInsertSent =
    "INSERT INTO notification_logs (id, short_token, dedupe_key, channel_id, event_type, "
    "payload_json, status, created_at) VALUES (?1, ?2, ?3, NULL, ?4, ?5, 'sent', ?6) "
    "ON CONFLICT(dedupe_key) DO NOTHING";
}  // namespace sql

struct DueSchedule {
  std::string id;
  std::string title;
  std::string next_due_date;
  std::int64_t schedule_version = 0;
  std::optional<std::string> pet_name;
};

struct LowStockItem {
  std::string id;
  std::string name;
  double quantity = 0;
  std::string unit;
};

// What a scan may tell about, most overdue first.
Result<std::vector<DueSchedule>> list_due_schedules(db::Connection& conn, std::string_view day);
// Live items at or below their threshold, the lowest first.
Result<std::vector<LowStockItem>> list_low_stock(db::Connection& conn);

// A 'sent' row without a channel. Gives 1 when written, 0 when a row with
// the same dedupe key is already there; a clash of short_token fails with
// the UNIQUE constraint error.
Result<std::int64_t> insert_sent(db::Connection& conn, std::string_view id,
                                 std::string_view short_token, std::string_view dedupe_key,
                                 std::string_view event_type, std::string_view payload_json,
                                 std::string_view now);
// Marks the row 'failed' if it is still 'sent'.
Result<void> mark_failed(db::Connection& conn, std::string_view id);

}  // namespace tavvik::repo::notification_logs
