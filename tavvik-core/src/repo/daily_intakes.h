#pragma once
// The `daily_intake_logs` table: the row, its mapping and its reads and writes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

namespace tavvik::repo::daily_intakes {

// The statement texts the reads below run, for the benchmarks and the
// query-plan tests to run as they stand.
namespace sql {
inline constexpr std::string_view kLiveForDay =
    "SELECT * FROM daily_intake_logs "
    "WHERE pet_id = ?1 AND recorded_date = ?2 AND deleted_at IS NULL "
    "ORDER BY COALESCE(recorded_time, '00:00') DESC, created_at DESC";
inline constexpr std::string_view kLatestLive =
    "SELECT * FROM daily_intake_logs WHERE pet_id = ?1 AND deleted_at IS NULL "
    "ORDER BY recorded_date DESC, COALESCE(recorded_time, '00:00') DESC, created_at DESC "
    "LIMIT ?2";
// Served in order by idx_intake_pet_day_time; ties keep their insertion order.
// Only the columns the CSV file shows.
inline constexpr std::string_view kLiveByDayAndTime =
    "SELECT recorded_date, recorded_time, intake_type, item_name, amount_grams, water_ml, "
    "calories_kcal, notes FROM daily_intake_logs WHERE pet_id = ?1 AND deleted_at IS NULL "
    "ORDER BY recorded_date ASC, COALESCE(recorded_time, '00:00') ASC";
// Everything the daily summary reads, as one statement (one read snapshot,
// one lock round): ?1 the pet, ?2 the day. Each row carries the pet's
// species and neuter state (pet_found 0: no pets row, deleted or not), its
// latest live weight and latest live intake date (NULL: none), and one of
// the day's live intakes (on_day 0: the day has none, and this is the only
// row). The day's rows come in the order of idx_intake_pet_day_time.
inline constexpr std::string_view kDaySummary =
    "SELECT p.id IS NOT NULL AS pet_found, p.species, p.neutered, "
    "(SELECT weight_kg FROM weight_logs WHERE pet_id = ?1 AND deleted_at IS NULL "
    "ORDER BY recorded_at DESC, created_at DESC, rowid DESC LIMIT 1) AS latest_weight_kg, "
    "(SELECT recorded_date FROM daily_intake_logs WHERE pet_id = ?1 AND deleted_at IS NULL "
    "ORDER BY recorded_date DESC, created_at DESC LIMIT 1) AS last_intake_date, "
    "d.rowid IS NOT NULL AS on_day, d.amount_grams, d.water_ml, d.calories_kcal "
    "FROM (SELECT 1) AS one LEFT JOIN pets AS p ON p.id = ?1 "
    "LEFT JOIN daily_intake_logs AS d "
    "ON d.pet_id = ?1 AND d.recorded_date = ?2 AND d.deleted_at IS NULL";
inline constexpr std::string_view kDailySumsSince =
    "SELECT recorded_date, COALESCE(SUM(calories_kcal), 0.0) AS kcal, "
    "COALESCE(SUM(water_ml), 0.0) AS water FROM daily_intake_logs "
    "WHERE pet_id = ?1 AND deleted_at IS NULL AND recorded_date >= ?2 "
    "GROUP BY recorded_date";
}  // namespace sql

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
  // The same into this row, reusing its buffers (for long lists).
  void read(const db::Statement& row);
};

// The row with that id, deleted or not; missing_row when there is none.
Result<DailyIntakeRow> read_back(db::Connection& conn, std::string_view id);
// A pet's live rows of one day (matched as given), latest time first, a
// missing time counting as 00:00. One at a time, read into one reused row.
Result<void> for_each_live_for_day(db::Connection& conn, std::string_view pet_id,
                                   std::string_view date,
                                   const std::function<void(const DailyIntakeRow&)>& fn);
// A pet's latest `limit` live rows over all days, the same way.
Result<void> for_each_latest_live(db::Connection& conn, std::string_view pet_id, int limit,
                                  const std::function<void(const DailyIntakeRow&)>& fn);

// What the CSV file shows of an intake.
struct IntakeCsvRow {
  std::string recorded_date;
  std::optional<std::string> recorded_time;
  std::string intake_type;
  std::string item_name;
  std::optional<double> amount_grams;
  std::optional<double> water_ml;
  std::optional<double> calories_kcal;
  std::optional<std::string> notes;

  // Reuses this row's buffers (files run to thousands of rows).
  void read(const db::Statement& row);
};

// A pet's live rows, oldest day first; untimed rows of a day before its timed
// ones (a missing time counts as 00:00). One at a time, read into one reused row.
Result<void> for_each_live_by_day_and_time(db::Connection& conn, std::string_view pet_id,
                                           const std::function<void(const IntakeCsvRow&)>& fn);

// Sums over one day's live rows; a NULL amount adds 0.
struct DayTotals {
  double amount_grams = 0;
  double water_ml = 0;
  double calories_kcal = 0;
  std::int64_t count = 0;
};
// What kDaySummary reads.
struct DaySummaryInputs {
  // The pets row with that id, deleted or not.
  struct Pet {
    std::string species;
    bool neutered = false;
  };
  std::optional<Pet> pet;
  std::optional<double> latest_weight_kg;
  // recorded_date of the pet's latest live row (latest day, then latest created).
  std::optional<std::string> last_intake_date;
  // The pet's live rows whose recorded_date equals the day as text.
  DayTotals totals;
};
Result<DaySummaryInputs> day_summary_inputs(db::Connection& conn, std::string_view pet_id,
                                            std::string_view date);

struct DaySums {
  std::string recorded_date;
  double calories_kcal = 0;
  double water_ml = 0;
};
// One entry per day on or after `from_date` (as text) with a live row.
Result<std::vector<DaySums>> daily_sums_since(db::Connection& conn, std::string_view pet_id,
                                              std::string_view from_date);

// Writes every column of `row` (deleted_at stays NULL).
Result<void> insert(db::Connection& conn, const DailyIntakeRow& row);
// Marks a live row deleted; false when there was none.
Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now);

}  // namespace tavvik::repo::daily_intakes
