#pragma once
// Outgoing GET requests with one hard deadline on the whole exchange (name
// lookup, connect, headers and body) and a cap on the reply body. Used by the
// update check and the exchange-rate refresh.

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <cstddef>

namespace tavvik::http {

inline constexpr const char* kCaBundle = "/etc/ssl/certs/ca-certificates.crt";

struct SplitUrl {
  std::string origin;  // scheme://host[:port]
  std::string target;  // path and query, "/" at least
};

// http or https addresses only; spaces and control characters at either end
// are dropped, a fragment is cut off, and user info is refused.
std::optional<SplitUrl> split_url(std::string_view url);

// The host part of an address ("" when it does not split).
std::string url_host(std::string_view url);

struct FetchRequest {
  std::string url;
  std::chrono::milliseconds deadline{8000};
  std::size_t max_bytes = 1024 * 1024;
  std::vector<std::pair<std::string, std::string>> headers;
  // A status this returns false for ends the exchange as a failure before the
  // body is read; by default every status is taken.
  std::function<bool(int)> accept_status;
};

struct FetchReply {
  int status = 0;
  std::string body;
};

// Runs the GET on a worker of its own; the caller waits at most the deadline
// and the worker is abandoned (and its socket shut) when it passes. The error
// text describes the failure for logs and messages.
std::expected<FetchReply, std::string> fetch_get(const FetchRequest& request);

}  // namespace tavvik::http
