#pragma once
// Weight alert rules as stored, and their evaluation after a weight write.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"
#include "tavvik/json/json.h"
#include "tavvik/state.h"

namespace tavvik::services::weight_alerts {

// A trend rule stays quiet for this long after it fired.
inline constexpr std::int64_t kTrendCooldownMs = 14LL * 24 * 60 * 60 * 1000;
// Slack for threshold comparisons, so an exact 10 % drop meets a 10 % rule.
inline constexpr double kThresholdTolerance = 1e-9;

// One row of `weight_alerts` without `deleted_at`.
struct WeightAlertRow {
  std::string id;
  std::string pet_id;
  std::string alert_mode;
  double threshold_value = 0;
  std::int64_t window_days = 90;
  std::string message;
  std::int64_t enabled = 1;
  std::int64_t triggered = 0;
  std::optional<std::string> last_triggered_at;
  std::string created_at;
  std::string updated_at;

  static WeightAlertRow from_row(const db::Statement& row);
};

json::OJson weight_alert_json(const WeightAlertRow& rule);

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
// mark_alert_triggered.
Result<std::vector<TriggeredWeightAlert>> evaluate_weight_alerts(db::Connection& conn,
                                                                 std::string_view pet_id,
                                                                 std::string_view written_date);
// Same, in a write transaction of its own.
Result<std::vector<TriggeredWeightAlert>> evaluate_weight_alerts(const AppState& state,
                                                                 std::string_view pet_id,
                                                                 std::string_view written_date);

// Stamps a firing: `last_triggered_at` and `updated_at` = stamp, and with
// `set_triggered` also `triggered` = 1, but then only on a rule not yet
// triggered. True when a row changed, i.e. the firing counts.
Result<bool> mark_alert_triggered(db::Connection& conn, std::string_view rule_id,
                                  std::string_view stamp, bool set_triggered);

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

}  // namespace tavvik::services::weight_alerts
