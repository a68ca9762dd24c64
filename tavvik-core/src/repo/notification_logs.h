#pragma once
// The `notification_logs` table: one row per reminder event told to the
// household, keyed by its dedupe key.

#include <cstdint>
#include <string_view>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

namespace tavvik::repo::notification_logs {

// A 'sent' row without a channel. Gives 1 when written, 0 when a row with
// the same dedupe key is already there; a clash of short_token fails with
// the UNIQUE constraint error.
Result<std::int64_t> insert_sent(db::Connection& conn, std::string_view id,
                                 std::string_view short_token, std::string_view dedupe_key,
                                 std::string_view event_type, std::string_view payload_json,
                                 std::string_view now);
// Marks the row 'failed' if it is still 'sent'.
Result<void> mark_failed(db::Connection& conn, std::string_view id);

}  // namespace tavvik::repo::notification_logs
