#include "routes/growth_alerts.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tavvik/db/helpers.h"
#include "tavvik/util/text.h"

#include "repo/common.h"

namespace tavvik::routes::growth {
namespace {

constexpr const char* kRuleNotFound = "找不到該體重預警規則";
constexpr std::int64_t kDefaultWindowDays = 90;

std::int64_t clamp_window(std::int64_t days) { return std::clamp<std::int64_t>(days, 7, 365); }

Result<double> checked_threshold(double value) {
  if (!std::isfinite(value) || value <= 0) {
    return std::unexpected(AppError::validation("閾值必須大於 0"));
  }
  return value;
}

Result<std::string> checked_message(std::string_view text) {
  std::string trimmed = util::trim_ws(text);
  if (trimmed.empty()) return std::unexpected(AppError::validation("請輸入預警提醒文案"));
  return trimmed;
}

}  // namespace

json::OJson weight_alert_json(const WeightAlertRow& a) {
  return json::ObjectBuilder(11)
      .add("id", a.id)
      .add("pet_id", a.pet_id)
      .add("alert_mode", a.alert_mode)
      .add("threshold_value", a.threshold_value)
      .add("window_days", a.window_days)
      .add("message", a.message)
      .add("enabled", a.enabled)
      .add("triggered", a.triggered)
      .add("last_triggered_at", json::nullable(a.last_triggered_at))
      .add("created_at", a.created_at)
      .add("updated_at", a.updated_at)
      .done();
}

Result<void> validate_alert_mode(std::string_view mode) {
  if (mode == "fixed_gte" || mode == "fixed_lte" || mode == "trend_drop_pct" ||
      mode == "trend_gain_pct") {
    return {};
  }
  return std::unexpected(AppError::validation("無效的預警模式"));
}

CreateWeightAlertRequest CreateWeightAlertRequest::from_json(json::Reader& r) {
  CreateWeightAlertRequest q;
  q.alert_mode = r.req_string("alert_mode");
  q.threshold_value = r.req_double("threshold_value");
  q.window_days = r.opt_int("window_days");
  q.message = r.req_string("message");
  return q;
}

UpdateWeightAlertRequest UpdateWeightAlertRequest::from_json(json::Reader& r) {
  UpdateWeightAlertRequest q;
  q.threshold_value = r.opt_double("threshold_value");
  q.window_days = r.opt_int("window_days");
  q.message = r.opt_string("message");
  q.enabled = r.opt_bool("enabled");
  return q;
}

// GET /pets/{id}/weight-alerts: the pet's live rules, newest first; [] for
// an unknown pet. Reply: array of WeightAlertRow. Errors: Database.
Result<http::Reply> list_weight_alerts(const AppState& state, http::Path pet_id) {
  auto conn = TRY(state.db->acquire());
  const auto rules = TRY(repo::weight_alerts::list_live_for_pet(conn, pet_id.value));
  json::OJson out = json::OJson::array();
  for (const auto& rule : rules) out.push_back(weight_alert_json(rule));
  return http::Reply::ok(out);
}

// POST /pets/{id}/weight-alerts: alert_mode, threshold_value (> 0) and
// message (trimmed, not empty) required; window_days defaults to 90 and is
// clamped to 7..365. A new rule is enabled and not triggered; it is first
// evaluated at the next weight write.
// Reply 201: WeightAlertRow. Errors: Validation, NotFound (pet), Database.
Result<http::Reply> create_weight_alert(const AppState& state, http::Path pet_id,
                                        http::Body<CreateWeightAlertRequest> body) {
  auto& q = body.value;
  TRY_VOID(validate_alert_mode(q.alert_mode));
  const double threshold = TRY(checked_threshold(q.threshold_value));
  const std::string message = TRY(checked_message(q.message));
  const std::int64_t window = clamp_window(q.window_days.value_or(kDefaultWindowDays));

  auto conn = TRY(state.db->acquire());
  // Weights take any pet row, archived or deleted; rules do the same.
  TRY_VOID(repo::require_pet_row(conn, pet_id.value));
  const std::string id = db::new_ulid();
  const std::string now = db::now_iso_utc();
  TRY_VOID(repo::weight_alerts::insert(conn, {.id = id,
                                              .pet_id = pet_id.value,
                                              .alert_mode = q.alert_mode,
                                              .threshold_value = threshold,
                                              .window_days = window,
                                              .message = message,
                                              .enabled = 1,
                                              .triggered = 0,
                                              .last_triggered_at = std::nullopt,
                                              .created_at = now,
                                              .updated_at = now}));
  const WeightAlertRow stored = TRY(repo::weight_alerts::read_back(conn, id));
  return http::Reply::created(weight_alert_json(stored));
}

// PATCH /weight-alerts/{id}: keep-if-missing threshold_value (> 0), message
// (trimmed, not empty), window_days (clamped to 7..365) and enabled. Any row
// with the id, deleted or not; the rule is not evaluated.
// Reply: WeightAlertRow. Errors: NotFound (first), Validation, Database.
Result<http::Reply> update_weight_alert(const AppState& state, http::Path id,
                                        http::Body<UpdateWeightAlertRequest> body) {
  auto& q = body.value;
  auto conn = TRY(state.db->acquire());
  auto tx = TRY(conn.begin_immediate());
  auto found = TRY(repo::weight_alerts::find_any(conn, id.value));
  if (!found) return std::unexpected(AppError::not_found(kRuleNotFound));
  WeightAlertRow rule = std::move(*found);

  if (q.threshold_value) rule.threshold_value = TRY(checked_threshold(*q.threshold_value));
  if (q.message) rule.message = TRY(checked_message(*q.message));
  rule.window_days = clamp_window(q.window_days.value_or(rule.window_days));
  if (q.enabled) rule.enabled = *q.enabled ? 1 : 0;

  rule.updated_at = db::now_iso_utc();
  TRY_VOID(repo::weight_alerts::update(conn, rule));
  const WeightAlertRow stored = TRY(repo::weight_alerts::read_back(conn, rule.id));
  TRY_VOID(tx.commit());
  return http::Reply::ok(weight_alert_json(stored));
}

// DELETE /weight-alerts/{id}: soft-deletes a live rule; `enabled` stays.
// Reply 204. Errors: NotFound, Database.
Result<http::Reply> delete_weight_alert(const AppState& state, http::Path id) {
  const std::string now = db::now_iso_utc();
  auto conn = TRY(state.db->acquire());
  if (!TRY(repo::weight_alerts::soft_delete(conn, id.value, now))) {
    return std::unexpected(AppError::not_found(kRuleNotFound));
  }
  return http::Reply::no_content();
}

// POST /weight-alerts/{id}/reset, no body: re-arms a fixed rule, lifts a
// trend rule's cooldown and switches the rule on (any row with the id).
// Reply: WeightAlertRow. Errors: NotFound, Database.
Result<http::Reply> reset_weight_alert(const AppState& state, http::Path id) {
  auto conn = TRY(state.db->acquire());
  const std::string now = db::now_iso_utc();
  if (!TRY(repo::weight_alerts::reset(conn, id.value, now))) {
    return std::unexpected(AppError::not_found(kRuleNotFound));
  }
  const WeightAlertRow stored = TRY(repo::weight_alerts::read_back(conn, id.value));
  return http::Reply::ok(weight_alert_json(stored));
}

}  // namespace tavvik::routes::growth
