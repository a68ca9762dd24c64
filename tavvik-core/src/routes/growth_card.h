#pragma once
// The growth module's read-only views: the weight curve with the medical
// records pinned onto it, and the one-page vet card.

#include "tavvik/error.h"
#include "tavvik/http/reply.h"
#include "tavvik/http/request.h"
#include "tavvik/state.h"

namespace tavvik::routes::growth {

Result<http::Reply> get_growth_chart(const AppState& state, http::Path pet_id);
Result<http::Reply> get_vet_card(const AppState& state, http::Path pet_id);

}  // namespace tavvik::routes::growth
