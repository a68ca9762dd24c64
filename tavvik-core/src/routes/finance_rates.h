#pragma once
// The exchange-rate endpoints: read, refresh from the feeds, manual rates.

#include <optional>
#include <string>

#include "tavvik/error.h"
#include "tavvik/http/reply.h"
#include "tavvik/http/request.h"
#include "tavvik/json/json.h"
#include "tavvik/state.h"

namespace tavvik::routes::finance {

struct OverrideRateRequest {
  std::string currency;
  std::optional<double> rate_to_base;  // absent or null: remove the manual rate

  static OverrideRateRequest from_json(json::Reader& r);
};

Result<http::Reply> get_exchange_rates_route(const AppState& state);
Result<http::Reply> post_refresh_exchange_rates(const AppState& state);
Result<http::Reply> patch_override_exchange_rate(const AppState& state,
                                                 http::Body<OverrideRateRequest> body);

}  // namespace tavvik::routes::finance
