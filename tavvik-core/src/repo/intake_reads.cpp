/*
 * Answers daily_intake_logs questions for one pet, each by preparing its own statement, binding
 * the pet first and reading columns by name. day_totals adds up the day's rows in C++, while
 * daily_sums_since lets SQL group and sum by day. Every query skips rows with a deleted_at stamp.
 */
#include "repo/intake_reads.h"

namespace tavvik::repo::intakes {

Result<DayTotals> day_totals(db::Connection& conn, std::string_view pet_id, std::string_view date) {
  auto st =
      TRY(conn.prepare("SELECT amount_grams, water_ml, calories_kcal FROM daily_intake_logs "
                       "WHERE pet_id = ?1 AND recorded_date = ?2 AND deleted_at IS NULL"));
  st.bind_all(pet_id, date);
  DayTotals t;
  // A NULL amount adds 0 but the row is still counted: rows of 120 and NULL grams give
  // amount_grams 120 and count 2.
  while (TRY(st.step())) {
    t.amount_grams += st.opt_real("amount_grams").value_or(0);
    t.water_ml += st.opt_real("water_ml").value_or(0);
    t.calories_kcal += st.opt_real("calories_kcal").value_or(0);
    ++t.count;
  }
  return t;
}

Result<std::optional<std::string>> latest_live_date(db::Connection& conn, std::string_view pet_id) {
  auto st = TRY(conn.prepare(
      "SELECT recorded_date FROM daily_intake_logs WHERE pet_id = ?1 AND deleted_at IS NULL "
      "ORDER BY recorded_date DESC, created_at DESC LIMIT 1"));
  st.bind(1, pet_id);
  // With no live row the result is an empty optional, not an error.
  if (!TRY(st.step())) return std::optional<std::string>();
  return std::optional<std::string>(st.text("recorded_date"));
}

Result<std::vector<DaySums>> daily_sums_since(db::Connection& conn, std::string_view pet_id,
                                              std::string_view from_date) {
  // SUM over only NULL values is NULL, so COALESCE turns such a day into 0.0 before real() reads
  // it; from_date is compared with recorded_date as text.
  auto st =
      TRY(conn.prepare("SELECT recorded_date, COALESCE(SUM(calories_kcal), 0.0) AS kcal, "
                       "COALESCE(SUM(water_ml), 0.0) AS water FROM daily_intake_logs "
                       "WHERE pet_id = ?1 AND deleted_at IS NULL AND recorded_date >= ?2 "
                       "GROUP BY recorded_date"));
  st.bind_all(pet_id, from_date);
  std::vector<DaySums> days;
  while (TRY(st.step())) {
    days.push_back({st.text("recorded_date"), st.real("kcal"), st.real("water")});
  }
  return days;
}

Result<std::vector<DailyIntakeRow>> list_live_by_day_and_time(db::Connection& conn,
                                                              std::string_view pet_id) {
  // A NULL recorded_time sorts as '00:00', so an untimed row comes before a '07:30' row on the
  // same day.
  auto st =
      TRY(conn.prepare("SELECT * FROM daily_intake_logs WHERE pet_id = ?1 AND deleted_at IS NULL "
                       "ORDER BY recorded_date ASC, COALESCE(recorded_time, '00:00') ASC"));
  st.bind(1, pet_id);
  std::vector<DailyIntakeRow> rows;
  while (TRY(st.step())) rows.push_back(DailyIntakeRow::from_statement(st));
  return rows;
}

}  // namespace tavvik::repo::intakes
