// The daily energy and water summary of the daily health module.

#include <algorithm>
#include <cmath>

#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"
#include "tavvik/util/money.h"
#include "tavvik/util/text.h"

#include "repo/common.h"
#include "repo/daily_intakes.h"
#include "repo/pets.h"
#include "repo/weights.h"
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
  // One read snapshot for the five reads below, as in the pet list.
  auto tx = TRY(conn.begin_deferred());
  std::string species = kDefaultSpecies;
  bool neutered = true;
  if (TRY(repo::pet_row_exists(conn, pet_id.value))) {
    const auto pet = TRY(repo::pets::read_back(conn, pet_id.value));
    species = pet.species;
    neutered = pet.neutered != 0;
  }
  const auto latest = TRY(repo::weights::latest_live_for_pet(conn, pet_id.value));
  const double w = latest ? latest->weight_kg : kDefaultWeightKg;
  const double target_kcal = static_cast<double>(
      util::round_half_away(std::pow(w, 0.75) * 70.0 * energy_factor(species, neutered)));
  const double target_water = static_cast<double>(util::round_half_away(w * 50.0));

  const auto totals = TRY(repo::daily_intakes::day_totals(conn, pet_id.value, date));
  const auto last = TRY(repo::daily_intakes::latest_live_date(conn, pet_id.value));
  std::optional<std::int64_t> days_since;
  if (last) {
    if (auto d = util::parse_date(*last)) {
      days_since = std::max<std::int64_t>(0, util::days_between(*d, today));
    }
  }

  json::OJson o = json::OJson::object();
  o["date"] = date;
  o["total_calories_kcal"] = util::round_to(totals.calories_kcal, 1);
  o["target_calories_kcal"] = target_kcal;
  o["total_water_ml"] = util::round_to(totals.water_ml, 1);
  o["target_water_ml"] = target_water;
  o["total_food_grams"] = util::round_to(totals.amount_grams, 1);
  o["intake_count"] = static_cast<std::uint64_t>(totals.count);
  o["last_intake_date"] = json::nullable(last);
  o["days_since_last_intake"] = json::nullable(days_since);
  return http::Reply::ok(o);
}

}  // namespace tavvik::routes::daily_health
