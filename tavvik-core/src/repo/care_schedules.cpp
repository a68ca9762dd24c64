#include "repo/care_schedules.h"

namespace tavvik::repo::care_schedules {

Result<void> disable_for_pet(db::Connection& conn, std::string_view pet_id, std::string_view now) {
  TRY(conn.execute("UPDATE care_schedules SET enabled = 0, updated_at = ?1 WHERE pet_id = ?2", now,
                   pet_id));
  return {};
}

}  // namespace tavvik::repo::care_schedules
