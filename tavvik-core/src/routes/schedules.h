/*
 * Declares the care-schedule endpoints, the request types they read and the code that writes their
 * replies. The member templates add a schedule's or a check-in's stored columns, in order, to any
 * writer with a chainable add, so one function serves a single-object builder and a list writer
 * alike. For the computed fields, schedule_facts reads check-in days and today's count into a
 * ScheduleFacts, and enriched_schedule_members appends that after the stored columns.
 * enrich_schedule does this for one row, while the list handler shares one `today` and one days
 * buffer across rows. Each request type has a static reader and reaches its handler wrapped in
 * http::Body, http::Query or http::OptionalBody.
 */
#pragma once
// Care schedules: recurring and one-time tasks of a pet or the household,
// their check-ins (with undo and snooze), the care log and the due scan.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/auth.h"
#include "tavvik/db/db.h"
#include "tavvik/error.h"
#include "tavvik/http/reply.h"
#include "tavvik/http/request.h"
#include "tavvik/json/json.h"
#include "tavvik/state.h"
#include "tavvik/util/dates.h"

#include "services/care.h"

namespace tavvik::routes::schedules {

// validate_schedule_category accepts only an exact element of this list, so a value added here is
// accepted at once by both create and update; the order has no effect on validation.
inline constexpr std::string_view kCategories[] = {"deworming", "vaccine",    "litter", "grooming",
                                                   "dental",    "medication", "other"};

// The members of a schedule and of a check-in, in stored column order, for
// any of the reply writers (json::ObjectBuilder, ObjectWriter,
// ObjectListWriter).
template <typename W>
void care_schedule_members(W& w, const services::care::CareScheduleRow& s) {
  // Twenty members: care_schedule_json sizes its ObjectBuilder with 20, and enrich_schedule uses
  // 24 (these plus four computed), so adding a member here means raising both numbers.
  // remind_times_json goes out as the stored text; the parsed list appears only in the enriched
  // form.
  w.add("id", s.id)
      .add("pet_id", s.pet_id)
      .add("title", s.title)
      .add("category", s.category)
      .add("recurrence_mode", s.recurrence_mode)
      .add("interval_days", s.interval_days)
      .add("last_completed_at", s.last_completed_at)
      .add("next_due_date", s.next_due_date)
      .add("remind_before_days", s.remind_before_days)
      .add("remind_time", s.remind_time)
      .add("linked_inventory_id", s.linked_inventory_id)
      .add("consume_quantity", s.consume_quantity)
      .add("sync_to_health_record", s.sync_to_health_record)
      .add("schedule_version", s.schedule_version)
      .add("enabled", s.enabled)
      .add("is_one_time", s.is_one_time)
      .add("remind_times_json", s.remind_times_json)
      .add("notes", s.notes)
      .add("created_at", s.created_at)
      .add("updated_at", s.updated_at);
}

template <typename W>
void care_log_members(W& w, const services::care::CareLogRow& l) {
  // Fourteen members, matching the 14 that care_log_json passes to its ObjectBuilder.
  w.add("id", l.id)
      .add("schedule_id", l.schedule_id)
      .add("pet_id", l.pet_id)
      .add("completed_at", l.completed_at)
      .add("completed_via", l.completed_via)
      .add("actor_name", l.actor_name)
      .add("prev_due_date", l.prev_due_date)
      .add("prev_last_completed_at", l.prev_last_completed_at)
      .add("consumed_inventory_id", l.consumed_inventory_id)
      .add("consumed_quantity", l.consumed_quantity)
      .add("synced_health_record_id", l.synced_health_record_id)
      .add("reverted_at", l.reverted_at)
      .add("notes", l.notes)
      .add("created_at", l.created_at);
}

// The reply forms of a schedule and a check-in.
json::OJson care_schedule_json(const services::care::CareScheduleRow& row);
json::OJson care_log_json(const services::care::CareLogRow& row);

// Exact, case-sensitive match against kCategories; else Validation.
Result<void> validate_schedule_category(std::string_view category);

// A schedule's computed fields: reminder times, streak, days since the last
// check-in and today's (UTC) check-in count.
struct ScheduleFacts {
  // Built by care::parse_remind_times from remind_times_json, with the remind_time column passed
  // in as well.
  std::vector<std::string> remind_times;
  // Computed by care::streak_days from the check-in days of the newest 90-day window
  // (kStreakWindowDays), the row's interval_days and today.
  std::int64_t streak_days = 0;
  // Computed by care::days_since_last from last_completed_at and today.
  std::optional<std::int64_t> days_since_last;
  // Counts check-ins on the date text formatted from the `today` given to schedule_facts, and
  // stays 0 whenever checkin_days returns false.
  std::int64_t today_completed_count = 0;
};

// `today` is the UTC day; `days` a buffer a list reuses for every schedule.
Result<ScheduleFacts> schedule_facts(db::Connection& conn,
                                     const services::care::CareScheduleRow& row,
                                     const util::Date& today, std::vector<util::Date>& days);

// The row's members followed by its computed fields.
template <typename W>
void enriched_schedule_members(W& w, const services::care::CareScheduleRow& row,
                               const ScheduleFacts& facts) {
  // list_schedules writes these same members through ObjectListWriter, so each item of GET
  // /schedules has the same shape as the body of a newly created schedule.
  care_schedule_members(w, row);
  w.add("remind_times", facts.remind_times)
      .add("streak_days", facts.streak_days)
      .add("days_since_last", facts.days_since_last)
      .add("today_completed_count", facts.today_completed_count);
}

// The row with its computed fields.
Result<json::OJson> enrich_schedule(db::Connection& conn,
                                    const services::care::CareScheduleRow& row);

struct ScheduleListQuery {
  std::optional<std::string> pet_id;
  static ScheduleListQuery from_query(http::QueryReader& q);
};

// title, category, interval_days and next_due_date are read with req_* readers, the rest with
// opt_*. interval_days must be sent even for a one-time task; create_schedule then ignores it and
// stores 0.
struct CreateScheduleRequest {
  std::optional<std::string> pet_id;
  std::string title;
  std::string category;
  std::optional<std::string> recurrence_mode;
  std::int64_t interval_days = 0;
  std::string next_due_date;
  std::optional<std::int64_t> remind_before_days;
  std::optional<std::string> remind_time;
  // When this list is non-empty it takes precedence over remind_time, and its first element fills
  // the remind_time column. For example, ["08:00", "20:00"] stores remind_time "08:00" and both
  // times in remind_times_json.
  std::optional<std::vector<std::string>> remind_times;
  std::optional<bool> is_one_time;
  std::optional<std::string> linked_inventory_id;
  std::optional<double> consume_quantity;
  std::optional<bool> sync_to_health_record;
  std::optional<std::string> notes;

  static CreateScheduleRequest from_json(json::Reader& r);
};

// Absent and null keep the stored value, except linked_inventory_id and
// notes, which null clears.
struct UpdateScheduleRequest {
  // No member here changes pet_id, is_one_time or remind_times_json, so update_schedule keeps
  // their stored values. title is applied as sent, without the trimming that create applies.
  std::optional<std::string> title;
  std::optional<std::string> category;
  std::optional<std::string> recurrence_mode;
  // Checked against care::kMinIntervalDays..care::kMaxIntervalDays, and only when the key is
  // present.
  std::optional<std::int64_t> interval_days;
  // schedule_version goes up only when the resulting date differs from the stored one; resending
  // the same date leaves, say, version 3 at 3.
  std::optional<std::string> next_due_date;
  // Applied as sent, without the clamp at zero that create applies.
  std::optional<std::int64_t> remind_before_days;
  // Replaces only the remind_time column; the stored remind_times_json list is left unchanged.
  std::optional<std::string> remind_time;
  json::Field<std::string> linked_inventory_id;
  std::optional<double> consume_quantity;
  std::optional<bool> sync_to_health_record;
  // Stored as 1 or 0, like sync_to_health_record.
  std::optional<bool> enabled;
  json::Field<std::string> notes;

  static UpdateScheduleRequest from_json(json::Reader& r);
};

// post_complete_schedule takes this as http::OptionalBody, so every member may be absent.
struct CompleteScheduleRequest {
  std::optional<std::string> completed_at;
  std::optional<std::string> completed_via;
  std::optional<std::string> notes;
  static CompleteScheduleRequest from_json(json::Reader& r);
};

// days is its only key, and post_snooze_schedule also takes the body as http::OptionalBody.
struct SnoozeScheduleRequest {
  std::optional<std::int64_t> days;
  static SnoozeScheduleRequest from_json(json::Reader& r);
};

Result<http::Reply> list_schedules(const AppState& state, http::Query<ScheduleListQuery> query);
Result<http::Reply> create_schedule(const AppState& state, http::Body<CreateScheduleRequest> body);
Result<http::Reply> update_schedule(const AppState& state, http::Path id,
                                    http::Body<UpdateScheduleRequest> body);
Result<http::Reply> delete_schedule(const AppState& state, http::Path id);

// The only handler declared here that also receives an AuthContext.
Result<http::Reply> post_complete_schedule(const AppState& state, http::Path id,
                                           http::OptionalBody<CompleteScheduleRequest> body,
                                           AuthContext auth);
Result<http::Reply> post_snooze_schedule(const AppState& state, http::Path id,
                                         http::OptionalBody<SnoozeScheduleRequest> body);
Result<http::Reply> post_undo_care_log(const AppState& state, http::Path id);
// Takes no query, unlike list_schedules.
Result<http::Reply> list_care_logs(const AppState& state);
Result<http::Reply> delete_care_log(const AppState& state, http::Path id);

// Takes no path, query or body, only the shared state.
Result<http::Reply> post_scan_due_notifications(const AppState& state);

}  // namespace tavvik::routes::schedules
