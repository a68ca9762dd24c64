// The pure pieces of the LAN companion server: status record, timings,
// address detection, deadline text and the activity rule.

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tavvik/auth.h"
#include "tavvik/sync/lan.h"
#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"

namespace tavvik::sync {
namespace {

// Guards g_timings, so a ScopedLanTimings swapping them and a session reading them never see a
// half-written value.
std::mutex g_timings_mutex;
LanTimings g_timings;

// Puts in the new timings and returns the old ones in one locked step, which ScopedLanTimings uses
// both to install and to restore.
LanTimings exchange_timings(LanTimings timings) {
  std::lock_guard lock(g_timings_mutex);
  return std::exchange(g_timings, timings);
}

json::OJson text_or_null(const std::optional<std::string>& value) { return json::nullable(value); }

// Closes the descriptor on every path out.
struct SocketGuard {
  int fd;
  ~SocketGuard() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// Each absent optional field is still written as a key with JSON null.
json::OJson LanSyncStatus::to_json() const {
  json::OJson out = json::OJson::object();
  out["active"] = active;
  out["lan_url"] = text_or_null(lan_url);
  out["pair_token"] = text_or_null(pair_token);
  out["expires_at"] = text_or_null(expires_at);
  out["qr_payload"] = text_or_null(qr_payload);
  return out;
}

// A copy taken under the lock, so callers work on a snapshot.
LanTimings lan_timings() {
  std::lock_guard lock(g_timings_mutex);
  return g_timings;
}

// The destructor puts back what the constructor replaced; nested scopes restore correctly when
// they end in reverse order.
ScopedLanTimings::ScopedLanTimings(LanTimings timings) : previous_(exchange_timings(timings)) {}

ScopedLanTimings::~ScopedLanTimings() { exchange_timings(previous_); }

// Finds the source address the kernel would pick to reach probe_ipv4, without sending anything;
// any failed step and any loopback or unspecified result give 127.0.0.1.
std::string detect_local_lan_ip(std::string_view probe_ipv4) {
  const std::string fallback = "127.0.0.1";
  sockaddr_in probe{};
  probe.sin_family = AF_INET;
  probe.sin_port = htons(80);
  const std::string probe_text(probe_ipv4);
  // Text that is not an IPv4 address returns the fallback before a socket is opened.
  if (::inet_pton(AF_INET, probe_text.c_str(), &probe.sin_addr) != 1) return fallback;

  SocketGuard sock{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  if (sock.fd < 0) return fallback;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  // Binding to any address leaves the choice of source address to the connect below.
  if (::bind(sock.fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return fallback;
  // Connecting a UDP socket only picks the route and the source address.
  if (::connect(sock.fd, reinterpret_cast<const sockaddr*>(&probe), sizeof probe) != 0) {
    return fallback;
  }
  sockaddr_in local{};
  socklen_t len = sizeof local;
  // The local address connect chose for the route.
  if (::getsockname(sock.fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return fallback;
  char text[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) == nullptr) return fallback;
  std::string ip = text;
  // A loopback or unspecified source means no LAN route was found.
  if (ip.starts_with("127.") || ip == "0.0.0.0") return fallback;
  return ip;
}

// Reads the timings on each call, so changed timings apply from the next extension of the
// deadline.
std::int64_t next_idle_expiry_ms() { return util::now_ms() + lan_timings().idle_timeout_ms; }

std::string format_utc_ms(std::int64_t epoch_ms) {
  // 0001-01-01T00:00:00Z and 9999-12-31T23:59:59.999Z.
  constexpr std::int64_t kMin = -62135596800000;
  constexpr std::int64_t kMax = 253402300799999;
  // A value outside the four-digit-year range is replaced by the current time rather than refused.
  if (epoch_ms < kMin || epoch_ms > kMax) epoch_ms = util::now_ms();
  // Division truncates toward zero, so -1 gives days 0 and in_day -1; the fix below makes that day
  // -1 at 86399999 ms, i.e. 23:59:59.999.
  std::int64_t days = epoch_ms / 86'400'000;
  std::int64_t in_day = epoch_ms % 86'400'000;
  if (in_day < 0) {
    in_day += 86'400'000;
    days -= 1;
  }
  const util::Date date = util::civil_from_days(days);
  const int ms = static_cast<int>(in_day % 1000);
  const int secs = static_cast<int>(in_day / 1000);
  char buf[48];
  // Milliseconds appear only when nonzero: 1500 ms into a day prints 00:00:01.500+00:00, while
  // 1000 prints 00:00:01+00:00.
  if (ms != 0) {
    std::snprintf(buf, sizeof buf, "%sT%02d:%02d:%02d.%03d+00:00", util::format_date(date).c_str(),
                  secs / 3600, secs / 60 % 60, secs % 60, ms);
  } else {
    std::snprintf(buf, sizeof buf, "%sT%02d:%02d:%02d+00:00", util::format_date(date).c_str(),
                  secs / 3600, secs / 60 % 60, secs % 60);
  }
  return buf;
}

bool counts_as_lan_activity(std::string_view raw_path, std::string_view target,
                            std::optional<std::string_view> authorization,
                            std::optional<std::string_view> pair_token_header,
                            std::string_view pair_token,
                            std::optional<std::string_view> background_header) {
  // A request marked as background never extends the deadline, even with the right token.
  if (background_header == "1") return false;
  // Under /api/ the token may come as a bearer header or in the query; under /lan-sync/ only
  // X-Pair-Token counts; any other path, such as a static file, never counts.
  if (raw_path.starts_with("/api/")) {
    auto presented = auth::extract_bearer_or_query_token(authorization, target);
    return presented && auth::tokens_equal(*presented, pair_token);
  }
  if (raw_path.starts_with("/lan-sync/")) {
    return pair_token_header && auth::tokens_equal(*pair_token_header, pair_token);
  }
  return false;
}

}  // namespace tavvik::sync
