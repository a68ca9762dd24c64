#pragma once
// Writes to `care_schedules` made outside the care module (the schedule row
// and its check-in rules live in services/care).

#include <string_view>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

namespace tavvik::repo::care_schedules {

// Switches off every schedule of a pet (archived or deleted pets raise no
// care reminders).
Result<void> disable_for_pet(db::Connection& conn, std::string_view pet_id, std::string_view now);

}  // namespace tavvik::repo::care_schedules
