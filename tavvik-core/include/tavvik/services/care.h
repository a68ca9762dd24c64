#pragma once
// Care schedules and their check-ins: the row records, the due-date rules,
// the check-in with its undo, and the snooze.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"
#include "tavvik/json/json.h"
#include "tavvik/util/dates.h"

namespace tavvik::services::care {

// Recurring tasks repeat every 1..3650 days; one-time tasks store 0.
inline constexpr std::int64_t kMinIntervalDays = 1;
inline constexpr std::int64_t kMaxIntervalDays = 3650;
inline constexpr const char* kIntervalMessage = "間隔天數須介於 1 至 3650 天";
inline constexpr const char* kScheduleNotFound = "找不到該護理計畫";

// A care_schedules row as read with SELECT * (deleted_at left out).
struct CareScheduleRow {
  std::string id;
  std::optional<std::string> pet_id;
  std::string title;
  std::string category;
  std::string recurrence_mode;
  std::int64_t interval_days = 0;
  std::optional<std::string> last_completed_at;
  std::string next_due_date;
  std::int64_t remind_before_days = 1;
  std::string remind_time;
  std::optional<std::string> linked_inventory_id;
  double consume_quantity = 0;
  std::int64_t sync_to_health_record = 0;
  std::int64_t schedule_version = 1;
  std::int64_t enabled = 1;
  std::int64_t is_one_time = 0;
  std::string remind_times_json;
  std::optional<std::string> notes;
  std::string created_at;
  std::string updated_at;

  static CareScheduleRow from_row(const db::Statement& row);
};

json::OJson care_schedule_json(const CareScheduleRow& row);

// A care_logs row as read with SELECT * (deleted_at left out).
struct CareLogRow {
  std::string id;
  std::string schedule_id;
  std::optional<std::string> pet_id;
  std::string completed_at;
  std::string completed_via;
  std::optional<std::string> actor_name;
  std::string prev_due_date;
  std::optional<std::string> prev_last_completed_at;
  std::optional<std::string> consumed_inventory_id;
  double consumed_quantity = 0;
  std::optional<std::string> synced_health_record_id;
  std::optional<std::string> reverted_at;
  std::optional<std::string> notes;
  std::string created_at;

  static CareLogRow from_row(const db::Statement& row);
};

json::OJson care_log_json(const CareLogRow& row);

struct LowStockWarning {
  std::string inventory_id;
  std::string name;
  double remaining_quantity = 0;
  std::string unit;
  double low_stock_threshold = 0;
};

struct CompleteScheduleResult {
  CareLogRow log;
  CareScheduleRow schedule;
  std::optional<LowStockWarning> low_stock_warning;
};

json::OJson complete_result_json(const CompleteScheduleResult& result);

// ---- pure rules ----

// The stored interval brought into 0..3650, so that no row (imported or
// exchanged ones included) can push a date out of range.
std::int64_t clamp_interval_days(std::int64_t interval_days);

// The reminder times of one day: the stored JSON list of texts, or the single
// remind_time when the list does not read. "[]" gives an empty list.
std::vector<std::string> parse_remind_times(std::string_view remind_times_json,
                                            std::string_view remind_time);

// Consecutive check-in days ending at the latest one, or 0 once the latest is
// more than max(interval, 1) days before today.
std::int64_t streak_days(const std::set<util::Date>& days, std::int64_t interval_days,
                         const util::Date& today);

// Whole days from the first ten characters of last_completed_at to today,
// never below 0; nullopt when there is no readable date.
std::optional<std::int64_t> days_since_last(const std::optional<std::string>& last_completed_at,
                                            const util::Date& today);

// The health record type a check-in of this schedule category writes.
std::string map_care_category_to_health_type(std::string_view category);

// ---- database work ----

// The schedule by id alone (deleted and disabled ones included).
Result<std::optional<CareScheduleRow>> find_schedule(db::Connection& conn, std::string_view id);
// The read-back of a row that must exist.
Result<CareScheduleRow> load_schedule(db::Connection& conn, std::string_view id);
Result<CareLogRow> load_log(db::Connection& conn, std::string_view id);

// One check-in, in one immediate transaction.
Result<CompleteScheduleResult> complete_schedule(db::Pool& pool, std::string_view schedule_id,
                                                 const std::optional<std::string>& completed_at,
                                                 const std::string& completed_via,
                                                 const std::optional<std::string>& actor_name,
                                                 const std::optional<std::string>& notes);

// Takes back the newest live check-in of its schedule, in one immediate
// transaction: dates, stock, the synced health record and a one-time task's
// switch.
Result<CareLogRow> undo_care_log(db::Pool& pool, std::string_view log_id);

// Moves the due date `days` (1..90, default 2) past the later of the due
// date and today (UTC) and raises schedule_version.
Result<CareScheduleRow> snooze_schedule(db::Pool& pool, std::string_view schedule_id,
                                        std::optional<std::int64_t> days);

}  // namespace tavvik::services::care
