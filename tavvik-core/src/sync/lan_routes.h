#pragma once
// The LAN server's own routes: the delta exchange and the attachment
// transfer, guarded by the X-Pair-Token header. Only the LAN companion
// server carries them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <cstddef>

#include "tavvik/http/router.h"
#include "tavvik/http/server.h"
#include "tavvik/state.h"
#include "tavvik/sync/lan.h"

#include "util/files.h"

namespace tavvik::sync {

// Bodies the peer sends: a whole journal's rows, and one attachment (the
// upload endpoint's limit).
inline constexpr std::size_t kExchangeBodyLimit = std::size_t{256} * 1024 * 1024;
inline constexpr std::size_t kFileBodyLimit = 15'728'640;
// What an exchange leaves free on the disk for the journal's other writes,
// the system and the user; its body, checked rows, their room in the journal
// and its reply are held against the rest. A peer's file keeps the same.
inline constexpr std::uint64_t kExchangeFreeMargin = util::kRoomForOtherWrites;

// What the LAN routes work on: the journal, the session's token and its
// activity deadline.
struct LanServerState {
  AppState state;
  std::string pair_token;
  ActivityDeadline deadline;
};

// Unauthorized when the session has expired or the header does not carry
// the token (compared in constant time).
Result<void> verify_pair_token(const http::RequestContext& ctx, const LanServerState& lan);

// The name unchanged, or Validation "無效的檔案名稱" when it is empty, a dot
// segment, longer than 200 bytes, or holds "..", a separator or a NUL.
Result<std::string> sanitize_filename(std::string name);

http::Outcome lan_exchange_handler(const LanServerState& lan, http::RequestContext& ctx);
http::Outcome lan_download_file_handler(const LanServerState& lan, http::RequestContext& ctx);
http::Outcome lan_upload_file_handler(const LanServerState& lan, http::RequestContext& ctx);

// The route table of the three routes under "/lan-sync/", bound to one
// session, with the token check that the server runs before any body.
http::PrefixRoutes build_lan_routes(LanServerState lan);

}  // namespace tavvik::sync
