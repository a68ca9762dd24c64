#pragma once
// The weight log: the reply builder, the checks shared by create and update,
// and the four weight endpoints.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tavvik/error.h"
#include "tavvik/http/reply.h"
#include "tavvik/http/request.h"
#include "tavvik/json/json.h"
#include "tavvik/state.h"

#include "repo/weights.h"

namespace tavvik::routes::weights {

using repo::weights::WeightLogRow;

// The 10 members of a weight, in reply order.
json::OJson weight_log_json(const WeightLogRow& row);
// The same members as the next object of a list written straight to text.
void append_weight_log(json::ObjectListWriter& out, const WeightLogRow& row);

Result<void> validate_source_type(std::string_view source_type);
Result<void> validate_bcs(std::optional<std::int64_t> bcs);
// 0.01 to 200 kg, finite; gives the weight rounded to 0.0001 kg.
Result<double> checked_weight_kg(double weight_kg);
// A real YYYY-MM-DD date after trimming; gives the trimmed text.
Result<std::string> checked_date(std::string_view text);

struct CreateWeightRequest {
  double weight_kg = 0;
  std::string recorded_at;
  std::optional<std::string> source_type;
  std::optional<std::string> source_name;
  std::optional<std::int64_t> bcs_score;
  std::optional<std::string> notes;
  static CreateWeightRequest from_json(json::Reader& r);
};

struct UpdateWeightRequest {
  std::optional<double> weight_kg;
  std::optional<std::string> recorded_at;
  std::optional<std::string> source_type;
  json::Field<std::string> source_name;
  json::Field<std::int64_t> bcs_score;
  json::Field<std::string> notes;
  static UpdateWeightRequest from_json(json::Reader& r);
};

Result<http::Reply> list_weights(const AppState& state, http::Path pet_id);
Result<http::Reply> create_weight(const AppState& state, http::Path pet_id,
                                  http::Body<CreateWeightRequest> body);
Result<http::Reply> update_weight(const AppState& state, http::Path id,
                                  http::Body<UpdateWeightRequest> body);
Result<http::Reply> delete_weight(const AppState& state, http::Path id);

}  // namespace tavvik::routes::weights
