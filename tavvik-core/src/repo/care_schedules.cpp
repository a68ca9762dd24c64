#include "repo/care_schedules.h"

#include "repo/common.h"

namespace tavvik::repo::care_schedules {

Result<std::vector<CareScheduleRow>> list_live(db::Connection& conn,
                                               const std::optional<std::string>& pet_id) {
  if (pet_id) {
    return query_all<CareScheduleRow>(
        conn,
        "SELECT * FROM care_schedules WHERE (pet_id = ?1 OR pet_id IS NULL) "
        "AND deleted_at IS NULL ORDER BY enabled DESC, next_due_date ASC",
        *pet_id);
  }
  return query_all<CareScheduleRow>(conn,
                                    "SELECT * FROM care_schedules WHERE deleted_at IS NULL "
                                    "ORDER BY enabled DESC, next_due_date ASC");
}

Result<void> insert(db::Connection& conn, const CareScheduleRow& r) {
  TRY(conn.execute(
      "INSERT INTO care_schedules (id, pet_id, title, category, recurrence_mode, interval_days, "
      "last_completed_at, next_due_date, remind_before_days, remind_time, linked_inventory_id, "
      "consume_quantity, sync_to_health_record, schedule_version, enabled, is_one_time, "
      "remind_times_json, notes, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, "
      "?19, ?20)",
      r.id, r.pet_id, r.title, r.category, r.recurrence_mode, r.interval_days, r.last_completed_at,
      r.next_due_date, r.remind_before_days, r.remind_time, r.linked_inventory_id,
      r.consume_quantity, r.sync_to_health_record, r.schedule_version, r.enabled, r.is_one_time,
      r.remind_times_json, r.notes, r.created_at, r.updated_at));
  return {};
}

Result<void> update(db::Connection& conn, const CareScheduleRow& r) {
  TRY(conn.execute(
      "UPDATE care_schedules SET title = ?1, category = ?2, recurrence_mode = ?3, "
      "interval_days = ?4, next_due_date = ?5, remind_before_days = ?6, remind_time = ?7, "
      "linked_inventory_id = ?8, consume_quantity = ?9, sync_to_health_record = ?10, "
      "schedule_version = ?11, enabled = ?12, notes = ?13, updated_at = ?14 WHERE id = ?15",
      r.title, r.category, r.recurrence_mode, r.interval_days, r.next_due_date,
      r.remind_before_days, r.remind_time, r.linked_inventory_id, r.consume_quantity,
      r.sync_to_health_record, r.schedule_version, r.enabled, r.notes, r.updated_at, r.id));
  return {};
}

Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now) {
  return soft_delete_live(conn, "care_schedules", id, now);
}

Result<void> disable_for_pet(db::Connection& conn, std::string_view pet_id, std::string_view now) {
  TRY(conn.execute("UPDATE care_schedules SET enabled = 0, updated_at = ?1 WHERE pet_id = ?2", now,
                   pet_id));
  return {};
}

}  // namespace tavvik::repo::care_schedules
