#pragma once
// The rules of care schedules and their check-ins: the due dates, the
// check-in with its undo, and the snooze. The rows live in repo/.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"
#include "tavvik/util/dates.h"

#include "repo/care_logs.h"
#include "repo/care_schedules.h"

namespace tavvik::services::care {

// Recurring tasks repeat every 1..3650 days; one-time tasks store 0.
inline constexpr std::int64_t kMinIntervalDays = 1;
inline constexpr std::int64_t kMaxIntervalDays = 3650;
inline constexpr const char* kIntervalMessage = "間隔天數須介於 1 至 3650 天";
inline constexpr const char* kScheduleNotFound = "找不到該護理計畫";

using repo::care_logs::CareLogRow;
using repo::care_schedules::CareScheduleRow;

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

// ---- pure rules ----

// Stock is kept to the decimals a person writes (six), so that doses like 0.1
// add up to the quantity on the label instead of leaving float dust. Every
// write that moves a stock rounds with it.
double round_stock(double quantity);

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
// The same over days in any order, repeats allowed; sorts them in place.
std::int64_t streak_days(std::span<util::Date> days, std::int64_t interval_days,
                         const util::Date& today);

// Whole days from the first ten characters of last_completed_at to today,
// never below 0; nullopt when there is no readable date.
std::optional<std::int64_t> days_since_last(const std::optional<std::string>& last_completed_at,
                                            const util::Date& today);

// The health record type a check-in of this schedule category writes.
std::string map_care_category_to_health_type(std::string_view category);

// ---- database work ----

// One check-in, in one immediate transaction. It never raises the stock,
// and refuses an item whose stock is no finite number.
Result<CompleteScheduleResult> complete_schedule(db::Pool& pool, std::string_view schedule_id,
                                                 const std::optional<std::string>& completed_at,
                                                 const std::string& completed_via,
                                                 const std::optional<std::string>& actor_name,
                                                 const std::optional<std::string>& notes);

// Takes back the newest live check-in of its schedule, in one immediate
// transaction: dates, stock, the synced health record and a one-time task's
// switch. Refused when the stock given back would pass a double's range.
Result<CareLogRow> undo_care_log(db::Pool& pool, std::string_view log_id);

// Hides a live check-in and takes nothing back; NotFound when there is no
// live check-in with that id.
Result<void> delete_care_log(db::Pool& pool, std::string_view log_id);

// Moves the due date `days` (1..90, default 2) past the later of the due
// date and today (UTC) and raises schedule_version.
Result<CareScheduleRow> snooze_schedule(db::Pool& pool, std::string_view schedule_id,
                                        std::optional<std::int64_t> days);

}  // namespace tavvik::services::care
