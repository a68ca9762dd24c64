/*
 * Maps daily_intake_logs rows into structs and runs the statements of the sql namespace against
 * them. The list reads go through for_each_row, which reads each row into one reused struct before
 * calling back, so a callback must copy whatever it keeps. The day summary runs one joined
 * statement whose rows all repeat the pet and latest values, then folds the day's intakes into
 * totals. Writes insert a full row or soft-delete a live one.
 */
#include "repo/daily_intakes.h"

#include "repo/common.h"

namespace tavvik::repo::daily_intakes {

// Delegates to read so the column mapping is written only once.
DailyIntakeRow DailyIntakeRow::from_row(const db::Statement& st) {
  DailyIntakeRow row;
  row.read(st);
  return row;
}

void DailyIntakeRow::read(const db::Statement& st) {
  st.text_into("id", id);
  st.text_into("pet_id", pet_id);
  st.text_into("recorded_date", recorded_date);
  st.opt_text_into("recorded_time", recorded_time);
  st.text_into("intake_type", intake_type);
  st.opt_text_into("food_id", food_id);
  st.text_into("item_name", item_name);
  amount_grams = st.opt_real("amount_grams");
  water_ml = st.opt_real("water_ml");
  calories_kcal = st.opt_real("calories_kcal");
  st.opt_text_into("notes", notes);
  st.text_into("created_at", created_at);
  st.text_into("updated_at", updated_at);
}

Result<DailyIntakeRow> read_back(db::Connection& conn, std::string_view id) {
  return read_back_by_id<DailyIntakeRow>(conn, "daily_intake_logs", id);
}

Result<void> for_each_live_for_day(db::Connection& conn, std::string_view pet_id,
                                   std::string_view date,
                                   const std::function<void(const DailyIntakeRow&)>& fn) {
  // pet_id binds to ?1 and date to ?2, the order kLiveForDay expects.
  return for_each_row<DailyIntakeRow>(conn, sql::kLiveForDay, fn, pet_id, date);
}

Result<void> for_each_latest_live(db::Connection& conn, std::string_view pet_id, int limit,
                                  const std::function<void(const DailyIntakeRow&)>& fn) {
  return for_each_row<DailyIntakeRow>(conn, sql::kLatestLive, fn, pet_id, limit);
}

// Reads by name exactly the columns kLiveByDayAndTime selects.
void IntakeCsvRow::read(const db::Statement& st) {
  st.text_into("recorded_date", recorded_date);
  st.opt_text_into("recorded_time", recorded_time);
  st.text_into("intake_type", intake_type);
  st.text_into("item_name", item_name);
  amount_grams = st.opt_real("amount_grams");
  water_ml = st.opt_real("water_ml");
  calories_kcal = st.opt_real("calories_kcal");
  st.opt_text_into("notes", notes);
}

Result<void> for_each_live_by_day_and_time(db::Connection& conn, std::string_view pet_id,
                                           const std::function<void(const IntakeCsvRow&)>& fn) {
  return for_each_row<IntakeCsvRow>(conn, sql::kLiveByDayAndTime, fn, pet_id);
}

Result<DaySummaryInputs> day_summary_inputs(db::Connection& conn, std::string_view pet_id,
                                            std::string_view date) {
  // Every row comes from (SELECT 1) LEFT JOINed to the pet and the day's intakes, so there is at
  // least one row even with no pet and no intakes.
  auto st = TRY(conn.prepare(sql::kDaySummary));
  st.bind_all(pet_id, date);
  DaySummaryInputs in;
  if (!TRY(st.step())) return in;  // never: the statement always has a row
  // pet_found is p.id IS NOT NULL, so species and neutered are read only when the pets row
  // matched.
  if (st.integer("pet_found") != 0) {
    in.pet = DaySummaryInputs::Pet{st.text("species"), st.integer("neutered") != 0};
  }
  // These come from the first row alone, since every row repeats them.
  if (!st.is_null("latest_weight_kg")) in.latest_weight_kg = st.real("latest_weight_kg");
  in.last_intake_date = st.opt_text("last_intake_date");
  // The first row has already been stepped, hence do-while. With on_day 0, the break leaves count
  // at 0. Example: intakes of 50 g and NULL g give amount_grams 50 and count 2.
  do {
    if (st.integer("on_day") == 0) break;
    DayTotals& t = in.totals;
    t.amount_grams += st.opt_real("amount_grams").value_or(0);
    t.water_ml += st.opt_real("water_ml").value_or(0);
    t.calories_kcal += st.opt_real("calories_kcal").value_or(0);
    ++t.count;
  } while (TRY(st.step()));
  return in;
}

Result<std::vector<DaySums>> daily_sums_since(db::Connection& conn, std::string_view pet_id,
                                              std::string_view from_date) {
  // GROUP BY makes no empty groups, so only days with a live row appear. COALESCE turns a day
  // whose calories are all NULL into 0.0, so st.real always reads a number.
  auto st = TRY(conn.prepare(sql::kDailySumsSince));
  st.bind_all(pet_id, from_date);
  std::vector<DaySums> days;
  while (TRY(st.step())) {
    days.push_back({st.text("recorded_date"), st.real("kcal"), st.real("water")});
  }
  return days;
}

Result<void> insert(db::Connection& conn, const DailyIntakeRow& r) {
  // The arguments follow the column list in order. deleted_at is not named in it.
  TRY(conn.execute(
      "INSERT INTO daily_intake_logs (id, pet_id, recorded_date, recorded_time, intake_type, "
      "food_id, item_name, amount_grams, water_ml, calories_kcal, notes, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
      r.id, r.pet_id, r.recorded_date, r.recorded_time, r.intake_type, r.food_id, r.item_name,
      r.amount_grams, r.water_ml, r.calories_kcal, r.notes, r.created_at, r.updated_at));
  return {};
}

Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now) {
  // The table name is a literal, as soft_delete_live splices it into SQL.
  return soft_delete_live(conn, "daily_intake_logs", id, now);
}

}  // namespace tavvik::repo::daily_intakes
