#pragma once
// The `care_schedules` table: the row, its mapping and its reads and writes,
// the check-in's moves of the dates among them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

#include "repo/calendar.h"

namespace tavvik::repo::care_schedules {

namespace sql {
// The month rows the calendar shows: ?1 from, ?2 until, ?3 the pet or NULL.
inline constexpr std::string_view kDatedIn =
    "SELECT id, pet_id, next_due_date AS date, title, NULL AS detail_text, "
    "is_one_time AS detail_number, NULL AS currency FROM care_schedules "
    "WHERE deleted_at IS NULL AND next_due_date >= ?1 AND next_due_date < ?2 "
    "AND (?3 IS NULL OR pet_id = ?3)";
// The live schedules, enabled first, then by due date; with a pet, only
// that pet's (?1) and the shared ones.
inline constexpr std::string_view kListLive =
    "SELECT * FROM care_schedules WHERE deleted_at IS NULL "
    "ORDER BY enabled DESC, next_due_date ASC";
inline constexpr std::string_view kListLiveOfPet =
    "SELECT * FROM care_schedules WHERE (pet_id = ?1 OR pet_id IS NULL) "
    "AND deleted_at IS NULL ORDER BY enabled DESC, next_due_date ASC";
// What a check-in runs on its schedule: the row, then its new dates.
inline constexpr std::string_view kFindAny = "SELECT * FROM care_schedules WHERE id = ?1";
inline constexpr std::string_view kRecordCheckin =
    "UPDATE care_schedules SET last_completed_at = ?1, next_due_date = ?2, enabled = ?3, "
    "updated_at = ?4 WHERE id = ?5";
}  // namespace sql

// A care_schedules row as read with SELECT * (deleted_at left out).
struct CareScheduleRow {
  std::string id;
  std::optional<std::string> pet_id;
  std::string title;
  std::string category;
  std::string recurrence_mode;
  std::int64_t interval_days = 0;
  std::optional<std::string> last_completed_at;
  std::string next_due_date;
  std::int64_t remind_before_days = 1;
  std::string remind_time;
  std::optional<std::string> linked_inventory_id;
  double consume_quantity = 0;
  std::int64_t sync_to_health_record = 0;
  std::int64_t schedule_version = 1;
  std::int64_t enabled = 1;
  std::int64_t is_one_time = 0;
  std::string remind_times_json;
  std::optional<std::string> notes;
  std::string created_at;
  std::string updated_at;

  static CareScheduleRow from_row(const db::Statement& row);
};

// The stored form of remind_times when a writer gives none.
inline constexpr const char* kDefaultRemindTimesJson = R"(["09:00"])";

// The schedule by id alone (deleted and disabled ones included), or nullopt.
Result<std::optional<CareScheduleRow>> find_any(db::Connection& conn, std::string_view id);
// The same for a row that must exist; missing_row when there is none.
Result<CareScheduleRow> read_back(db::Connection& conn, std::string_view id);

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

// The columns a check-in moves.
Result<void> record_checkin(db::Connection& conn, std::string_view id,
                            std::string_view last_completed_at, std::string_view next_due_date,
                            std::int64_t enabled, std::string_view now);
// Puts back the dates an undone check-in moved; switches the schedule on
// again when `reenable`, else leaves its switch alone.
Result<void> restore_checkin(db::Connection& conn, std::string_view id,
                             std::string_view prev_due_date,
                             const std::optional<std::string>& prev_last_completed_at,
                             bool reenable, std::string_view now);
// Moves the due date and raises schedule_version (a new reminder is due).
Result<void> snooze(db::Connection& conn, std::string_view id, std::string_view next_due_date,
                    std::string_view now);

}  // namespace tavvik::repo::care_schedules
