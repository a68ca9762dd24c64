#pragma once
// The weight alert endpoints of the growth module: list, create, update,
// delete and reset a pet's alert rules.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tavvik/error.h"
#include "tavvik/http/reply.h"
#include "tavvik/http/request.h"
#include "tavvik/json/json.h"
#include "tavvik/state.h"

#include "repo/weight_alerts.h"

namespace tavvik::routes::growth {

using repo::weight_alerts::WeightAlertRow;

// The 11 members of a rule, in reply order.
json::OJson weight_alert_json(const WeightAlertRow& rule);

Result<void> validate_alert_mode(std::string_view mode);

struct CreateWeightAlertRequest {
  std::string alert_mode;
  double threshold_value = 0;
  std::optional<std::int64_t> window_days;
  std::string message;
  static CreateWeightAlertRequest from_json(json::Reader& r);
};

// Every field keep-if-missing; the mode of a rule never changes.
struct UpdateWeightAlertRequest {
  std::optional<double> threshold_value;
  std::optional<std::int64_t> window_days;
  std::optional<std::string> message;
  std::optional<bool> enabled;
  static UpdateWeightAlertRequest from_json(json::Reader& r);
};

Result<http::Reply> list_weight_alerts(const AppState& state, http::Path pet_id);
Result<http::Reply> create_weight_alert(const AppState& state, http::Path pet_id,
                                        http::Body<CreateWeightAlertRequest> body);
Result<http::Reply> update_weight_alert(const AppState& state, http::Path id,
                                        http::Body<UpdateWeightAlertRequest> body);
Result<http::Reply> delete_weight_alert(const AppState& state, http::Path id);
Result<http::Reply> reset_weight_alert(const AppState& state, http::Path id);

}  // namespace tavvik::routes::growth
