// The daily energy and water summary of the daily health module.

#include <algorithm>
#include <cmath>
#include <utility>

#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"
#include "tavvik/util/money.h"
#include "tavvik/util/text.h"

#include "repo/daily_intakes.h"
#include "routes/daily_health_logs.h"

namespace tavvik::routes::daily_health {

namespace {

constexpr std::size_t kDateLength = 10;
// Stand-ins when the pet row or its weights are missing.
constexpr double kDefaultWeightKg = 4.0;
constexpr const char* kDefaultSpecies = "cat";

// Maintenance energy factor: dogs run higher, intact animals higher still.
double energy_factor(std::string_view species, bool neutered) {
  if (species == "dog") return neutered ? 1.6 : 1.8;
  return neutered ? 1.2 : 1.4;
}

}  // namespace

// GET /pets/{id}/daily-summary?date=
// date: used as sent when it is 10 bytes after trimming, else today (UTC).
// Targets come from the pet's species, neuter state and latest live weight
// (a missing pet counts as a neutered cat, no weight as 4.0 kg).
// Reply: DailySummaryResponse {date, total_calories_kcal,
// target_calories_kcal, total_water_ml, target_water_ml, total_food_grams,
// intake_count, last_intake_date, days_since_last_intake}.
// Errors: Database.
Result<http::Reply> get_daily_summary(const AppState& state, http::Path pet_id,
                                      http::Query<DateFilterQuery> query) {
  const util::Date today = util::today_utc();
  std::string date = query.value.date.value_or("");
  if (util::trim_ws(date).size() != kDateLength) date = util::format_date(today);

  auto conn = TRY(state.db->acquire());
  auto in = TRY(repo::daily_intakes::day_summary_inputs(conn, pet_id.value, date));
  std::string species = kDefaultSpecies;
  bool neutered = true;
  if (in.pet) {
    species = std::move(in.pet->species);
    neutered = in.pet->neutered;
  }
  const double w = in.latest_weight_kg.value_or(kDefaultWeightKg);
  const double target_kcal = static_cast<double>(
      util::round_half_away(std::pow(w, 0.75) * 70.0 * energy_factor(species, neutered)));
  const double target_water = static_cast<double>(util::round_half_away(w * 50.0));

  const auto& totals = in.totals;
  const auto& last = in.last_intake_date;
  std::optional<std::int64_t> days_since;
  if (last) {
    if (auto d = util::parse_date(*last)) {
      days_since = std::max<std::int64_t>(0, util::days_between(*d, today));
    }
  }

  // Written straight as reply text: a list of this one object, its brackets
  // cut off.
  json::ObjectListWriter out;
  out.next()
      .add("date", date)
      .add("total_calories_kcal", util::round_to(totals.calories_kcal, 1))
      .add("target_calories_kcal", target_kcal)
      .add("total_water_ml", util::round_to(totals.water_ml, 1))
      .add("target_water_ml", target_water)
      .add("total_food_grams", util::round_to(totals.amount_grams, 1))
      .add("intake_count", totals.count)
      .add("last_intake_date", last)
      .add("days_since_last_intake", days_since);
  std::string text = out.done();
  text.pop_back();
  text.erase(0, 1);
  return http::Reply::bytes("application/json", std::move(text));
}

}  // namespace tavvik::routes::daily_health
