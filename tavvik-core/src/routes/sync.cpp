#include "routes/sync.h"

#include "tavvik/sync/lan.h"

namespace tavvik::routes::sync {

namespace lan = tavvik::sync;

// GET /sync/lan/status
// No inputs. 200 {active, lan_url, pair_token, expires_at, qr_payload}; the
// four texts are null when no session runs. Never fails.
Result<http::Reply> get_lan_status(const AppState& state) {
  return http::Reply::ok(lan::lan_sync_status(*state.lan_sync).to_json());
}

// POST /sync/lan/start
// No body (whatever is sent is not read). Stops a running session, starts a
// new server with a new pairing token; 200 with its status (`active` true).
// Internal when the LAN port cannot be bound (no session remains).
Result<http::Reply> post_lan_start(const AppState& state) {
  auto status = TRY(lan::start_lan_sync(state));
  return http::Reply::ok(status.to_json());
}

// POST /sync/lan/stop
// No body. Stops a running session, if any; 200 with the inactive status.
// Never fails.
Result<http::Reply> post_lan_stop(const AppState& state) {
  return http::Reply::ok(lan::stop_lan_sync(*state.lan_sync).to_json());
}

}  // namespace tavvik::routes::sync
