/*
 * Maps care_schedules rows and runs the statements that create, edit, delete, disable, check in,
 * undo and snooze schedules. Reads use the header's sql texts or the shared helpers in
 * repo/common.h. Each write is a single INSERT or UPDATE keyed by id, except disable_for_pet,
 * which is keyed by pet_id. update and disable_for_pet pass updated_at through the SQL function
 * stamp_after with the stored value. record_checkin, restore_checkin and snooze set updated_at to
 * `now` directly.
 */
#include "repo/care_schedules.h"

#include "repo/common.h"

namespace tavvik::repo::care_schedules {

// deleted_at is selected by SELECT * but no field reads it.
CareScheduleRow CareScheduleRow::from_row(const db::Statement& row) {
  CareScheduleRow s;
  s.id = row.text("id");
  s.pet_id = row.opt_text("pet_id");
  s.title = row.text("title");
  s.category = row.text("category");
  s.recurrence_mode = row.text("recurrence_mode");
  s.interval_days = row.integer("interval_days");
  s.last_completed_at = row.opt_text("last_completed_at");
  s.next_due_date = row.text("next_due_date");
  s.remind_before_days = row.integer("remind_before_days");
  s.remind_time = row.text("remind_time");
  s.linked_inventory_id = row.opt_text("linked_inventory_id");
  s.consume_quantity = row.real("consume_quantity");
  s.sync_to_health_record = row.integer("sync_to_health_record");
  s.schedule_version = row.integer("schedule_version");
  s.enabled = row.integer("enabled");
  s.is_one_time = row.integer("is_one_time");
  s.remind_times_json = row.text("remind_times_json");
  s.notes = row.opt_text("notes");
  s.created_at = row.text("created_at");
  s.updated_at = row.text("updated_at");
  return s;
}

Result<std::optional<CareScheduleRow>> find_any(db::Connection& conn, std::string_view id) {
  // Written out (not find_by_id): every check-in starts here.
  return query_one<CareScheduleRow>(conn, sql::kFindAny, id);
}

Result<CareScheduleRow> read_back(db::Connection& conn, std::string_view id) {
  return read_back_by_id<CareScheduleRow>(conn, "care_schedules", id);
}

Result<std::vector<CareScheduleRow>> list_live(db::Connection& conn,
                                               const std::optional<std::string>& pet_id) {
  // With a pet, household schedules (pet_id NULL) are listed too; without one, every live schedule
  // is listed.
  if (pet_id) return query_all<CareScheduleRow>(conn, sql::kListLiveOfPet, *pet_id);
  return query_all<CareScheduleRow>(conn, sql::kListLive);
}

Result<void> insert(db::Connection& conn, const CareScheduleRow& r) {
  // Twenty placeholders in column order, with arguments in the same order. Adding a column means
  // changing the column list, the placeholders and the arguments together.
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
  // updated_at is not overwritten with ?14 directly: stamp_after gets the stored value and ?14 and
  // decides the new stamp.
  TRY(conn.execute(
      "UPDATE care_schedules SET title = ?1, category = ?2, recurrence_mode = ?3, "
      "interval_days = ?4, next_due_date = ?5, remind_before_days = ?6, remind_time = ?7, "
      "linked_inventory_id = ?8, consume_quantity = ?9, sync_to_health_record = ?10, "
      "schedule_version = ?11, enabled = ?12, notes = ?13, updated_at = stamp_after(updated_at, "
      "?14) WHERE id = ?15",
      r.title, r.category, r.recurrence_mode, r.interval_days, r.next_due_date,
      r.remind_before_days, r.remind_time, r.linked_inventory_id, r.consume_quantity,
      r.sync_to_health_record, r.schedule_version, r.enabled, r.notes, r.updated_at, r.id));
  return {};
}

Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now) {
  return soft_delete_live(conn, "care_schedules", id, now);
}

Result<void> disable_for_pet(db::Connection& conn, std::string_view pet_id, std::string_view now) {
  // Has no deleted_at or enabled filter, so it touches every schedule of the pet, deleted and
  // already disabled ones included.
  TRY(conn.execute(
      "UPDATE care_schedules SET enabled = 0, updated_at = stamp_after(updated_at, ?1) "
      "WHERE pet_id = ?2",
      now, pet_id));
  return {};
}

Result<void> record_checkin(db::Connection& conn, std::string_view id,
                            std::string_view last_completed_at, std::string_view next_due_date,
                            std::int64_t enabled, std::string_view now) {
  // Arguments follow kRecordCheckin's ?1 to ?5, with id bound last as ?5.
  TRY(conn.execute(sql::kRecordCheckin, last_completed_at, next_due_date, enabled, now, id));
  return {};
}

Result<void> restore_checkin(db::Connection& conn, std::string_view id,
                             std::string_view prev_due_date,
                             const std::optional<std::string>& prev_last_completed_at,
                             bool reenable, std::string_view now) {
  // The CASE keeps the current enabled unless ?4 equals 1, so an undo can switch a schedule on but
  // never off.
  TRY(conn.execute(
      "UPDATE care_schedules SET next_due_date = ?1, last_completed_at = ?2, updated_at = ?3, "
      "enabled = CASE WHEN ?4 = 1 THEN 1 ELSE enabled END WHERE id = ?5",
      prev_due_date, prev_last_completed_at, now, reenable, id));
  return {};
}

Result<void> snooze(db::Connection& conn, std::string_view id, std::string_view next_due_date,
                    std::string_view now) {
  TRY(conn.execute(
      "UPDATE care_schedules SET next_due_date = ?1, schedule_version = schedule_version + 1, "
      "updated_at = ?2 WHERE id = ?3",
      next_due_date, now, id));
  return {};
}

}  // namespace tavvik::repo::care_schedules
