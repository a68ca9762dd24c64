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
inline constexpr std::string_view kLiveByDayAndTime =
    "SELECT * FROM daily_intake_logs WHERE pet_id = ?1 AND deleted_at IS NULL "
    "ORDER BY recorded_date ASC, COALESCE(recorded_time, '00:00') ASC";
inline constexpr std::string_view kDayAmounts =
    "SELECT amount_grams, water_ml, calories_kcal FROM daily_intake_logs "
    "WHERE pet_id = ?1 AND recorded_date = ?2 AND deleted_at IS NULL";
inline constexpr std::string_view kLatestLiveDate =
    "SELECT recorded_date FROM daily_intake_logs WHERE pet_id = ?1 AND deleted_at IS NULL "
    "ORDER BY recorded_date DESC, created_at DESC LIMIT 1";
// What the daily summary's targets need of the pet, deleted or not.
inline constexpr std::string_view kPetEnergyProfile =
    "SELECT species, neutered FROM pets WHERE id = ?1";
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

// A pet's live rows, oldest day first; untimed rows of a day before its timed
// ones (a missing time counts as 00:00). One at a time, read into one reused row.
Result<void> for_each_live_by_day_and_time(db::Connection& conn, std::string_view pet_id,
                                           const std::function<void(const DailyIntakeRow&)>& fn);

// Sums over one day's live rows; a NULL amount adds 0.
struct DayTotals {
  double amount_grams = 0;
  double water_ml = 0;
  double calories_kcal = 0;
  std::int64_t count = 0;
};
// The pet's live rows whose recorded_date equals `date` as text.
Result<DayTotals> day_totals(db::Connection& conn, std::string_view pet_id, std::string_view date);
// recorded_date of the pet's latest live row (latest day, then latest created).
Result<std::optional<std::string>> latest_live_date(db::Connection& conn, std::string_view pet_id);

// The pets row's species and neuter flag (any row with that id, deleted or
// not), read in one statement; nullopt when there is none.
struct PetEnergyProfile {
  std::string species;
  bool neutered = false;
};
Result<std::optional<PetEnergyProfile>> pet_energy_profile(db::Connection& conn,
                                                           std::string_view pet_id);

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
