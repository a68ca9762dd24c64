#pragma once
// Reads of `daily_intake_logs` for the daily summary, the vet card and the
// intakes CSV: day totals, the last logged day and per-day sums.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"
#include "tavvik/routes/daily_health.h"

namespace tavvik::repo::intakes {

using routes::daily_health::DailyIntakeRow;

// Sums over one day's live rows; a NULL amount adds 0.
struct DayTotals {
  double amount_grams = 0;
  double water_ml = 0;
  double calories_kcal = 0;
  std::int64_t count = 0;
};

// The live rows of the pet whose recorded_date equals `date` as text.
Result<DayTotals> day_totals(db::Connection& conn, std::string_view pet_id, std::string_view date);

// recorded_date of the pet's latest live row (latest day, then latest created).
Result<std::optional<std::string>> latest_live_date(db::Connection& conn, std::string_view pet_id);

struct DaySums {
  std::string recorded_date;
  double calories_kcal = 0;
  double water_ml = 0;
};
// One entry per day on or after `from_date` (as text) with a live row.
Result<std::vector<DaySums>> daily_sums_since(db::Connection& conn, std::string_view pet_id,
                                              std::string_view from_date);

// The pet's live rows, oldest day first; untimed rows of a day before its
// timed ones (a missing time counts as 00:00).
Result<std::vector<DailyIntakeRow>> list_live_by_day_and_time(db::Connection& conn,
                                                              std::string_view pet_id);

}  // namespace tavvik::repo::intakes
