#pragma once
// The evaluation of weight alert rules after a weight write.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"
#include "tavvik/json/json.h"
#include "tavvik/state.h"
#include "tavvik/util/dates.h"

namespace tavvik::services::weight_alerts {

// A trend rule stays quiet for this long after it fired.
inline constexpr std::int64_t kTrendCooldownMs = 14LL * 24 * 60 * 60 * 1000;
// Slack for threshold comparisons, so an exact 10 % drop meets a 10 % rule.
inline constexpr double kThresholdTolerance = 1e-9;

// One rule fired by a weight write.
struct TriggeredWeightAlert {
  std::string alert_id;
  std::string alert_mode;
  std::string message;
  double current_weight_kg = 0;
  std::optional<double> reference_weight_kg;
  std::optional<double> change_pct;
};

json::OJson triggered_alert_json(const TriggeredWeightAlert& alert);
json::OJson triggered_alerts_json(const std::vector<TriggeredWeightAlert>& alerts);

// Runs the pet's enabled, live rules against its live weights, as seen by
// `conn` (the caller's write transaction, so the weight and its firings
// commit together). `written_date` is the `recorded_at` just stored; a text
// that is no calendar date fires nothing. Firings are stamped through
// repo::weight_alerts::mark_triggered.
Result<std::vector<TriggeredWeightAlert>> evaluate_weight_alerts(db::Connection& conn,
                                                                 std::string_view pet_id,
                                                                 std::string_view written_date);
// Same, in a write transaction of its own.
Result<std::vector<TriggeredWeightAlert>> evaluate_weight_alerts(const AppState& state,
                                                                 std::string_view pet_id,
                                                                 std::string_view written_date);

// A weighing as the growth chart sees it: a date text and kilograms.
struct WeightPoint {
  std::string date;
  double weight_kg = 0;
};

// The weight the curve through `points` has at `date`: an exact date match
// (the first in list order) or a date outside the parsed points gives that
// weight as stored; between two points, the straight line rounded half away
// from zero to 0.0001 kg, like a stored weight. nullopt when there are no
// points, or the date matches none and is no calendar date. Points whose
// date does not parse are skipped for the line.
std::optional<double> interpolate_weight_for_date(std::string_view date,
                                                  const std::vector<WeightPoint>& points);

// The same curve with its dates parsed once, for placing many dates on it
// (the chart places every record). Keeps a reference to `points`.
class WeightCurve {
 public:
  explicit WeightCurve(const std::vector<WeightPoint>& points);
  // interpolate_weight_for_date(date, points).
  std::optional<double> at(std::string_view date) const;

 private:
  struct Parsed {
    util::Date date;
    double weight_kg;
  };
  const std::vector<WeightPoint>& points_;
  std::vector<Parsed> parsed_;  // the points whose date parses, in list order
  // Each date text's first weight in list order, for the exact match.
  std::unordered_map<std::string_view, double> first_by_date_;
  bool sorted_ = true;  // parsed_ never goes back in time: a binary search finds the pair
};

}  // namespace tavvik::services::weight_alerts
