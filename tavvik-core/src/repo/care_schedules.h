#pragma once
// The `care_schedules` writes and reads of the schedule, pet and health
// routes. The row and its mapping, and the check-in writes, stay with the
// check-in rules in services/care.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"
#include "tavvik/services/care.h"

namespace tavvik::repo::care_schedules {

using services::care::CareScheduleRow;

// The stored form of remind_times when a writer gives none.
inline constexpr const char* kDefaultRemindTimesJson = R"(["09:00"])";

// Live schedules, enabled first, then by due date. With `pet_id`, only that
// pet's and the shared ones.
Result<std::vector<CareScheduleRow>> list_live(db::Connection& conn,
                                               const std::optional<std::string>& pet_id);

// Writes every column of `row` (deleted_at stays NULL).
Result<void> insert(db::Connection& conn, const CareScheduleRow& row);
// Writes the editable columns: every column but id, pet_id,
// last_completed_at, is_one_time, remind_times_json and created_at.
Result<void> update(db::Connection& conn, const CareScheduleRow& row);
// Marks a live schedule deleted; false when there was none.
Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now);

// Switches off every schedule of a pet (archived or deleted pets raise no
// care reminders).
Result<void> disable_for_pet(db::Connection& conn, std::string_view pet_id, std::string_view now);

}  // namespace tavvik::repo::care_schedules
