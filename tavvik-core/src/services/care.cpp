#include "tavvik/services/care.h"

#include <algorithm>
#include <utility>

#include "tavvik/db/helpers.h"
#include "tavvik/util/clock.h"
#include "tavvik/util/text.h"

#include "repo/common.h"

namespace tavvik::services::care {

namespace {

constexpr const char* kDateMessage = "完成日期格式須為 YYYY-MM-DD";
constexpr const char* kLogNotFound = "找不到該打卡紀錄";
constexpr std::int64_t kMinSnoozeDays = 1;
constexpr std::int64_t kMaxSnoozeDays = 90;
constexpr std::int64_t kDefaultSnoozeDays = 2;

using json::nullable;

// Check-ins already logged for one day that are neither undone nor deleted.
Result<std::int64_t> live_checkins_on(db::Connection& conn, std::string_view schedule_id,
                                      std::string_view date) {
  auto st = TRY(conn.prepare(
      "SELECT COUNT(*) AS n FROM care_logs WHERE schedule_id = ?1 "
      "AND substr(completed_at, 1, 10) = ?2 AND reverted_at IS NULL AND deleted_at IS NULL"));
  st.bind_all(schedule_id, date);
  TRY(st.step());
  return st.integer("n");
}

struct StockTaken {
  std::string item_id;
  double taken = 0;
  std::optional<LowStockWarning> warning;
};

Result<std::optional<StockTaken>> take_stock(db::Connection& conn, const std::string& item_id,
                                             double consume, const std::string& now) {
  std::optional<StockTaken> out;
  {
    // By id alone: a soft-deleted item still gives up its stock.
    auto st = TRY(conn.prepare(
        "SELECT name, quantity, unit, low_stock_threshold FROM inventory_items WHERE id = ?1"));
    st.bind(1, item_id);
    if (!TRY(st.step())) return out;
    const double quantity = st.real("quantity");
    const double remaining = std::max(quantity - consume, 0.0);
    const double threshold = st.real("low_stock_threshold");
    out = StockTaken{item_id, quantity - remaining, std::nullopt};
    if (remaining <= threshold) {
      out->warning =
          LowStockWarning{item_id, st.text("name"), remaining, st.text("unit"), threshold};
    }
    TRY(conn.execute("UPDATE inventory_items SET quantity = ?1, updated_at = ?2 WHERE id = ?3",
                     remaining, now, item_id));
  }
  return out;
}

// Whether a one-time task switched off by a check-in may be switched on
// again: not when its pet has since been archived or deleted (archiving
// switches every task of the pet off on purpose).
Result<bool> may_reenable(db::Connection& conn, const CareScheduleRow& schedule) {
  if (schedule.is_one_time == 0 || schedule.enabled != 0) return false;
  if (!schedule.pet_id) return true;
  auto st = TRY(conn.prepare(
      "SELECT id FROM pets WHERE id = ?1 AND status = 'active' AND deleted_at IS NULL"));
  st.bind(1, *schedule.pet_id);
  return TRY(st.step());
}

}  // namespace

CareScheduleRow CareScheduleRow::from_row(const db::Statement& row) {
  CareScheduleRow s;
  s.id = row.text("id");
  s.pet_id = row.opt_text("pet_id");
  s.title = row.text("title");
  s.category = row.text("category");
  s.recurrence_mode = row.text("recurrence_mode");
  s.interval_days = row.integer("interval_days");
  s.last_completed_at = row.opt_text("last_completed_at");
  s.next_due_date = row.text("next_due_date");
  s.remind_before_days = row.integer("remind_before_days");
  s.remind_time = row.text("remind_time");
  s.linked_inventory_id = row.opt_text("linked_inventory_id");
  s.consume_quantity = row.real("consume_quantity");
  s.sync_to_health_record = row.integer("sync_to_health_record");
  s.schedule_version = row.integer("schedule_version");
  s.enabled = row.integer("enabled");
  s.is_one_time = row.integer("is_one_time");
  s.remind_times_json = row.text("remind_times_json");
  s.notes = row.opt_text("notes");
  s.created_at = row.text("created_at");
  s.updated_at = row.text("updated_at");
  return s;
}

json::OJson care_schedule_json(const CareScheduleRow& s) {
  json::OJson o = json::OJson::object();
  o["id"] = s.id;
  o["pet_id"] = nullable(s.pet_id);
  o["title"] = s.title;
  o["category"] = s.category;
  o["recurrence_mode"] = s.recurrence_mode;
  o["interval_days"] = s.interval_days;
  o["last_completed_at"] = nullable(s.last_completed_at);
  o["next_due_date"] = s.next_due_date;
  o["remind_before_days"] = s.remind_before_days;
  o["remind_time"] = s.remind_time;
  o["linked_inventory_id"] = nullable(s.linked_inventory_id);
  o["consume_quantity"] = s.consume_quantity;
  o["sync_to_health_record"] = s.sync_to_health_record;
  o["schedule_version"] = s.schedule_version;
  o["enabled"] = s.enabled;
  o["is_one_time"] = s.is_one_time;
  o["remind_times_json"] = s.remind_times_json;
  o["notes"] = nullable(s.notes);
  o["created_at"] = s.created_at;
  o["updated_at"] = s.updated_at;
  return o;
}

CareLogRow CareLogRow::from_row(const db::Statement& row) {
  CareLogRow l;
  l.id = row.text("id");
  l.schedule_id = row.text("schedule_id");
  l.pet_id = row.opt_text("pet_id");
  l.completed_at = row.text("completed_at");
  l.completed_via = row.text("completed_via");
  l.actor_name = row.opt_text("actor_name");
  l.prev_due_date = row.text("prev_due_date");
  l.prev_last_completed_at = row.opt_text("prev_last_completed_at");
  l.consumed_inventory_id = row.opt_text("consumed_inventory_id");
  l.consumed_quantity = row.real("consumed_quantity");
  l.synced_health_record_id = row.opt_text("synced_health_record_id");
  l.reverted_at = row.opt_text("reverted_at");
  l.notes = row.opt_text("notes");
  l.created_at = row.text("created_at");
  return l;
}

json::OJson care_log_json(const CareLogRow& l) {
  json::OJson o = json::OJson::object();
  o["id"] = l.id;
  o["schedule_id"] = l.schedule_id;
  o["pet_id"] = nullable(l.pet_id);
  o["completed_at"] = l.completed_at;
  o["completed_via"] = l.completed_via;
  o["actor_name"] = nullable(l.actor_name);
  o["prev_due_date"] = l.prev_due_date;
  o["prev_last_completed_at"] = nullable(l.prev_last_completed_at);
  o["consumed_inventory_id"] = nullable(l.consumed_inventory_id);
  o["consumed_quantity"] = l.consumed_quantity;
  o["synced_health_record_id"] = nullable(l.synced_health_record_id);
  o["reverted_at"] = nullable(l.reverted_at);
  o["notes"] = nullable(l.notes);
  o["created_at"] = l.created_at;
  return o;
}

json::OJson complete_result_json(const CompleteScheduleResult& r) {
  json::OJson o = json::OJson::object();
  o["log"] = care_log_json(r.log);
  o["schedule"] = care_schedule_json(r.schedule);
  if (r.low_stock_warning) {
    const auto& w = *r.low_stock_warning;
    json::OJson wj = json::OJson::object();
    wj["inventory_id"] = w.inventory_id;
    wj["name"] = w.name;
    wj["remaining_quantity"] = w.remaining_quantity;
    wj["unit"] = w.unit;
    wj["low_stock_threshold"] = w.low_stock_threshold;
    o["low_stock_warning"] = std::move(wj);
  } else {
    o["low_stock_warning"] = nullptr;
  }
  return o;
}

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
  if (days.empty()) return 0;
  const util::Date latest = *days.rbegin();
  const std::int64_t gap = util::days_between(latest, today);
  if (gap > std::max<std::int64_t>(clamp_interval_days(interval_days), 1)) return 0;
  std::int64_t streak = 1;
  util::Date day = latest;
  while (true) {
    day = util::add_days(day, -1);
    if (!days.contains(day)) break;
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

Result<std::optional<CareScheduleRow>> find_schedule(db::Connection& conn, std::string_view id) {
  auto st = TRY(conn.prepare("SELECT * FROM care_schedules WHERE id = ?1"));
  st.bind(1, id);
  if (!TRY(st.step())) return std::optional<CareScheduleRow>();
  return std::optional<CareScheduleRow>(CareScheduleRow::from_row(st));
}

Result<CareScheduleRow> load_schedule(db::Connection& conn, std::string_view id) {
  auto found = TRY(find_schedule(conn, id));
  if (!found) return std::unexpected(repo::missing_row("care_schedules", id));
  return std::move(*found);
}

Result<CareLogRow> load_log(db::Connection& conn, std::string_view id) {
  auto st = TRY(conn.prepare("SELECT * FROM care_logs WHERE id = ?1"));
  st.bind(1, id);
  if (!TRY(st.step())) return std::unexpected(repo::missing_row("care_logs", id));
  return CareLogRow::from_row(st);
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
  auto found = TRY(find_schedule(conn, schedule_id));
  if (!found) return std::unexpected(AppError::not_found(kScheduleNotFound));
  const CareScheduleRow schedule = std::move(*found);

  const auto times = parse_remind_times(schedule.remind_times_json, schedule.remind_time);
  const std::size_t daily_times = std::max<std::size_t>(times.size(), 1);

  util::Date base = *completion;
  if (schedule.recurrence_mode == "fixed") {
    base = util::parse_date(schedule.next_due_date).value_or(*completion);
  }
  util::Date next_due = util::add_days(base, clamp_interval_days(schedule.interval_days));
  // Several times a day: the task stays due until the day's last check-in.
  if (schedule.is_one_time == 0 && schedule.interval_days == 1 && daily_times >= 2) {
    const auto logged = TRY(live_checkins_on(conn, schedule.id, date_text));
    if (static_cast<std::size_t>(logged + 1) < daily_times) next_due = *completion;
  }
  const std::string next_due_text = util::format_date(next_due);
  const std::string now = db::now_iso_utc();

  std::optional<std::string> record_id;
  if (schedule.sync_to_health_record != 0 && schedule.pet_id) {
    record_id = db::new_ulid();
    TRY(conn.execute(
        "INSERT INTO health_records (id, pet_id, record_type, title, recorded_at, dosage, "
        "clinic_name, show_on_weight_chart, attachment_urls, notes, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, NULL, NULL, 1, '[]', ?6, ?7, ?7)",
        *record_id, *schedule.pet_id, map_care_category_to_health_type(schedule.category),
        schedule.title, date_text, notes, now));
  }

  std::optional<StockTaken> stock;
  if (schedule.consume_quantity > 0 && schedule.linked_inventory_id) {
    stock = TRY(take_stock(conn, *schedule.linked_inventory_id, schedule.consume_quantity, now));
  }
  std::optional<std::string> consumed_id;
  double consumed = 0;
  if (stock) {
    consumed_id = stock->item_id;
    consumed = stock->taken;
  }

  const std::string log_id = db::new_ulid();
  TRY(conn.execute(
      "INSERT INTO care_logs (id, schedule_id, pet_id, completed_at, completed_via, actor_name, "
      "prev_due_date, prev_last_completed_at, consumed_inventory_id, consumed_quantity, "
      "synced_health_record_id, reverted_at, notes, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, NULL, ?12, ?13)",
      log_id, schedule.id, schedule.pet_id, date_text, completed_via, actor_name,
      schedule.next_due_date, schedule.last_completed_at, consumed_id, consumed, record_id, notes,
      now));

  const std::int64_t enabled = schedule.is_one_time != 0 ? 0 : schedule.enabled;
  TRY(conn.execute(
      "UPDATE care_schedules SET last_completed_at = ?1, next_due_date = ?2, enabled = ?3, "
      "updated_at = ?4 WHERE id = ?5",
      date_text, next_due_text, enabled, now, schedule.id));

  CompleteScheduleResult result{TRY(load_log(conn, log_id)), TRY(load_schedule(conn, schedule.id)),
                                stock ? stock->warning : std::nullopt};
  TRY_VOID(tx.commit());
  return result;
}

Result<CareLogRow> undo_care_log(db::Pool& pool, std::string_view log_id) {
  auto conn = TRY(pool.acquire());
  auto tx = TRY(conn.begin_immediate());
  CareLogRow log;
  {
    auto st = TRY(conn.prepare("SELECT * FROM care_logs WHERE id = ?1"));
    st.bind(1, log_id);
    if (!TRY(st.step())) return std::unexpected(AppError::not_found(kLogNotFound));
    log = CareLogRow::from_row(st);
  }
  if (log.reverted_at) return std::unexpected(AppError::validation("該筆打卡紀錄已經撤銷過了"));
  {
    // Deleted check-ins still count: they moved the dates all the same.
    auto st =
        TRY(conn.prepare("SELECT id FROM care_logs WHERE schedule_id = ?1 AND reverted_at IS NULL "
                         "ORDER BY created_at DESC, rowid DESC LIMIT 1"));
    st.bind(1, log.schedule_id);
    if (!TRY(st.step()) || st.text("id") != log.id) {
      return std::unexpected(AppError::validation("僅支援撤銷該護理任務最近一次有效打卡"));
    }
  }
  const std::string now = db::now_iso_utc();

  bool reenable = false;
  if (const auto schedule = TRY(find_schedule(conn, log.schedule_id))) {
    reenable = TRY(may_reenable(conn, *schedule));
  }
  TRY(conn.execute(
      "UPDATE care_schedules SET next_due_date = ?1, last_completed_at = ?2, updated_at = ?3, "
      "enabled = CASE WHEN ?4 = 1 THEN 1 ELSE enabled END WHERE id = ?5",
      log.prev_due_date, log.prev_last_completed_at, now, reenable, log.schedule_id));

  if (log.consumed_inventory_id && log.consumed_quantity > 0) {
    TRY(conn.execute(
        "UPDATE inventory_items SET quantity = quantity + ?1, updated_at = ?2 WHERE id = ?3",
        log.consumed_quantity, now, *log.consumed_inventory_id));
  }
  if (log.synced_health_record_id) {
    // A tombstone, so the LAN exchange carries the removal to the other side.
    TRY(
        conn.execute("UPDATE health_records SET deleted_at = ?1, updated_at = ?1 "
                     "WHERE id = ?2 AND deleted_at IS NULL",
                     now, *log.synced_health_record_id));
  }
  TRY(conn.execute("UPDATE care_logs SET reverted_at = ?1 WHERE id = ?2", now, log.id));
  CareLogRow stored = TRY(load_log(conn, log.id));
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
  auto found = TRY(find_schedule(conn, schedule_id));
  if (!found) return std::unexpected(AppError::not_found(kScheduleNotFound));
  const util::Date today = util::today_utc();
  const util::Date due = util::parse_date(found->next_due_date).value_or(today);
  const std::string next = util::format_date(util::add_days(std::max(due, today), n));
  TRY(conn.execute(
      "UPDATE care_schedules SET next_due_date = ?1, schedule_version = schedule_version + 1, "
      "updated_at = ?2 WHERE id = ?3",
      next, db::now_iso_utc(), found->id));
  CareScheduleRow stored = TRY(load_schedule(conn, found->id));
  TRY_VOID(tx.commit());
  return stored;
}

}  // namespace tavvik::services::care
