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

#include "services/care.h"

namespace tavvik::routes::schedules {

inline constexpr std::string_view kCategories[] = {"deworming", "vaccine",    "litter", "grooming",
                                                   "dental",    "medication", "other"};

// The reply forms of a schedule and a check-in, members in stored column
// order.
json::OJson care_schedule_json(const services::care::CareScheduleRow& row);
json::OJson care_log_json(const services::care::CareLogRow& row);

// Exact, case-sensitive match against kCategories; else Validation.
Result<void> validate_schedule_category(std::string_view category);

// The row with its computed fields: reminder times, streak, days since the
// last check-in and today's (UTC) check-in count.
Result<json::OJson> enrich_schedule(db::Connection& conn,
                                    const services::care::CareScheduleRow& row);

struct ScheduleListQuery {
  std::optional<std::string> pet_id;
  static ScheduleListQuery from_query(http::QueryReader& q);
};

struct CreateScheduleRequest {
  std::optional<std::string> pet_id;
  std::string title;
  std::string category;
  std::optional<std::string> recurrence_mode;
  std::int64_t interval_days = 0;
  std::string next_due_date;
  std::optional<std::int64_t> remind_before_days;
  std::optional<std::string> remind_time;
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
  std::optional<std::string> title;
  std::optional<std::string> category;
  std::optional<std::string> recurrence_mode;
  std::optional<std::int64_t> interval_days;
  std::optional<std::string> next_due_date;
  std::optional<std::int64_t> remind_before_days;
  std::optional<std::string> remind_time;
  json::Field<std::string> linked_inventory_id;
  std::optional<double> consume_quantity;
  std::optional<bool> sync_to_health_record;
  std::optional<bool> enabled;
  json::Field<std::string> notes;

  static UpdateScheduleRequest from_json(json::Reader& r);
};

struct CompleteScheduleRequest {
  std::optional<std::string> completed_at;
  std::optional<std::string> completed_via;
  std::optional<std::string> notes;
  static CompleteScheduleRequest from_json(json::Reader& r);
};

struct SnoozeScheduleRequest {
  std::optional<std::int64_t> days;
  static SnoozeScheduleRequest from_json(json::Reader& r);
};

Result<http::Reply> list_schedules(const AppState& state, http::Query<ScheduleListQuery> query);
Result<http::Reply> create_schedule(const AppState& state, http::Body<CreateScheduleRequest> body);
Result<http::Reply> update_schedule(const AppState& state, http::Path id,
                                    http::Body<UpdateScheduleRequest> body);
Result<http::Reply> delete_schedule(const AppState& state, http::Path id);

Result<http::Reply> post_complete_schedule(const AppState& state, http::Path id,
                                           http::OptionalBody<CompleteScheduleRequest> body,
                                           AuthContext auth);
Result<http::Reply> post_snooze_schedule(const AppState& state, http::Path id,
                                         http::OptionalBody<SnoozeScheduleRequest> body);
Result<http::Reply> post_undo_care_log(const AppState& state, http::Path id);
Result<http::Reply> list_care_logs(const AppState& state);
Result<http::Reply> delete_care_log(const AppState& state, http::Path id);

Result<http::Reply> post_scan_due_notifications(const AppState& state);

}  // namespace tavvik::routes::schedules
