/*
 * Runs the reminder scan's queries on notification_logs and its source tables. Two reads collect
 * due care schedules and low-stock inventory items into vectors. insert_sent records an event that
 * was told, and mark_failed downgrades one. Each read prepares its statement from the sql
 * namespace and steps it to the end, so the scan and the benchmarks run the same text.
 */
#include "repo/notification_logs.h"

namespace tavvik::repo::notification_logs {

Result<std::int64_t> insert_sent(db::Connection& conn, std::string_view id,
                                 std::string_view short_token, std::string_view dedupe_key,
                                 std::string_view event_type, std::string_view payload_json,
                                 std::string_view now) {
  // execute's result is returned unchanged, so the ON CONFLICT(dedupe_key) DO NOTHING clause is
  // what makes a repeated key give 0 rather than an error.
  return conn.execute(sql::kInsertSent, id, short_token, dedupe_key, event_type, payload_json, now);
}

Result<std::vector<DueSchedule>> list_due_schedules(db::Connection& conn, std::string_view day) {
  auto st = TRY(conn.prepare(sql::kDueSchedules));
  st.bind(1, day);
  std::vector<DueSchedule> out;
  // TRY leaves with the error when a step fails, and a false step ends the loop, so a day with
  // nothing due gives an empty vector.
  while (TRY(st.step())) {
    out.push_back({st.text("id"), st.text("title"), st.text("next_due_date"),
                   st.integer("schedule_version"), st.opt_text("pet_name")});
  }
  return out;
}

Result<std::vector<LowStockItem>> list_low_stock(db::Connection& conn) {
  auto st = TRY(conn.prepare(sql::kLowStock));
  std::vector<LowStockItem> out;
  while (TRY(st.step())) {
    out.push_back({st.text("id"), st.text("name"), st.real("quantity"), st.text("unit")});
  }
  return out;
}

Result<void> mark_failed(db::Connection& conn, std::string_view id) {
  // Because of the status guard, a second call or a call on a row already failed changes nothing;
  // the change count is dropped, so an unknown id is not an error either.
  TRY(conn.execute(
      "UPDATE notification_logs SET status = 'failed' WHERE id = ?1 AND status = 'sent'", id));
  return {};
}

}  // namespace tavvik::repo::notification_logs
