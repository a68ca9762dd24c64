#include "repo/daily_intakes.h"

#include "repo/common.h"

namespace tavvik::repo::daily_intakes {

DailyIntakeRow DailyIntakeRow::from_row(const db::Statement& st) {
  DailyIntakeRow row;
  row.id = st.text("id");
  row.pet_id = st.text("pet_id");
  row.recorded_date = st.text("recorded_date");
  row.recorded_time = st.opt_text("recorded_time");
  row.intake_type = st.text("intake_type");
  row.food_id = st.opt_text("food_id");
  row.item_name = st.text("item_name");
  row.amount_grams = st.opt_real("amount_grams");
  row.water_ml = st.opt_real("water_ml");
  row.calories_kcal = st.opt_real("calories_kcal");
  row.notes = st.opt_text("notes");
  row.created_at = st.text("created_at");
  row.updated_at = st.text("updated_at");
  return row;
}

Result<DailyIntakeRow> read_back(db::Connection& conn, std::string_view id) {
  auto found =
      TRY(query_one<DailyIntakeRow>(conn, "SELECT * FROM daily_intake_logs WHERE id = ?1", id));
  if (!found) return std::unexpected(missing_row("daily_intake_logs", id));
  return std::move(*found);
}

Result<std::vector<DailyIntakeRow>> list_live_for_day(db::Connection& conn, std::string_view pet_id,
                                                      std::string_view date) {
  return query_all<DailyIntakeRow>(
      conn,
      "SELECT * FROM daily_intake_logs "
      "WHERE pet_id = ?1 AND recorded_date = ?2 AND deleted_at IS NULL "
      "ORDER BY COALESCE(recorded_time, '00:00') DESC, created_at DESC",
      pet_id, date);
}

Result<std::vector<DailyIntakeRow>> list_latest_live(db::Connection& conn, std::string_view pet_id,
                                                     int limit) {
  return query_all<DailyIntakeRow>(
      conn,
      "SELECT * FROM daily_intake_logs WHERE pet_id = ?1 AND deleted_at IS NULL "
      "ORDER BY recorded_date DESC, COALESCE(recorded_time, '00:00') DESC, created_at DESC "
      "LIMIT ?2",
      pet_id, limit);
}

Result<void> insert(db::Connection& conn, const DailyIntakeRow& r) {
  TRY(conn.execute(
      "INSERT INTO daily_intake_logs (id, pet_id, recorded_date, recorded_time, intake_type, "
      "food_id, item_name, amount_grams, water_ml, calories_kcal, notes, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
      r.id, r.pet_id, r.recorded_date, r.recorded_time, r.intake_type, r.food_id, r.item_name,
      r.amount_grams, r.water_ml, r.calories_kcal, r.notes, r.created_at, r.updated_at));
  return {};
}

Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now) {
  return soft_delete_live(conn, "daily_intake_logs", id, now);
}

}  // namespace tavvik::repo::daily_intakes
