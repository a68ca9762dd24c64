#pragma once
// Control of the LAN companion server: start, stop and status.

#include "tavvik/error.h"
#include "tavvik/http/reply.h"
#include "tavvik/state.h"

namespace tavvik::routes::sync {

Result<http::Reply> get_lan_status(const AppState& state);
Result<http::Reply> post_lan_start(const AppState& state);
Result<http::Reply> post_lan_stop(const AppState& state);

}  // namespace tavvik::routes::sync
