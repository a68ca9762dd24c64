// Check-ins of care schedules: complete, snooze, undo, the care log and the
// due-reminder scan.

#include <utility>

#include "tavvik/services/notifications.h"

#include "repo/care_logs.h"
#include "routes/schedules.h"

namespace tavvik::routes::schedules {

namespace care = services::care;

namespace {

// The care log shows the newest check-ins only.
constexpr int kCareLogListLimit = 50;

// Written straight into text: the check-in is the tap the user makes daily,
// and building its ~35 members as values cost more than its statements.
std::string complete_result_text(const care::CompleteScheduleResult& r) {
  json::ObjectWriter w;
  care_log_members(w.object("log"), r.log);
  care_schedule_members(w.end().object("schedule"), r.schedule);
  w.end();
  if (r.low_stock_warning) {
    const auto& warning = *r.low_stock_warning;
    w.object("low_stock_warning")
        .add("inventory_id", warning.inventory_id)
        .add("name", warning.name)
        .add("remaining_quantity", warning.remaining_quantity)
        .add("unit", warning.unit)
        .add("low_stock_threshold", warning.low_stock_threshold)
        .end();
  } else {
    w.add("low_stock_warning", nullptr);
  }
  return w.done();
}

}  // namespace

CompleteScheduleRequest CompleteScheduleRequest::from_json(json::Reader& r) {
  CompleteScheduleRequest q;
  q.completed_at = r.opt_string("completed_at");
  q.completed_via = r.opt_string("completed_via");
  q.notes = r.opt_string("notes");
  return q;
}

SnoozeScheduleRequest SnoozeScheduleRequest::from_json(json::Reader& r) {
  return SnoozeScheduleRequest{r.opt_int("days")};
}

// POST /schedules/{id}/complete
// Optional body: completed_at (10 bytes after trimming, else today UTC),
// completed_via (default "desktop"), notes. One transaction: logs the
// check-in, moves the due date, may write a health record and take stock.
// Reply: {log, schedule, low_stock_warning}.
// Errors: Validation (date, a stock that is no finite number), NotFound,
// Database (also an unknown completed_via).
Result<http::Reply> post_complete_schedule(const AppState& state, http::Path id,
                                           http::OptionalBody<CompleteScheduleRequest> body,
                                           AuthContext auth) {
  const CompleteScheduleRequest req = body.value.value_or(CompleteScheduleRequest{});
  const auto result =
      TRY(care::complete_schedule(*state.db, id.value, req.completed_at,
                                  req.completed_via.value_or("desktop"), auth.actor_id, req.notes));
  return http::Reply::bytes("application/json", complete_result_text(result));
}

// POST /schedules/{id}/snooze
// Optional body: days (1..90, default 2). Reply: CareScheduleRow.
// Errors: Validation (days), NotFound, Database.
Result<http::Reply> post_snooze_schedule(const AppState& state, http::Path id,
                                         http::OptionalBody<SnoozeScheduleRequest> body) {
  const std::optional<std::int64_t> days = body.value ? body.value->days : std::nullopt;
  const auto row = TRY(care::snooze_schedule(*state.db, id.value, days));
  return http::Reply::ok(care_schedule_json(row));
}

// POST /care-logs/{id}/undo
// Takes back the schedule's newest non-reverted check-in. Reply: CareLogRow.
// Errors: NotFound, Validation (already reverted, not the newest, a stock
// given back past a double's range), Database.
Result<http::Reply> post_undo_care_log(const AppState& state, http::Path id) {
  const auto log = TRY(care::undo_care_log(*state.db, id.value));
  return http::Reply::ok(care_log_json(log));
}

// GET /care-logs
// The 50 newest check-ins not deleted (reverted ones included), newest first.
// Reply: [CareLogRow]. Errors: Database.
Result<http::Reply> list_care_logs(const AppState& state) {
  auto conn = TRY(state.db->acquire());
  const auto logs = TRY(repo::care_logs::list_latest_live(conn, kCareLogListLimit));
  json::OJson out = json::OJson::array();
  for (const auto& log : logs) out.push_back(care_log_json(log));
  return http::Reply::ok(out);
}

// DELETE /care-logs/{id}
// Hides a check-in; takes nothing back. Reply: 204.
// Errors: NotFound (unknown or already deleted), Database.
Result<http::Reply> delete_care_log(const AppState& state, http::Path id) {
  TRY_VOID(care::delete_care_log(*state.db, id.value));
  return http::Reply::no_content();
}

// POST /notifications/scan-due
// Runs the due-reminder scan. Reply: PendingDesktopNotification, or null when
// nothing new was found. Errors: Database.
Result<http::Reply> post_scan_due_notifications(const AppState& state) {
  const auto pending = TRY(services::notifications::scan_due_notifications(state));
  if (!pending) return http::Reply::ok(json::OJson(nullptr));
  return http::Reply::ok(services::notifications::pending_notification_json(*pending));
}

}  // namespace tavvik::routes::schedules
