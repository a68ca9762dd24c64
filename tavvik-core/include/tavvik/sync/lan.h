#pragma once
// The LAN companion server: a second, temporary server on the local network
// that serves the whole API (guarded by a fresh pairing token) and the
// on-disk front end, so a phone can use the journal. At most one runs; it
// ends when stopped, when a new one starts, or after 30 idle minutes.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tavvik/error.h"
#include "tavvik/json/json.h"
#include "tavvik/state.h"

namespace tavvik::sync {

class LanServerTask;

// Epoch milliseconds (UTC) after which the watchdog ends the session.
using ActivityDeadline = std::shared_ptr<std::atomic<std::int64_t>>;

// One running session, held in the LAN session slot. Dropping it tells its
// server to stop (the task then closes the port on its own thread).
struct ActiveLanSync {
  std::string lan_url;
  std::string pair_token;
  ActivityDeadline deadline;
  std::shared_ptr<LanServerTask> task;

  ActiveLanSync(std::string lan_url, std::string pair_token, ActivityDeadline deadline,
                std::shared_ptr<LanServerTask> task);
  ~ActiveLanSync();
  ActiveLanSync(const ActiveLanSync&) = delete;
  ActiveLanSync& operator=(const ActiveLanSync&) = delete;
};

// The reply of the start, stop and status endpoints.
struct LanSyncStatus {
  bool active = false;
  std::optional<std::string> lan_url;
  std::optional<std::string> pair_token;
  std::optional<std::string> expires_at;
  std::optional<std::string> qr_payload;

  static LanSyncStatus inactive() { return {}; }
  json::OJson to_json() const;
};

// How often the watchdog looks and how long a session may stay idle; tests
// shorten both.
struct LanTimings {
  std::chrono::milliseconds watchdog_interval{10'000};
  std::int64_t idle_timeout_ms = 1'800'000;
};
LanTimings lan_timings();

class ScopedLanTimings {
 public:
  explicit ScopedLanTimings(LanTimings timings);
  ~ScopedLanTimings();
  ScopedLanTimings(const ScopedLanTimings&) = delete;
  ScopedLanTimings& operator=(const ScopedLanTimings&) = delete;

 private:
  LanTimings previous_;
};

// Stops a running session, binds a new server on the LAN address and stores
// it in the slot. Internal when the port cannot be bound.
Result<LanSyncStatus> start_lan_sync(const AppState& state);
// What a stop waits for: the closed port (requests in progress then finish
// in the background), or also the end of the server's threads (at exit).
enum class LanStopWait { PortClosed, ThreadsEnded };

// Empties the slot, signals the server and waits as asked. A request that
// the stopped server itself serves waits only for the closed port. Never fails.
LanSyncStatus stop_lan_sync(LanSyncSlot& slot, LanStopWait wait = LanStopWait::PortClosed);
// The running session's status, or the inactive one.
LanSyncStatus lan_sync_status(LanSyncSlot& slot);

// The machine's IPv4 address on the local network: the source address the
// kernel picks for a route to `probe_ipv4` (a connected UDP socket; nothing
// is sent). "127.0.0.1" when there is no route or only loopback.
inline constexpr std::string_view kLanProbeAddress = "8.8.8.8";
std::string detect_local_lan_ip(std::string_view probe_ipv4 = kLanProbeAddress);

// Now plus the idle timeout, in epoch milliseconds.
std::int64_t next_idle_expiry_ms();

// RFC 3339 with a "+00:00" offset; milliseconds only when not zero
// ("2026-12-13T00:35:12.480+00:00", "2026-12-13T00:35:12+00:00"). A value
// outside years 0001..9999 formats the current time instead.
std::string format_utc_ms(std::int64_t epoch_ms);

// Whether a request to the LAN server renews the session: an "/api/" path
// presenting the pairing token (bearer header or `token` query), or a
// "/lan-sync/" path presenting it in X-Pair-Token. Nobody else on the
// network can keep a session alive. A request a page marks as its own
// background read (`X-Fernwhist-Background: 1`: a poll, a read on return,
// the strip's automatic renew) does not either, so an untouched phone lets
// the session close.
bool counts_as_lan_activity(std::string_view raw_path, std::string_view target,
                            std::optional<std::string_view> authorization,
                            std::optional<std::string_view> pair_token_header,
                            std::string_view pair_token,
                            std::optional<std::string_view> background_header = std::nullopt);

// The header a page marks its background reads with.
inline constexpr const char* kBackgroundHeader = "X-Fernwhist-Background";

}  // namespace tavvik::sync
