#include "tavvik/services/weight_alerts.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tavvik/db/helpers.h"
#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"
#include "tavvik/util/money.h"

namespace tavvik::services::weight_alerts {
namespace {

struct WindowRow {
  double weight_kg;
  std::string recorded_at;
};

// Live weights of the pet from `start` on (all of them without a start),
// newest day first, the later-created first within a day.
Result<std::vector<WindowRow>> read_window(db::Connection& conn, std::string_view pet_id,
                                           const std::optional<std::string>& start) {
  auto st = TRY(
      conn.prepare("SELECT id, weight_kg, recorded_at FROM weight_logs "
                   "WHERE pet_id = ?1 AND (?2 IS NULL OR recorded_at >= ?2) AND deleted_at IS NULL "
                   "ORDER BY recorded_at DESC, created_at DESC, rowid DESC"));
  st.bind_all(pet_id, start);
  std::vector<WindowRow> rows;
  while (TRY(st.step())) rows.push_back({st.real("weight_kg"), st.text("recorded_at")});
  return rows;
}

bool in_cooldown(const WeightAlertRow& rule, std::int64_t now_ms) {
  if (!rule.last_triggered_at) return false;
  const auto at = util::parse_rfc3339_ms(*rule.last_triggered_at);
  if (!at) return false;
  return now_ms - *at < kTrendCooldownMs;
}

double round_one_decimal(double v) { return std::round(v * 10.0) / 10.0; }

}  // namespace

WeightAlertRow WeightAlertRow::from_row(const db::Statement& row) {
  WeightAlertRow a;
  a.id = row.text("id");
  a.pet_id = row.text("pet_id");
  a.alert_mode = row.text("alert_mode");
  a.threshold_value = row.real("threshold_value");
  a.window_days = row.integer("window_days");
  a.message = row.text("message");
  a.enabled = row.integer("enabled");
  a.triggered = row.integer("triggered");
  a.last_triggered_at = row.opt_text("last_triggered_at");
  a.created_at = row.text("created_at");
  a.updated_at = row.text("updated_at");
  return a;
}

json::OJson weight_alert_json(const WeightAlertRow& a) {
  json::OJson o = json::OJson::object();
  o["id"] = a.id;
  o["pet_id"] = a.pet_id;
  o["alert_mode"] = a.alert_mode;
  o["threshold_value"] = a.threshold_value;
  o["window_days"] = a.window_days;
  o["message"] = a.message;
  o["enabled"] = a.enabled;
  o["triggered"] = a.triggered;
  o["last_triggered_at"] =
      json::nullable(a.last_triggered_at);
  o["created_at"] = a.created_at;
  o["updated_at"] = a.updated_at;
  return o;
}

json::OJson triggered_alert_json(const TriggeredWeightAlert& t) {
  json::OJson o = json::OJson::object();
  o["alert_id"] = t.alert_id;
  o["alert_mode"] = t.alert_mode;
  o["message"] = t.message;
  o["current_weight_kg"] = t.current_weight_kg;
  o["reference_weight_kg"] =
      json::nullable(t.reference_weight_kg);
  o["change_pct"] = json::nullable(t.change_pct);
  return o;
}

json::OJson triggered_alerts_json(const std::vector<TriggeredWeightAlert>& alerts) {
  json::OJson out = json::OJson::array();
  for (const auto& a : alerts) out.push_back(triggered_alert_json(a));
  return out;
}

Result<bool> mark_alert_triggered(db::Connection& conn, std::string_view rule_id,
                                  std::string_view stamp, bool set_triggered) {
  // The triggered = 0 guard keeps a fixed rule from firing twice when two
  // writes race; only the write that flips the flag reports the firing.
  std::int64_t changed = 0;
  if (set_triggered) {
    changed = TRY(conn.execute(
        "UPDATE weight_alerts SET triggered = 1, last_triggered_at = ?1, updated_at = ?1 "
        "WHERE id = ?2 AND triggered = 0",
        stamp, rule_id));
  } else {
    changed = TRY(conn.execute(
        "UPDATE weight_alerts SET last_triggered_at = ?1, updated_at = ?1 WHERE id = ?2", stamp,
        rule_id));
  }
  return changed > 0;
}

Result<std::vector<TriggeredWeightAlert>> evaluate_weight_alerts(db::Connection& conn,
                                                                 std::string_view pet_id,
                                                                 std::string_view written_date) {
  std::vector<TriggeredWeightAlert> fired;
  const util::Date today = util::today_utc();
  const auto written = util::parse_date(written_date);
  if (!written) return fired;

  std::vector<WeightAlertRow> rules;
  {
    auto st = TRY(conn.prepare(
        "SELECT * FROM weight_alerts WHERE pet_id = ?1 AND enabled = 1 AND deleted_at IS NULL "
        "ORDER BY created_at ASC, rowid ASC"));
    st.bind(1, pet_id);
    while (TRY(st.step())) rules.push_back(WeightAlertRow::from_row(st));
  }
  if (rules.empty()) return fired;

  const std::string stamp = db::now_iso_utc();
  const std::int64_t now_ms = util::now_ms();
  const std::int64_t days_since_year_one = util::days_between(util::Date{1, 1, 1}, today);

  for (const auto& rule : rules) {
    const std::int64_t days = std::max<std::int64_t>(rule.window_days, 1);
    // A window reaching past year 1 holds every weight.
    std::optional<std::string> start_text;
    if (days <= days_since_year_one) {
      const util::Date start = util::add_days(today, -days);
      if (*written < start) continue;
      start_text = util::format_date(start);
    }

    const auto window = TRY(read_window(conn, pet_id, start_text));
    if (window.empty()) continue;
    const WindowRow& latest = window.front();
    // Only a write for the newest day of the window can fire.
    if (written_date < std::string_view(latest.recorded_at)) continue;

    TriggeredWeightAlert hit{rule.id,          rule.alert_mode, rule.message,
                             latest.weight_kg, std::nullopt,    std::nullopt};
    bool set_triggered = false;
    if (rule.alert_mode == "fixed_gte" || rule.alert_mode == "fixed_lte") {
      if (rule.triggered != 0) continue;
      const bool met = rule.alert_mode == "fixed_gte"
                           ? latest.weight_kg >= rule.threshold_value - kThresholdTolerance
                           : latest.weight_kg <= rule.threshold_value + kThresholdTolerance;
      if (!met) continue;
      hit.reference_weight_kg = rule.threshold_value;
      set_triggered = true;
    } else if (rule.alert_mode == "trend_drop_pct" || rule.alert_mode == "trend_gain_pct") {
      if (window.size() == 1) continue;
      if (in_cooldown(rule, now_ms)) continue;
      const bool drop = rule.alert_mode == "trend_drop_pct";
      double reference = window.front().weight_kg;
      for (const auto& w : window) {
        reference = drop ? std::max(reference, w.weight_kg) : std::min(reference, w.weight_kg);
      }
      if (!(reference > 0)) continue;
      const double change = drop ? (reference - latest.weight_kg) / reference * 100.0
                                 : (latest.weight_kg - reference) / reference * 100.0;
      if (!(change >= rule.threshold_value - kThresholdTolerance)) continue;
      hit.reference_weight_kg = reference;
      hit.change_pct = round_one_decimal(change);
    } else {
      continue;
    }

    if (!TRY(mark_alert_triggered(conn, rule.id, stamp, set_triggered))) continue;
    fired.push_back(std::move(hit));
  }
  return fired;
}

Result<std::vector<TriggeredWeightAlert>> evaluate_weight_alerts(const AppState& state,
                                                                 std::string_view pet_id,
                                                                 std::string_view written_date) {
  auto conn = TRY(state.db->acquire());
  auto tx = TRY(conn.begin_immediate());
  auto fired = TRY(evaluate_weight_alerts(conn, pet_id, written_date));
  TRY_VOID(tx.commit());
  return fired;
}

std::optional<double> interpolate_weight_for_date(std::string_view date,
                                                  const std::vector<WeightPoint>& points) {
  if (points.empty()) return std::nullopt;
  for (const auto& p : points) {
    if (p.date == date) return p.weight_kg;
  }
  const auto target = util::parse_date(date);
  if (!target) return std::nullopt;

  struct Parsed {
    util::Date date;
    double weight_kg;
  };
  std::vector<Parsed> parsed;
  parsed.reserve(points.size());
  for (const auto& p : points) {
    if (auto d = util::parse_date(p.date)) parsed.push_back({*d, p.weight_kg});
  }
  if (parsed.empty()) return std::nullopt;
  if (parsed.front().date >= *target) return parsed.front().weight_kg;
  if (parsed.back().date <= *target) return parsed.back().weight_kg;

  for (std::size_t i = 0; i + 1 < parsed.size(); ++i) {
    const auto& a = parsed[i];
    const auto& b = parsed[i + 1];
    if (!(a.date <= *target && b.date >= *target)) continue;
    const auto span = util::days_between(a.date, b.date);
    if (span < 1) return a.weight_kg;
    const double d1 = static_cast<double>(util::days_between(a.date, *target));
    const double w = a.weight_kg + (b.weight_kg - a.weight_kg) * (d1 / static_cast<double>(span));
    return util::round_to(w, 4);
  }
  // A first point before the date and a last one after it always leave a pair
  // around it; this only keeps the function total.
  return parsed.back().weight_kg;
}

}  // namespace tavvik::services::weight_alerts
