#include "repo/care_logs.h"

#include "repo/common.h"

namespace tavvik::repo::care_logs {

Result<std::vector<CareLogRow>> list_latest_live(db::Connection& conn, int limit) {
  return query_all<CareLogRow>(conn,
                               "SELECT * FROM care_logs WHERE deleted_at IS NULL "
                               "ORDER BY created_at DESC, rowid DESC LIMIT ?1",
                               limit);
}

Result<std::vector<std::string>> checkin_days(db::Connection& conn, std::string_view schedule_id,
                                              int limit) {
  auto st =
      TRY(conn.prepare("SELECT DISTINCT substr(completed_at, 1, 10) AS d FROM care_logs "
                       "WHERE schedule_id = ?1 AND reverted_at IS NULL AND deleted_at IS NULL "
                       "ORDER BY d DESC LIMIT ?2"));
  st.bind_all(schedule_id, limit);
  std::vector<std::string> days;
  while (TRY(st.step())) days.push_back(st.text("d"));
  return days;
}

Result<std::int64_t> count_checkins_on(db::Connection& conn, std::string_view schedule_id,
                                       std::string_view day) {
  auto st = TRY(conn.prepare(
      "SELECT COUNT(*) AS n FROM care_logs WHERE schedule_id = ?1 "
      "AND substr(completed_at, 1, 10) = ?2 AND reverted_at IS NULL AND deleted_at IS NULL"));
  st.bind_all(schedule_id, day);
  TRY(st.step());
  return st.integer("n");
}

Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now) {
  const auto changed = TRY(conn.execute(
      "UPDATE care_logs SET deleted_at = ?1 WHERE id = ?2 AND deleted_at IS NULL", now, id));
  return changed > 0;
}

}  // namespace tavvik::repo::care_logs
