#include "repo/notification_logs.h"

namespace tavvik::repo::notification_logs {

Result<std::int64_t> insert_sent(db::Connection& conn, std::string_view id,
                                 std::string_view short_token, std::string_view dedupe_key,
                                 std::string_view event_type, std::string_view payload_json,
                                 std::string_view now) {
  return conn.execute(
      "INSERT INTO notification_logs (id, short_token, dedupe_key, channel_id, event_type, "
      "payload_json, status, created_at) VALUES (?1, ?2, ?3, NULL, ?4, ?5, 'sent', ?6) "
      "ON CONFLICT(dedupe_key) DO NOTHING",
      id, short_token, dedupe_key, event_type, payload_json, now);
}

Result<void> mark_failed(db::Connection& conn, std::string_view id) {
  TRY(conn.execute(
      "UPDATE notification_logs SET status = 'failed' WHERE id = ?1 AND status = 'sent'", id));
  return {};
}

}  // namespace tavvik::repo::notification_logs
