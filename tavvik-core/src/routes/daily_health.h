#pragma once
// Daily health logs of a pet. Intakes: what a pet ate or drank, one row per
// meal, drink or supplement dose; amounts are stored as the client sends them.

#include <optional>
#include <string>

#include "tavvik/error.h"
#include "tavvik/http/reply.h"
#include "tavvik/http/request.h"
#include "tavvik/json/json.h"
#include "tavvik/state.h"

#include "repo/daily_intakes.h"

namespace tavvik::routes::daily_health {

// ---- intakes ----

using repo::daily_intakes::DailyIntakeRow;

// The API form of an intake: every column but deleted_at.
json::OJson intake_json(const DailyIntakeRow& row);

struct CreateIntakeRequest {
  std::optional<std::string> recorded_date;
  std::optional<std::string> recorded_time;
  std::string intake_type;
  std::optional<std::string> food_id;
  std::string item_name;
  std::optional<double> amount_grams;
  std::optional<double> water_ml;
  std::optional<double> calories_kcal;
  std::optional<std::string> notes;

  static CreateIntakeRequest from_json(json::Reader& r);
};

// ?date=YYYY-MM-DD; empty counts as absent.
struct DateFilterQuery {
  std::optional<std::string> date;

  static DateFilterQuery from_query(http::QueryReader& q);
};

Result<http::Reply> list_intakes(const AppState& state, http::Path pet_id,
                                 http::Query<DateFilterQuery> query);
Result<http::Reply> create_intake(const AppState& state, http::Path pet_id,
                                  http::Body<CreateIntakeRequest> body);
Result<http::Reply> delete_intake(const AppState& state, http::Path id);

}  // namespace tavvik::routes::daily_health
