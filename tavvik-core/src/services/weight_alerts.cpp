/*
 * Evaluates a pet's enabled weight alert rules after a weight is written, and places dates on a
 * weight curve for the chart. For each rule, evaluate_weight_alerts reads the weights in that
 * rule's window once, keeping their count, the newest row, and the heaviest and lightest weights.
 * Fixed-threshold rules are skipped while their triggered flag is set, and trend rules are skipped
 * during a cooldown. Each firing is stamped through mark_triggered on the same connection, and the
 * AppState overload runs all of this in its own immediate transaction. WeightCurve parses the
 * point dates once and binary-searches them when they never go back in time.
 */
#include "services/weight_alerts.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tavvik/db/helpers.h"
#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"
#include "tavvik/util/money.h"

#include "repo/weight_alerts.h"
#include "repo/weights.h"

namespace tavvik::services::weight_alerts {
namespace {

using repo::weight_alerts::WeightAlertRow;

// A missing or unparseable last_triggered_at counts as outside the cooldown.
bool in_cooldown(const WeightAlertRow& rule, std::int64_t now_ms) {
  if (!rule.last_triggered_at) return false;
  const auto at = util::parse_rfc3339_ms(*rule.last_triggered_at);
  if (!at) return false;
  return now_ms - *at < kTrendCooldownMs;
}

// For example, 12.345 becomes 123.45, which std::round takes to 123, giving 12.3. Halves round
// away from zero.
double round_one_decimal(double v) { return std::round(v * 10.0) / 10.0; }

}  // namespace

json::OJson triggered_alert_json(const TriggeredWeightAlert& t) {
  json::OJson o = json::OJson::object();
  o["alert_id"] = t.alert_id;
  o["alert_mode"] = t.alert_mode;
  o["message"] = t.message;
  o["current_weight_kg"] = t.current_weight_kg;
  o["reference_weight_kg"] = json::nullable(t.reference_weight_kg);
  o["change_pct"] = json::nullable(t.change_pct);
  return o;
}

json::OJson triggered_alerts_json(const std::vector<TriggeredWeightAlert>& alerts) {
  json::OJson out = json::OJson::array();
  for (const auto& a : alerts) out.push_back(triggered_alert_json(a));
  return out;
}

Result<std::vector<TriggeredWeightAlert>> evaluate_weight_alerts(db::Connection& conn,
                                                                 std::string_view pet_id,
                                                                 std::string_view written_date) {
  std::vector<TriggeredWeightAlert> fired;
  const util::Date today = util::today_utc();
  const auto written = util::parse_date(written_date);
  // A written date that does not parse fires nothing, before any rule is read.
  if (!written) return fired;

  const auto rules = TRY(repo::weight_alerts::list_enabled_for_pet(conn, pet_id));
  if (rules.empty()) return fired;

  const std::string stamp = db::now_iso_utc();
  const std::int64_t now_ms = util::now_ms();
  // This caps the window, so add_days is never asked for a day before year 1.
  const std::int64_t days_since_year_one = util::days_between(util::Date{1, 1, 1}, today);

  for (const auto& rule : rules) {
    // A window_days below 1 counts as 1. With a 30-day window, the start is today minus 30 days,
    // and a write dated before that start is skipped for this rule.
    const std::int64_t days = std::max<std::int64_t>(rule.window_days, 1);
    // A window reaching past year 1 holds every weight.
    std::optional<std::string> start_text;
    if (days <= days_since_year_one) {
      const util::Date start = util::add_days(today, -days);
      if (*written < start) continue;
      start_text = util::format_date(start);
    }

    // The window read once, keeping only what the rules look at: its size,
    // the newest row and the heaviest and lightest weights.
    std::size_t size = 0;
    std::string latest_date;
    double latest_kg = 0, heaviest = 0, lightest = 0;
    // A missing start_text means no lower bound. The first row the callback receives is taken as
    // the newest.
    TRY_VOID(repo::weights::for_each_weight_since(conn, pet_id, start_text,
                                                  [&](std::string_view recorded_at, double kg) {
                                                    if (size++ == 0) {
                                                      latest_date = recorded_at;
                                                      latest_kg = heaviest = lightest = kg;
                                                    }
                                                    heaviest = std::max(heaviest, kg);
                                                    lightest = std::min(lightest, kg);
                                                  }));
    if (size == 0) continue;
    // Only a write for the newest day of the window can fire.
    if (written_date < std::string_view(latest_date)) continue;

    TriggeredWeightAlert hit{rule.id,   rule.alert_mode, rule.message,
                             latest_kg, std::nullopt,    std::nullopt};
    bool set_triggered = false;
    // Fixed rules compare against the newest weight. set_triggered asks mark_triggered to set the
    // flag, so the rule stays quiet until that flag is cleared.
    if (rule.alert_mode == "fixed_gte" || rule.alert_mode == "fixed_lte") {
      if (rule.triggered != 0) continue;
      const bool met = rule.alert_mode == "fixed_gte"
                           ? latest_kg >= rule.threshold_value - kThresholdTolerance
                           : latest_kg <= rule.threshold_value + kThresholdTolerance;
      if (!met) continue;
      hit.reference_weight_kg = rule.threshold_value;
      set_triggered = true;
    } else if (rule.alert_mode == "trend_drop_pct" || rule.alert_mode == "trend_gain_pct") {
      // A trend needs at least two weights. A drop is measured from the window's heaviest weight:
      // heaviest 10, newest 9 gives 10 %. A gain is measured from the lightest: lightest 4, newest
      // 5 gives 25 %.
      if (size == 1) continue;
      if (in_cooldown(rule, now_ms)) continue;
      const bool drop = rule.alert_mode == "trend_drop_pct";
      const double reference = drop ? heaviest : lightest;
      if (!(reference > 0)) continue;
      const double change = drop ? (reference - latest_kg) / reference * 100.0
                                 : (latest_kg - reference) / reference * 100.0;
      if (!(change >= rule.threshold_value - kThresholdTolerance)) continue;
      hit.reference_weight_kg = reference;
      hit.change_pct = round_one_decimal(change);
    } else {
      continue;
    }

    // When mark_triggered returns false, the rule is left out of the result.
    if (!TRY(repo::weight_alerts::mark_triggered(conn, rule.id, stamp, set_triggered))) continue;
    fired.push_back(std::move(hit));
  }
  return fired;
}

Result<std::vector<TriggeredWeightAlert>> evaluate_weight_alerts(const AppState& state,
                                                                 std::string_view pet_id,
                                                                 std::string_view written_date) {
  auto conn = TRY(state.db->acquire());
  // The commit happens only when the evaluation succeeded.
  auto tx = TRY(conn.begin_immediate());
  auto fired = TRY(evaluate_weight_alerts(conn, pet_id, written_date));
  TRY_VOID(tx.commit());
  return fired;
}

std::optional<double> interpolate_weight_for_date(std::string_view date,
                                                  const std::vector<WeightPoint>& points) {
  return WeightCurve(points).at(date);
}

// first_by_date_ keys view the strings inside `points`, so the vector must outlive the curve and
// stay unchanged. try_emplace keeps the first weight for a repeated date text. sorted_ is cleared
// as soon as a parsed date is earlier than the one before it.
WeightCurve::WeightCurve(const std::vector<WeightPoint>& points) : points_(points) {
  parsed_.reserve(points.size());
  first_by_date_.reserve(points.size());
  for (const auto& p : points) {
    first_by_date_.try_emplace(p.date, p.weight_kg);
    if (auto d = util::parse_date(p.date)) {
      if (!parsed_.empty() && *d < parsed_.back().date) sorted_ = false;
      parsed_.push_back({*d, p.weight_kg});
    }
  }
}

// An exact text match is tried first, so it wins even for a date that does not parse. Targets at
// or beyond the first or last parsed point, in list order, return that point's weight.
std::optional<double> WeightCurve::at(std::string_view date) const {
  if (points_.empty()) return std::nullopt;
  if (auto it = first_by_date_.find(date); it != first_by_date_.end()) return it->second;
  const auto target = util::parse_date(date);
  if (!target) return std::nullopt;

  const auto& parsed = parsed_;
  if (parsed.empty()) return std::nullopt;
  if (parsed.front().date >= *target) return parsed.front().weight_kg;
  if (parsed.back().date <= *target) return parsed.back().weight_kg;

  // In time order the first pair around the date ends at the first point on
  // or after it (the one before is then earlier); otherwise look pair by pair.
  std::size_t first = 0;
  if (sorted_) {
    // The search starts at index 1 and finds the first point dated on or after the target. The
    // front is before the target here, so first is at least 0. For points on days 1, 5 and 9 with
    // target day 7, end is index 2, first is 1, and the pair is days 5 and 9.
    const auto end =
        std::lower_bound(parsed.begin() + 1, parsed.end(), *target,
                         [](const Parsed& p, const util::Date& d) { return p.date < d; });
    first = static_cast<std::size_t>(end - parsed.begin()) - 1;
  }
  for (std::size_t i = first; i + 1 < parsed.size(); ++i) {
    const auto& a = parsed[i];
    const auto& b = parsed[i + 1];
    if (!(a.date <= *target && b.date >= *target)) continue;
    const auto span = util::days_between(a.date, b.date);
    // Two points on the same date give the earlier point's weight.
    if (span < 1) return a.weight_kg;
    const double d1 = static_cast<double>(util::days_between(a.date, *target));
    // For 10 kg on day 0, 12 kg on day 10 and a target of day 4: 10 + 2 × 0.4 = 10.8 kg.
    const double w = a.weight_kg + (b.weight_kg - a.weight_kg) * (d1 / static_cast<double>(span));
    return util::round_to(w, 4);
  }
  // A first point before the date and a last one after it always leave a pair
  // around it; this only keeps the function total.
  return parsed.back().weight_kg;
}

}  // namespace tavvik::services::weight_alerts
