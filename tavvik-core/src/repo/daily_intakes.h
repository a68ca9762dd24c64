#pragma once
// The `daily_intake_logs` table: the row, its mapping and its reads and writes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

namespace tavvik::repo::daily_intakes {

// A daily_intake_logs row (deleted_at left out).
struct DailyIntakeRow {
  std::string id;
  std::string pet_id;
  std::string recorded_date;
  std::optional<std::string> recorded_time;
  std::string intake_type;
  std::optional<std::string> food_id;
  std::string item_name;
  std::optional<double> amount_grams;
  std::optional<double> water_ml;
  std::optional<double> calories_kcal;
  std::optional<std::string> notes;
  std::string created_at;
  std::string updated_at;

  static DailyIntakeRow from_row(const db::Statement& row);
};

// The row with that id, deleted or not; missing_row when there is none.
Result<DailyIntakeRow> read_back(db::Connection& conn, std::string_view id);
// A pet's live rows of one day (matched as given), latest time first, a
// missing time counting as 00:00.
Result<std::vector<DailyIntakeRow>> list_live_for_day(db::Connection& conn, std::string_view pet_id,
                                                      std::string_view date);
// A pet's latest `limit` live rows over all days.
Result<std::vector<DailyIntakeRow>> list_latest_live(db::Connection& conn, std::string_view pet_id,
                                                     int limit);

// Writes every column of `row` (deleted_at stays NULL).
Result<void> insert(db::Connection& conn, const DailyIntakeRow& row);
// Marks a live row deleted; false when there was none.
Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now);

}  // namespace tavvik::repo::daily_intakes
