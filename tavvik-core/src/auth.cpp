/*
 * Pulls a client token from a header or query string, decides which paths need one, and compares
 * two tokens by scanning every byte rather than stopping at the first difference.
 */
#include "tavvik/auth.h"

namespace tavvik::auth {

std::optional<std::string> extract_bearer_or_query_token(
    std::optional<std::string_view> authorization, std::string_view target) {
  if (authorization) {
    bool visible = true;
    for (unsigned char c : *authorization) {
      // A header holding any byte outside tab and printable ASCII is ignored, and the query string
      // is tried instead.
      if (!(c == '\t' || (c >= 0x20 && c < 0x7f))) {
        visible = false;
        break;
      }
    }
    if (visible && authorization->starts_with("Bearer ")) {
      return std::string(authorization->substr(7));
    }
  }
  auto q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(q + 1);
  while (true) {
    auto amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    // The first "token=" piece wins, and its value is returned without percent decoding.
    if (piece.starts_with("token=")) return std::string(piece.substr(6));
    if (amp == std::string_view::npos) break;
    query = query.substr(amp + 1);
  }
  return std::nullopt;
}

bool is_guarded_path(std::string_view raw_path) {
  // Only "/api/" paths are guarded, and system info is the one exception.
  return raw_path.starts_with("/api/") && raw_path != "/api/v1/system/info";
}

bool tokens_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences are OR-ed together over the whole length, so the loop's work depends only on the
  // size.
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

}  // namespace tavvik::auth
