// Care schedules: list, create, change and delete.

#include "routes/schedules.h"

#include <algorithm>
#include <span>
#include <utility>

#include "tavvik/db/helpers.h"
#include "tavvik/util/clock.h"
#include "tavvik/util/text.h"

#include "repo/care_logs.h"
#include "repo/care_schedules.h"

namespace tavvik::routes::schedules {

namespace care = services::care;

namespace {

constexpr const char* kModeMessage = "週期模式必須為 dynamic 或 fixed";
// The newest check-in days the streak looks at.
constexpr int kStreakWindowDays = 90;

Result<void> validate_mode(std::string_view mode) {
  if (mode != "dynamic" && mode != "fixed")
    return std::unexpected(AppError::validation(kModeMessage));
  return {};
}

Result<void> validate_interval(std::int64_t interval_days) {
  if (interval_days < care::kMinIntervalDays || interval_days > care::kMaxIntervalDays) {
    return std::unexpected(AppError::validation(care::kIntervalMessage));
  }
  return {};
}

}  // namespace

json::OJson care_schedule_json(const care::CareScheduleRow& row) {
  json::ObjectBuilder b(20);
  care_schedule_members(b, row);
  return b.done();
}

json::OJson care_log_json(const care::CareLogRow& row) {
  json::ObjectBuilder b(14);
  care_log_members(b, row);
  return b.done();
}

Result<void> validate_schedule_category(std::string_view category) {
  if (std::ranges::find(kCategories, category) == std::end(kCategories)) {
    return std::unexpected(AppError::validation("無效的護理任務分類"));
  }
  return {};
}

Result<ScheduleFacts> schedule_facts(db::Connection& conn, const care::CareScheduleRow& row,
                                     const util::Date& today, std::vector<util::Date>& days) {
  ScheduleFacts facts;
  const std::string today_text = util::format_date(today);
  // A day with no check-in among the newest days needs no count of its own:
  // most tasks in a list are not done yet today.
  if (TRY(repo::care_logs::checkin_days(conn, row.id, kStreakWindowDays, today_text, days))) {
    facts.today_completed_count = TRY(repo::care_logs::count_checkins_on(conn, row.id, today_text));
  }
  facts.remind_times = care::parse_remind_times(row.remind_times_json, row.remind_time);
  facts.streak_days = care::streak_days(std::span<util::Date>(days), row.interval_days, today);
  facts.days_since_last = care::days_since_last(row.last_completed_at, today);
  return facts;
}

Result<json::OJson> enrich_schedule(db::Connection& conn, const care::CareScheduleRow& row) {
  std::vector<util::Date> days;
  const auto facts = TRY(schedule_facts(conn, row, util::today_utc(), days));
  json::ObjectBuilder b(24);
  enriched_schedule_members(b, row, facts);
  return b.done();
}

ScheduleListQuery ScheduleListQuery::from_query(http::QueryReader& q) {
  return ScheduleListQuery{q.opt_string("pet_id")};
}

CreateScheduleRequest CreateScheduleRequest::from_json(json::Reader& r) {
  CreateScheduleRequest q;
  q.pet_id = r.opt_string("pet_id");
  q.title = r.req_string("title");
  q.category = r.req_string("category");
  q.recurrence_mode = r.opt_string("recurrence_mode");
  q.interval_days = r.req_int("interval_days");
  q.next_due_date = r.req_string("next_due_date");
  q.remind_before_days = r.opt_int("remind_before_days");
  q.remind_time = r.opt_string("remind_time");
  q.remind_times = r.opt_string_list("remind_times");
  q.is_one_time = r.opt_bool("is_one_time");
  q.linked_inventory_id = r.opt_string("linked_inventory_id");
  q.consume_quantity = r.opt_double("consume_quantity");
  q.sync_to_health_record = r.opt_bool("sync_to_health_record");
  q.notes = r.opt_string("notes");
  return q;
}

UpdateScheduleRequest UpdateScheduleRequest::from_json(json::Reader& r) {
  UpdateScheduleRequest q;
  q.title = r.opt_string("title");
  q.category = r.opt_string("category");
  q.recurrence_mode = r.opt_string("recurrence_mode");
  q.interval_days = r.opt_int("interval_days");
  q.next_due_date = r.opt_string("next_due_date");
  q.remind_before_days = r.opt_int("remind_before_days");
  q.remind_time = r.opt_string("remind_time");
  q.linked_inventory_id = r.field_string("linked_inventory_id");
  q.consume_quantity = r.opt_double("consume_quantity");
  q.sync_to_health_record = r.opt_bool("sync_to_health_record");
  q.enabled = r.opt_bool("enabled");
  q.notes = r.field_string("notes");
  return q;
}

// GET /schedules?pet_id=
// Live schedules, enabled first, then by due date. With pet_id (even empty)
// only that pet's and the shared ones. Reply: [CareScheduleDto].
// Errors: Database.
Result<http::Reply> list_schedules(const AppState& state, http::Query<ScheduleListQuery> query) {
  auto conn = TRY(state.db->acquire());
  // One read snapshot for the list and each schedule's two reads: each
  // statement on its own took and dropped the WAL read lock again.
  auto tx = TRY(conn.begin_deferred());
  const auto rows = TRY(repo::care_schedules::list_live(conn, query.value.pet_id));
  const util::Date today = util::today_utc();
  std::vector<util::Date> days;
  json::ObjectListWriter out;
  for (const auto& row : rows) {
    enriched_schedule_members(out.next(), row, TRY(schedule_facts(conn, row, today, days)));
  }
  return http::Reply::bytes("application/json", out.done());
}

// POST /schedules
// Body: CreateScheduleRequest. Defaults: mode "dynamic", remind_before_days 1
// (negative: 0), remind_times [remind_time or "09:00"], consume_quantity 0
// (negative: 0). One-time tasks store interval 0. Reply: 201, CareScheduleDto.
// Errors: Validation (title, category, mode, interval), Database (also an
// unknown pet or inventory item).
Result<http::Reply> create_schedule(const AppState& state, http::Body<CreateScheduleRequest> body) {
  const auto& req = body.value;
  const std::string title = util::trim_ws(req.title);
  if (title.empty()) return std::unexpected(AppError::validation("請輸入護理任務名稱"));
  TRY_VOID(validate_schedule_category(req.category));
  const double consume = std::max(req.consume_quantity.value_or(0.0), 0.0);
  const std::string mode = req.recurrence_mode.value_or("dynamic");
  TRY_VOID(validate_mode(mode));
  const bool one_time = req.is_one_time.value_or(false);
  std::int64_t interval = 0;
  if (!one_time) {
    TRY_VOID(validate_interval(req.interval_days));
    interval = req.interval_days;
  }
  const std::string id = db::new_ulid();
  const std::string now = db::now_iso_utc();
  const std::int64_t remind_before = std::max<std::int64_t>(req.remind_before_days.value_or(1), 0);
  std::vector<std::string> times;
  if (req.remind_times && !req.remind_times->empty()) {
    times = *req.remind_times;
  } else {
    times.push_back(req.remind_time.value_or("09:00"));
  }

  auto conn = TRY(state.db->acquire());
  TRY_VOID(repo::care_schedules::insert(
      conn, {.id = id,
             .pet_id = req.pet_id,
             .title = title,
             .category = req.category,
             .recurrence_mode = mode,
             .interval_days = interval,
             .last_completed_at = std::nullopt,
             .next_due_date = req.next_due_date,
             .remind_before_days = remind_before,
             .remind_time = times.front(),
             .linked_inventory_id = req.linked_inventory_id,
             .consume_quantity = consume,
             .sync_to_health_record = req.sync_to_health_record.value_or(false) ? 1 : 0,
             .schedule_version = 1,
             .enabled = 1,
             .is_one_time = one_time ? 1 : 0,
             .remind_times_json = json::string_list_to_text(times),
             .notes = req.notes,
             .created_at = now,
             .updated_at = now}));
  const auto row = TRY(repo::care_schedules::read_back(conn, id));
  return http::Reply::created(TRY(enrich_schedule(conn, row)));
}

// PATCH /schedules/{id}
// Body: UpdateScheduleRequest (every key optional). Found by id alone, so a
// deleted schedule is rewritten but stays deleted. A new next_due_date raises
// schedule_version. Runs in one transaction with its read, so a concurrent
// check-in is never partly overwritten. Reply: CareScheduleRow (no computed
// fields). Errors: NotFound, Validation (category, mode, interval), Database.
Result<http::Reply> update_schedule(const AppState& state, http::Path id,
                                    http::Body<UpdateScheduleRequest> body) {
  const auto& req = body.value;
  auto conn = TRY(state.db->acquire());
  auto tx = TRY(conn.begin_immediate());
  auto found = TRY(repo::care_schedules::find_any(conn, id.value));
  if (!found) return std::unexpected(AppError::not_found(care::kScheduleNotFound));
  care::CareScheduleRow row = std::move(*found);
  const std::string stored_due = row.next_due_date;

  if (req.title) row.title = *req.title;
  if (req.category) {
    TRY_VOID(validate_schedule_category(*req.category));
    row.category = *req.category;
  }
  if (req.recurrence_mode) {
    TRY_VOID(validate_mode(*req.recurrence_mode));
    row.recurrence_mode = *req.recurrence_mode;
  }
  if (req.interval_days) {
    TRY_VOID(validate_interval(*req.interval_days));
    row.interval_days = *req.interval_days;
  }
  if (req.next_due_date) row.next_due_date = *req.next_due_date;
  if (req.remind_before_days) row.remind_before_days = *req.remind_before_days;
  if (req.remind_time) row.remind_time = *req.remind_time;
  req.linked_inventory_id.apply_to(row.linked_inventory_id);
  if (req.consume_quantity) row.consume_quantity = *req.consume_quantity;
  if (req.sync_to_health_record) row.sync_to_health_record = *req.sync_to_health_record ? 1 : 0;
  if (req.enabled) row.enabled = *req.enabled ? 1 : 0;
  req.notes.apply_to(row.notes);
  if (row.next_due_date != stored_due) ++row.schedule_version;

  row.updated_at = db::now_iso_utc();
  TRY_VOID(repo::care_schedules::update(conn, row));
  const auto stored = TRY(repo::care_schedules::read_back(conn, row.id));
  TRY_VOID(tx.commit());
  return http::Reply::ok(care_schedule_json(stored));
}

// DELETE /schedules/{id}
// Soft delete of a live schedule; its care logs stay. Reply: 204.
// Errors: NotFound (unknown or already deleted), Database.
Result<http::Reply> delete_schedule(const AppState& state, http::Path id) {
  auto conn = TRY(state.db->acquire());
  if (!TRY(repo::care_schedules::soft_delete(conn, id.value, db::now_iso_utc()))) {
    return std::unexpected(AppError::not_found(care::kScheduleNotFound));
  }
  return http::Reply::no_content();
}

}  // namespace tavvik::routes::schedules
