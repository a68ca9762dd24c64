#pragma once
// Writes sent again under the same Idempotency-Key. The page names each press
// with a key of its own; a browser sends a request again by itself when the
// connection it reused drops before the answer, after the server may have
// applied it. The first is applied, a repeat is answered the first reply.
//
// The memory is a server's own (the loopback API's, the LAN server's), in
// memory only, for a bounded time, count and size; a key is bound to the
// request it first came with (method, target, credentials and body) and
// never answers another.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <cstddef>

#include "tavvik/http/reply.h"

namespace tavvik::http {

inline constexpr std::string_view kPressKeyHeader = "Idempotency-Key";
// Set on an answer that repeats a reply given before.
inline constexpr std::string_view kReplayedHeader = "Idempotency-Replayed";

class ReplayMemory {
 public:
  struct Limits {
    // Keys kept at once; the oldest answered one goes first.
    std::size_t entries = 256;
    // How long an answered key is kept.
    std::chrono::milliseconds keep = std::chrono::minutes(10);
    // The kept replies' bodies together: the oldest answered goes first. A
    // reply as long as a note can be is kept (a repeat of its write would
    // write the note again); one alone larger than this is not.
    std::size_t bytes = 16 * 1024 * 1024;
    // How long a repeat waits for the first request still running.
    std::chrono::milliseconds wait = std::chrono::seconds(30);
  };

  explicit ReplayMemory(Limits limits) : limits_(limits) {}
  ReplayMemory() : ReplayMemory(Limits{}) {}
  ReplayMemory(const ReplayMemory&) = delete;

  // A claimed key: its request runs, and its reply is kept by done(); a run
  // that ends without done() leaves the key unclaimed again.
  class Run {
   public:
    Run(ReplayMemory& memory, std::string key) : memory_(&memory), key_(std::move(key)) {}
    Run(Run&& other) noexcept : memory_(other.memory_), key_(std::move(other.key_)) {
      other.memory_ = nullptr;
    }
    Run& operator=(Run&&) = delete;
    ~Run();
    // Keeps a success for a repeat, with the digest of the body its request
    // was read with (none when it read none); any other outcome changed
    // nothing a repeat must not do again, and is forgotten.
    void done(const Reply& reply, std::optional<std::string> body);

   private:
    ReplayMemory* memory_;
    std::string key_;
  };

  struct Claim {
    // Given instead of running the request: the first reply, or a refusal.
    std::optional<Reply> answer;
    // With the first reply: the digest of the body the first was read with,
    // which the repeat's body must have to be answered so.
    std::optional<std::string> first_body;
    // Set when the request runs as the key's first; neither is set when the
    // memory is full of requests still running (it runs unremembered).
    std::optional<Run> run;
  };

  // The claim of a write carrying `key`; `scope` names the request.
  Claim claim(const std::string& key, std::string scope);

  // 1 to 128 visible ASCII characters.
  static bool valid_key(std::string_view key);
  // A key's answer to a request that is not the one it came with.
  static Reply other_use();

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    std::string scope;
    // Unset while its first request runs.
    std::optional<Reply> reply;
    std::optional<std::string> body;
    Clock::time_point answered_at;
  };

  void settle(const std::string& key, const Reply* reply, std::optional<std::string> body);
  // Drops answered keys past their time, and the oldest answered ones while
  // `new_keys` more keys would pass the count or `new_bytes` more bytes the
  // size; false when running keys alone leave no room for the new keys.
  bool make_room(Clock::time_point now, std::size_t new_keys, std::size_t new_bytes);

  Limits limits_;
  std::mutex mutex_;
  std::condition_variable settled_;
  std::unordered_map<std::string, Entry> entries_;
  // Keys in the order they were answered; may name keys since gone.
  std::deque<std::string> answered_;
  // The kept replies' body bytes.
  std::size_t bytes_ = 0;
};

}  // namespace tavvik::http
