#pragma once
// The growth module's read-only views: the weight curve with the medical
// records pinned onto it, and the one-page vet card.

#include <string_view>

#include "tavvik/error.h"
#include "tavvik/http/reply.h"
#include "tavvik/http/request.h"
#include "tavvik/state.h"

namespace tavvik::routes::growth {

namespace sql {
// The records the chart anchors on the curve, for the benchmarks to run as
// it stands: ?1 the pet.
inline constexpr std::string_view kChartAnchors =
    "SELECT * FROM health_records WHERE pet_id = ?1 AND show_on_weight_chart = 1 "
    "AND deleted_at IS NULL ORDER BY recorded_at ASC";
}  // namespace sql

Result<http::Reply> get_growth_chart(const AppState& state, http::Path pet_id);
Result<http::Reply> get_vet_card(const AppState& state, http::Path pet_id);

}  // namespace tavvik::routes::growth
