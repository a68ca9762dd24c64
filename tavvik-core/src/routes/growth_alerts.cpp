#include "tavvik/routes/growth_alerts.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tavvik/db/helpers.h"
#include "tavvik/services/weight_alerts.h"
#include "tavvik/util/text.h"

namespace tavvik::routes::growth {
namespace {

using services::weight_alerts::weight_alert_json;
using services::weight_alerts::WeightAlertRow;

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

Result<std::optional<WeightAlertRow>> find_rule(db::Connection& conn, std::string_view id) {
  auto st = TRY(conn.prepare("SELECT * FROM weight_alerts WHERE id = ?1"));
  st.bind(1, id);
  if (!TRY(st.step())) return std::optional<WeightAlertRow>();
  return std::optional<WeightAlertRow>(WeightAlertRow::from_row(st));
}

Result<WeightAlertRow> read_back(db::Connection& conn, std::string_view id) {
  auto rule = TRY(find_rule(conn, id));
  if (!rule) return std::unexpected(AppError::not_found(kRuleNotFound));
  return std::move(*rule);
}

}  // namespace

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
  auto st =
      TRY(conn.prepare("SELECT * FROM weight_alerts WHERE pet_id = ?1 AND deleted_at IS NULL "
                       "ORDER BY created_at DESC, rowid DESC"));
  st.bind(1, pet_id.value);
  json::OJson out = json::OJson::array();
  while (TRY(st.step())) out.push_back(weight_alert_json(WeightAlertRow::from_row(st)));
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
  {
    // Weights take any pet row, archived or deleted; rules do the same.
    auto st = TRY(conn.prepare("SELECT id FROM pets WHERE id = ?1"));
    st.bind(1, pet_id.value);
    if (!TRY(st.step())) return std::unexpected(AppError::not_found("找不到該寵物檔案"));
  }
  const std::string id = db::new_ulid();
  const std::string now = db::now_iso_utc();
  TRY(conn.execute(
      "INSERT INTO weight_alerts (id, pet_id, alert_mode, threshold_value, window_days, message, "
      "enabled, triggered, last_triggered_at, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, 0, NULL, ?7, ?7)",
      id, pet_id.value, q.alert_mode, threshold, window, message, now));
  return http::Reply::created(weight_alert_json(TRY(read_back(conn, id))));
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
  auto found = TRY(find_rule(conn, id.value));
  if (!found) return std::unexpected(AppError::not_found(kRuleNotFound));
  WeightAlertRow rule = std::move(*found);

  if (q.threshold_value) rule.threshold_value = TRY(checked_threshold(*q.threshold_value));
  if (q.message) rule.message = TRY(checked_message(*q.message));
  rule.window_days = clamp_window(q.window_days.value_or(rule.window_days));
  if (q.enabled) rule.enabled = *q.enabled ? 1 : 0;

  const std::string now = db::now_iso_utc();
  TRY(conn.execute(
      "UPDATE weight_alerts SET threshold_value = ?1, window_days = ?2, message = ?3, "
      "enabled = ?4, updated_at = ?5 WHERE id = ?6",
      rule.threshold_value, rule.window_days, rule.message, rule.enabled, now, rule.id));
  auto stored = TRY(read_back(conn, rule.id));
  TRY_VOID(tx.commit());
  return http::Reply::ok(weight_alert_json(stored));
}

// DELETE /weight-alerts/{id}: soft-deletes a live rule; `enabled` stays.
// Reply 204. Errors: NotFound, Database.
Result<http::Reply> delete_weight_alert(const AppState& state, http::Path id) {
  const std::string now = db::now_iso_utc();
  const auto changed =
      TRY(state.db->execute("UPDATE weight_alerts SET deleted_at = ?1, updated_at = ?1 "
                            "WHERE id = ?2 AND deleted_at IS NULL",
                            now, id.value));
  if (changed == 0) return std::unexpected(AppError::not_found(kRuleNotFound));
  return http::Reply::no_content();
}

// POST /weight-alerts/{id}/reset, no body: re-arms a fixed rule, lifts a
// trend rule's cooldown and switches the rule on (any row with the id).
// Reply: WeightAlertRow. Errors: NotFound, Database.
Result<http::Reply> reset_weight_alert(const AppState& state, http::Path id) {
  auto conn = TRY(state.db->acquire());
  const std::string now = db::now_iso_utc();
  const auto changed = TRY(
      conn.execute("UPDATE weight_alerts SET triggered = 0, last_triggered_at = NULL, enabled = 1, "
                   "updated_at = ?1 WHERE id = ?2",
                   now, id.value));
  if (changed == 0) return std::unexpected(AppError::not_found(kRuleNotFound));
  return http::Reply::ok(weight_alert_json(TRY(read_back(conn, id.value))));
}

}  // namespace tavvik::routes::growth
