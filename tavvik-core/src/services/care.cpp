#include "services/care.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "tavvik/db/helpers.h"
#include "tavvik/json/json.h"
#include "tavvik/util/clock.h"
#include "tavvik/util/money.h"
#include "tavvik/util/text.h"

#include "repo/common.h"
#include "repo/health_records.h"
#include "repo/inventory.h"
#include "repo/pets.h"

namespace tavvik::services::care {

namespace {

constexpr const char* kDateMessage = "完成日期格式須為 YYYY-MM-DD";
constexpr const char* kLogNotFound = "找不到該打卡紀錄";
constexpr std::int64_t kMinSnoozeDays = 1;
constexpr std::int64_t kMaxSnoozeDays = 90;
constexpr std::int64_t kDefaultSnoozeDays = 2;
// The last date the date arithmetic stores; later ones no longer have four
// year digits and sort before every real date.
constexpr util::Date kLastDate{9999, 12, 31};
constexpr int kStockDecimals = 6;
// A stock past a double's range has no number to show, and every later
// check-in would fail on it: such a result is refused.
constexpr const char* kStockOutOfRange = "庫存數量超出可記錄的範圍，請先修改該庫存品項的數量";

util::Date add_days_capped(const util::Date& d, std::int64_t days) {
  return std::min(util::add_days(d, days), kLastDate);
}

struct StockTaken {
  std::string item_id;
  double taken = 0;
  std::optional<LowStockWarning> warning;
};

Result<StockTaken> take_stock(db::Connection& conn, const repo::inventory::InventoryItemRow& item,
                              double consume, const std::string& now) {
  if (!std::isfinite(item.quantity)) {
    return std::unexpected(AppError::validation(kStockOutOfRange));
  }
  // An empty or negative stock (a peer's or an archive's) gives nothing and
  // is never raised; rounding never leaves more than there was.
  double remaining = item.quantity;
  if (item.quantity > 0) {
    remaining = std::min(round_stock(std::max(item.quantity - consume, 0.0)), item.quantity);
  }
  StockTaken out{item.id, round_stock(item.quantity - remaining), std::nullopt};
  if (remaining <= item.low_stock_threshold) {
    out.warning =
        LowStockWarning{item.id, item.name, remaining, item.unit, item.low_stock_threshold};
  }
  TRY_VOID(repo::inventory::set_quantity(conn, item.id, remaining, now));
  return out;
}

// The stamps a care write must come after: those of the rows it changes or
// takes back, and the latest check-in of its task. Other devices keep the
// newer of two copies of a row, so a write stamped by a clock behind theirs
// would lose to the very rows it replaces; with a right clock the stamp is
// simply now.
class Replaced {
 public:
  void add(const std::string& stamp) { stamps_.push_back(stamp); }
  void add(const std::optional<std::string>& stamp) {
    if (stamp) stamps_.push_back(*stamp);
  }
  Result<void> add_newest_checkin(db::Connection& conn, std::string_view schedule_id) {
    add(TRY(repo::care_logs::newest_created_at(conn, schedule_id)));
    return {};
  }
  std::string stamp() const { return db::now_iso_utc_after(stamps_); }

 private:
  std::vector<std::string> stamps_;
};

// Whether a one-time task that the undone check-in switched off may be
// switched on again: not when its pet has since been archived or deleted
// (archiving switches every task of the pet off on purpose).
Result<bool> may_reenable(db::Connection& conn, const CareScheduleRow& schedule) {
  if (schedule.is_one_time == 0 || schedule.enabled != 0) return false;
  if (!schedule.pet_id) return true;
  return repo::pets::active_exists(conn, *schedule.pet_id);
}

}  // namespace

double round_stock(double quantity) { return util::round_to(quantity, kStockDecimals); }

std::int64_t clamp_interval_days(std::int64_t interval_days) {
  return std::clamp<std::int64_t>(interval_days, 0, kMaxIntervalDays);
}

std::vector<std::string> parse_remind_times(std::string_view remind_times_json,
                                            std::string_view remind_time) {
  const std::vector<std::string> fallback{std::string(remind_time)};
  auto v = json::Json::parse(remind_times_json.begin(), remind_times_json.end(), nullptr, false);
  if (!v.is_array()) return fallback;
  std::vector<std::string> out;
  for (const auto& e : v) {
    if (!e.is_string()) return fallback;
    out.push_back(e.get<std::string>());
  }
  return out;
}

std::int64_t streak_days(const std::set<util::Date>& days, std::int64_t interval_days,
                         const util::Date& today) {
  std::vector<util::Date> list(days.begin(), days.end());
  return streak_days(std::span<util::Date>(list), interval_days, today);
}

std::int64_t streak_days(std::span<util::Date> days, std::int64_t interval_days,
                         const util::Date& today) {
  if (days.empty()) return 0;
  // Newest first; the check-in days come that way already.
  if (!std::is_sorted(days.begin(), days.end(), std::greater<>())) {
    std::sort(days.begin(), days.end(), std::greater<>());
  }
  const util::Date latest = days.front();
  const std::int64_t gap = util::days_between(latest, today);
  if (gap > std::max<std::int64_t>(clamp_interval_days(interval_days), 1)) return 0;
  std::int64_t streak = 1;
  util::Date day = latest;
  for (std::size_t i = 1; i < days.size(); ++i) {
    if (days[i] == day) continue;  // a repeat
    day = util::add_days(day, -1);
    if (days[i] != day) break;
    ++streak;
  }
  return streak;
}

std::optional<std::int64_t> days_since_last(const std::optional<std::string>& last_completed_at,
                                            const util::Date& today) {
  if (!last_completed_at) return std::nullopt;
  const auto date = util::parse_date(std::string_view(*last_completed_at).substr(0, 10));
  if (!date) return std::nullopt;
  return std::max<std::int64_t>(util::days_between(*date, today), 0);
}

std::string map_care_category_to_health_type(std::string_view category) {
  if (category == "deworming" || category == "vaccine" || category == "medication") {
    return std::string(category);
  }
  return "other";
}

Result<CompleteScheduleResult> complete_schedule(db::Pool& pool, std::string_view schedule_id,
                                                 const std::optional<std::string>& completed_at,
                                                 const std::string& completed_via,
                                                 const std::optional<std::string>& actor_name,
                                                 const std::optional<std::string>& notes) {
  std::string date_text;
  if (completed_at && util::trim_ws(*completed_at).size() == 10) {
    date_text = *completed_at;
  } else {
    date_text = util::format_date(util::today_utc());
  }
  const auto completion = util::parse_date(date_text);
  if (!completion) return std::unexpected(AppError::validation(kDateMessage));

  auto conn = TRY(pool.acquire());
  auto tx = TRY(conn.begin_immediate());
  auto found = TRY(repo::care_schedules::find_any(conn, schedule_id));
  if (!found) return std::unexpected(AppError::not_found(kScheduleNotFound));
  CareScheduleRow schedule = std::move(*found);

  util::Date base = *completion;
  if (schedule.recurrence_mode == "fixed") {
    base = util::parse_date(schedule.next_due_date).value_or(*completion);
  }
  util::Date next_due = add_days_capped(base, clamp_interval_days(schedule.interval_days));
  // Several times a day: the task stays due until the day's last check-in.
  // A list of two or more times has a comma, so most tasks skip the parse.
  if (schedule.is_one_time == 0 && schedule.interval_days == 1 &&
      schedule.remind_times_json.find(',') != std::string::npos) {
    const auto times = parse_remind_times(schedule.remind_times_json, schedule.remind_time);
    if (times.size() >= 2) {
      const auto logged = TRY(repo::care_logs::count_checkins_on(conn, schedule.id, date_text));
      if (static_cast<std::size_t>(logged + 1) < times.size()) next_due = *completion;
    }
  }
  // By id alone: a soft-deleted item still gives up its stock.
  std::optional<repo::inventory::InventoryItemRow> item;
  if (schedule.consume_quantity > 0 && schedule.linked_inventory_id) {
    item = TRY(repo::inventory::find_any(conn, *schedule.linked_inventory_id));
  }
  Replaced replaced;
  replaced.add(schedule.updated_at);
  if (item) replaced.add(item->updated_at);
  TRY_VOID(replaced.add_newest_checkin(conn, schedule.id));
  const std::string now = replaced.stamp();

  std::optional<std::string> record_id;
  if (schedule.sync_to_health_record != 0 && schedule.pet_id) {
    record_id = db::new_ulid();
    TRY_VOID(repo::health_records::insert(
        conn, {.id = *record_id,
               .pet_id = *schedule.pet_id,
               .record_type = map_care_category_to_health_type(schedule.category),
               .title = schedule.title,
               .recorded_at = date_text,
               .show_on_weight_chart = 1,
               .attachment_urls = "[]",
               .notes = notes,
               .created_at = now,
               .updated_at = now}));
  }

  std::optional<StockTaken> stock;
  if (item) stock = TRY(take_stock(conn, *item, schedule.consume_quantity, now));

  // The reply is what was written: nothing else can change these rows
  // inside the transaction, so they are not read back.
  CompleteScheduleResult result{
      .log = {.id = db::new_ulid(),
              .schedule_id = schedule.id,
              .pet_id = schedule.pet_id,
              .completed_at = date_text,
              .completed_via = completed_via,
              .actor_name = actor_name,
              .prev_due_date = schedule.next_due_date,
              .prev_last_completed_at = schedule.last_completed_at,
              .consumed_inventory_id = stock ? std::optional(stock->item_id) : std::nullopt,
              .consumed_quantity = stock ? stock->taken : 0,
              .synced_health_record_id = record_id,
              .reverted_at = std::nullopt,
              .notes = notes,
              .created_at = now,
              // A task that was already off (a second tap on a finished
              // task, a PATCH, its pet's archiving) is not this check-in's.
              .switched_schedule_off = schedule.is_one_time != 0 && schedule.enabled != 0 ? 1 : 0},
      .schedule = {},
      .low_stock_warning = stock ? stock->warning : std::nullopt};
  TRY_VOID(repo::care_logs::insert(conn, result.log));

  schedule.last_completed_at = date_text;
  schedule.next_due_date = util::format_date(next_due);
  if (schedule.is_one_time != 0) schedule.enabled = 0;
  schedule.updated_at = now;
  TRY_VOID(repo::care_schedules::record_checkin(conn, schedule.id, date_text,
                                                schedule.next_due_date, schedule.enabled, now));
  result.schedule = std::move(schedule);
  TRY_VOID(tx.commit());
  return result;
}

Result<CareLogRow> undo_care_log(db::Pool& pool, std::string_view log_id) {
  auto conn = TRY(pool.acquire());
  auto tx = TRY(conn.begin_immediate());
  auto found = TRY(repo::care_logs::find_any(conn, log_id));
  if (!found) return std::unexpected(AppError::not_found(kLogNotFound));
  const CareLogRow log = std::move(*found);
  if (log.reverted_at) return std::unexpected(AppError::validation("該筆打卡紀錄已經撤銷過了"));
  // Deleted check-ins still count: they moved the dates all the same.
  if (TRY(repo::care_logs::newest_unreverted_id(conn, log.schedule_id)) != log.id) {
    return std::unexpected(AppError::validation("僅支援撤銷該護理任務最近一次有效打卡"));
  }
  const auto schedule = TRY(repo::care_schedules::find_any(conn, log.schedule_id));
  // By id alone, as the check-in took it; an item gone since gets nothing.
  std::optional<repo::inventory::InventoryItemRow> item;
  if (log.consumed_inventory_id && log.consumed_quantity > 0) {
    item = TRY(repo::inventory::find_any(conn, *log.consumed_inventory_id));
  }
  std::optional<repo::health_records::HealthRecordRow> record;
  if (log.synced_health_record_id) {
    record = TRY(repo::health_records::find_any(conn, *log.synced_health_record_id));
  }
  Replaced replaced;
  replaced.add(log.created_at);
  replaced.add(log.deleted_at);
  if (schedule) replaced.add(schedule->updated_at);
  if (item) replaced.add(item->updated_at);
  if (record) replaced.add(record->updated_at);
  TRY_VOID(replaced.add_newest_checkin(conn, log.schedule_id));
  const std::string now = replaced.stamp();

  bool reenable = false;
  if (log.switched_schedule_off != 0 && schedule) reenable = TRY(may_reenable(conn, *schedule));
  TRY_VOID(repo::care_schedules::restore_checkin(conn, log.schedule_id, log.prev_due_date,
                                                 log.prev_last_completed_at, reenable, now));

  if (item) {
    const double restored = round_stock(item->quantity + log.consumed_quantity);
    if (!std::isfinite(restored)) return std::unexpected(AppError::validation(kStockOutOfRange));
    TRY_VOID(repo::inventory::set_quantity(conn, item->id, restored, now));
  }
  if (record) {
    // A tombstone, so the LAN exchange carries the removal to the other side.
    TRY(repo::health_records::soft_delete(conn, record->id, now));
  }
  TRY_VOID(repo::care_logs::mark_reverted(conn, log.id, now));
  CareLogRow stored = TRY(repo::care_logs::read_back(conn, log.id));
  TRY_VOID(tx.commit());
  return stored;
}

Result<CareScheduleRow> snooze_schedule(db::Pool& pool, std::string_view schedule_id,
                                        std::optional<std::int64_t> days) {
  const std::int64_t n = days.value_or(kDefaultSnoozeDays);
  if (n < kMinSnoozeDays || n > kMaxSnoozeDays) {
    return std::unexpected(AppError::validation("推遲天數須介於 1 至 90 天"));
  }
  auto conn = TRY(pool.acquire());
  // Read and move together, so a check-in in between is never overwritten.
  auto tx = TRY(conn.begin_immediate());
  auto found = TRY(repo::care_schedules::find_any(conn, schedule_id));
  if (!found) return std::unexpected(AppError::not_found(kScheduleNotFound));
  const util::Date today = util::today_utc();
  const util::Date due = util::parse_date(found->next_due_date).value_or(today);
  const std::string next = util::format_date(add_days_capped(std::max(due, today), n));
  Replaced replaced;
  replaced.add(found->updated_at);
  TRY_VOID(replaced.add_newest_checkin(conn, found->id));
  TRY_VOID(repo::care_schedules::snooze(conn, found->id, next, replaced.stamp()));
  CareScheduleRow stored = TRY(repo::care_schedules::read_back(conn, found->id));
  TRY_VOID(tx.commit());
  return stored;
}

Result<void> delete_care_log(db::Pool& pool, std::string_view log_id) {
  auto conn = TRY(pool.acquire());
  // Read and stamp together, so the stamp follows the row it hides.
  auto tx = TRY(conn.begin_immediate());
  const auto log = TRY(repo::care_logs::find_any(conn, log_id));
  if (!log || log->deleted_at) {
    return std::unexpected(AppError::not_found("找不到該筆打卡紀錄"));
  }
  Replaced replaced;
  replaced.add(log->created_at);
  replaced.add(log->reverted_at);
  TRY_VOID(replaced.add_newest_checkin(conn, log->schedule_id));
  if (!TRY(repo::care_logs::soft_delete(conn, log->id, replaced.stamp()))) {
    return std::unexpected(AppError::not_found("找不到該筆打卡紀錄"));
  }
  TRY_VOID(tx.commit());
  return {};
}

}  // namespace tavvik::services::care
