#pragma once
// The token rule's request context and helpers.

#include <optional>
#include <string>
#include <string_view>

namespace tavvik {

// Attached to every request the token rule lets through.
struct AuthContext {
  std::string actor = "owner";
  std::optional<std::string> actor_id;
};

namespace auth {

// The token a request presents: a "Bearer " header (verbatim) when the header
// is visible ASCII, else the first raw `token=` piece of the query.
std::optional<std::string> extract_bearer_or_query_token(
    std::optional<std::string_view> authorization, std::string_view target);

// Whether the raw path needs the token: under "/api/", except system info.
bool is_guarded_path(std::string_view raw_path);

// Same length and bytes, compared without an early exit.
bool tokens_equal(std::string_view a, std::string_view b);

inline constexpr std::string_view kUnauthorizedMessage = "本機會話憑證無效或缺失";

}  // namespace auth
}  // namespace tavvik
