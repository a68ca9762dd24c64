/*
 * Maps weight_alerts rows and runs their reads and writes, including the trigger state.
 * mark_triggered sets the triggered flag and last_triggered_at; reset clears both and also
 * re-enables the alert. update leaves both alone and writes only the settings. Every update passes
 * its new stamp through stamp_after together with the stored updated_at.
 */
#include "repo/weight_alerts.h"

#include "repo/common.h"

namespace tavvik::repo::weight_alerts {

WeightAlertRow WeightAlertRow::from_row(const db::Statement& row) {
  WeightAlertRow a;
  a.id = row.text("id");
  a.pet_id = row.text("pet_id");
  a.alert_mode = row.text("alert_mode");
  a.threshold_value = row.real("threshold_value");
  a.window_days = row.integer("window_days");
  a.message = row.text("message");
  a.enabled = row.integer("enabled");
  a.triggered = row.integer("triggered");
  a.last_triggered_at = row.opt_text("last_triggered_at");
  a.created_at = row.text("created_at");
  a.updated_at = row.text("updated_at");
  return a;
}

Result<std::optional<WeightAlertRow>> find_any(db::Connection& conn, std::string_view id) {
  return find_by_id<WeightAlertRow>(conn, "weight_alerts", id);
}

Result<WeightAlertRow> read_back(db::Connection& conn, std::string_view id) {
  return read_back_by_id<WeightAlertRow>(conn, "weight_alerts", id);
}

namespace {

// Binds only ?1 to pet_id, so the statement given must take the pet as its one parameter; each row
// is copied out by from_row before the next step.
Result<std::vector<WeightAlertRow>> list_for_pet(db::Connection& conn, std::string_view sql,
                                                 std::string_view pet_id) {
  auto st = TRY(conn.prepare(sql));
  st.bind(1, pet_id);
  std::vector<WeightAlertRow> rows;
  while (TRY(st.step())) rows.push_back(WeightAlertRow::from_row(st));
  return rows;
}

}  // namespace

// rowid breaks ties between alerts created with the same stamp, with the newest insert first.
Result<std::vector<WeightAlertRow>> list_live_for_pet(db::Connection& conn,
                                                      std::string_view pet_id) {
  return list_for_pet(conn,
                      "SELECT * FROM weight_alerts WHERE pet_id = ?1 AND deleted_at IS NULL "
                      "ORDER BY created_at DESC, rowid DESC",
                      pet_id);
}

Result<std::vector<WeightAlertRow>> list_enabled_for_pet(db::Connection& conn,
                                                         std::string_view pet_id) {
  return list_for_pet(conn, sql::kEnabledForPet, pet_id);
}

Result<void> insert(db::Connection& conn, const WeightAlertRow& a) {
  TRY(conn.execute(
      "INSERT INTO weight_alerts (id, pet_id, alert_mode, threshold_value, window_days, message, "
      "enabled, triggered, last_triggered_at, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
      a.id, a.pet_id, a.alert_mode, a.threshold_value, a.window_days, a.message, a.enabled,
      a.triggered, a.last_triggered_at, a.created_at, a.updated_at));
  return {};
}

// alert_mode, pet_id, triggered and last_triggered_at are not written, and the result is empty
// whether or not a row matched.
Result<void> update(db::Connection& conn, const WeightAlertRow& a) {
  TRY(
      conn.execute("UPDATE weight_alerts SET threshold_value = ?1, window_days = ?2, message = ?3, "
                   "enabled = ?4, updated_at = stamp_after(updated_at, ?5) WHERE id = ?6",
                   a.threshold_value, a.window_days, a.message, a.enabled, a.updated_at, a.id));
  return {};
}

Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now) {
  return soft_delete_live(conn, "weight_alerts", id, now);
}

// Matches by id alone, so the result is true whenever a row with that id exists, even one that was
// already reset.
Result<bool> reset(db::Connection& conn, std::string_view id, std::string_view now) {
  const auto changed = TRY(
      conn.execute("UPDATE weight_alerts SET triggered = 0, last_triggered_at = NULL, enabled = 1, "
                   "updated_at = stamp_after(updated_at, ?1) WHERE id = ?2",
                   now, id));
  return changed > 0;
}

// stamp serves both as last_triggered_at and as the new stamp handed to stamp_after.
Result<bool> mark_triggered(db::Connection& conn, std::string_view id, std::string_view stamp,
                            bool set_triggered) {
  // The triggered = 0 guard keeps a fixed rule from firing twice when two
  // writes race; only the write that flips the flag reports the firing.
  std::int64_t changed = 0;
  // With set_triggered, the row changes only while triggered is 0, so a second call reports false.
  if (set_triggered) {
    changed =
        TRY(conn.execute("UPDATE weight_alerts SET triggered = 1, last_triggered_at = ?1, "
                         "updated_at = stamp_after(updated_at, ?1) WHERE id = ?2 AND triggered = 0",
                         stamp, id));
  } else {
    // Without it, last_triggered_at moves to stamp whatever the flag holds, and the result is true
    // whenever the id exists.
    changed = TRY(conn.execute(
        "UPDATE weight_alerts SET last_triggered_at = ?1, updated_at = stamp_after(updated_at, ?1) "
        "WHERE id = ?2",
        stamp, id));
  }
  return changed > 0;
}

}  // namespace tavvik::repo::weight_alerts
