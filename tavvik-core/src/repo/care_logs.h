#pragma once
// The `care_logs` reads and writes of the schedule routes. The row and its
// mapping, and the check-in writes, stay with the check-in rules in
// services/care.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"
#include "tavvik/services/care.h"

namespace tavvik::repo::care_logs {

using services::care::CareLogRow;

// The newest `limit` check-ins not deleted (reverted ones included).
Result<std::vector<CareLogRow>> list_latest_live(db::Connection& conn, int limit);
// The newest `limit` distinct days (the first ten characters of completed_at)
// with a live, not reverted check-in of the schedule, newest first.
Result<std::vector<std::string>> checkin_days(db::Connection& conn, std::string_view schedule_id,
                                              int limit);
// Live, not reverted check-ins of the schedule on `day`.
Result<std::int64_t> count_checkins_on(db::Connection& conn, std::string_view schedule_id,
                                       std::string_view day);
// Hides a live check-in (care logs have no updated_at); false when there was none.
Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now);

}  // namespace tavvik::repo::care_logs
