/*
 * Keeps the replies of writes sent under a press key, so that a repeat gets the first reply
 * instead of running the write again. claim() holds the mutex, first drops expired answered keys,
 * then either answers from an existing entry or inserts a running entry and hands back a Run. An
 * existing entry gives a refusal on a scope mismatch, the kept reply marked as replayed, or a busy
 * answer after waiting on the condition variable. The Run's done() or destructor calls settle(),
 * which keeps a small 2xx reply and wakes waiters, or erases the entry so the key is free again.
 * make_room() evicts answered keys oldest first and never a running one.
 */
#include "http/replay.h"

#include <algorithm>
#include <utility>

#include "tavvik/error.h"

namespace tavvik::http {
namespace {

// Built from a validation AppError, so its status and JSON envelope match the server's other
// validation errors.
Reply refusal(const char* message) {
  const AppError e = AppError::validation(message);
  Reply r;
  r.status = e.http_status();
  r.content_type = "application/json";
  r.body = e.envelope_json();
  return r;
}

// The first is still running after the repeat's wait.
Reply busy() {
  json::OJson inner;
  inner["code"] = "BUSY";
  inner["message"] = "同一個請求仍在處理中，請稍後再試";
  inner["details"] = nullptr;
  json::OJson body;
  body["error"] = std::move(inner);
  return Reply::json(503, body).header("Retry-After", "5");
}

}  // namespace

ReplayMemory::Run::~Run() {
  // Reached with memory_ still set only when done() was never called: settling with no reply
  // erases the entry and wakes any repeat waiting on it.
  if (memory_) memory_->settle(key_, nullptr, std::nullopt);
}

void ReplayMemory::Run::done(const Reply& reply, std::optional<std::string> body) {
  if (!memory_) return;
  memory_->settle(key_, &reply, std::move(body));
  // Cleared so the destructor does not settle the key a second time.
  memory_ = nullptr;
}

Reply ReplayMemory::other_use() { return refusal("Idempotency-Key 已用於另一個請求"); }

bool ReplayMemory::valid_key(std::string_view key) {
  // For example "abc-1" passes, while a space (0x20), DEL (0x7f), any byte of 0x80 or above
  // (negative as char) or a 129-character key fails.
  return !key.empty() && key.size() <= 128 &&
         std::ranges::all_of(key, [](char c) { return c > 0x20 && c < 0x7f; });
}

ReplayMemory::Claim ReplayMemory::claim(const std::string& key, std::string scope) {
  std::unique_lock lock(mutex_);
  // Fixed once before the loop, so repeated wake-ups never stretch the total wait past
  // limits_.wait.
  const auto deadline = Clock::now() + limits_.wait;
  for (;;) {
    // Keys past their time first, so that none answers; a repeat takes no
    // room, so only a new key makes room below.
    make_room(Clock::now(), 0, 0);
    auto it = entries_.find(key);
    if (it == entries_.end()) break;
    Entry& entry = it->second;
    if (entry.scope != scope) return Claim{other_use(), std::nullopt, std::nullopt};
    if (entry.reply) {
      Reply again = *entry.reply;
      again.header(std::string(kReplayedHeader), "true");
      return Claim{std::move(again), entry.body, std::nullopt};
    }
    // The first is still running: its reply is the answer.
    if (Clock::now() >= deadline) return Claim{busy(), std::nullopt, std::nullopt};
    // The mutex is released while waiting. Each wake re-reads the entry: a failed first has erased
    // it, so the loop breaks and this request claims the key; an answered first is returned as
    // above.
    settled_.wait_until(lock, deadline);
  }
  // An empty Claim has neither answer nor run: every slot holds a running key, so the request runs
  // unremembered.
  if (!make_room(Clock::now(), 1, 0)) return Claim{};
  entries_.emplace(key, Entry{std::move(scope), std::nullopt, std::nullopt, {}});
  Claim claim;
  claim.run.emplace(*this, key);
  return claim;
}

void ReplayMemory::settle(const std::string& key, const Reply* reply,
                          std::optional<std::string> body) {
  {
    std::lock_guard lock(mutex_);
    // Example: a 201 with a 2 KB body is kept; a 409, a file reply or a body over the byte limit
    // erases the entry instead.
    const bool kept = reply && reply->status >= 200 && reply->status < 300 && !reply->file &&
                      reply->body.size() <= limits_.bytes;
    // Room first: it may drop answered keys, never this one, which is running.
    if (kept) make_room(Clock::now(), 0, reply->body.size());
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    if (kept) {
      it->second.reply = *reply;
      it->second.body = std::move(body);
      it->second.answered_at = Clock::now();
      answered_.push_back(key);
      bytes_ += reply->body.size();
    } else {
      entries_.erase(it);
    }
  }
  settled_.notify_all();
}

// Example with entries = 256: 256 entries, 10 of them answered, and new_keys = 1 drops the oldest
// answered one. With all 256 running, nothing can go and false is returned.
bool ReplayMemory::make_room(Clock::time_point now, std::size_t new_keys, std::size_t new_bytes) {
  auto answered_key = [&](const std::string& key) {
    auto it = entries_.find(key);
    // A name left from an earlier use of a key that is now claimed again and still running counts
    // as gone, so it is popped without touching the running entry.
    return it != entries_.end() && it->second.reply ? it : entries_.end();
  };
  while (!answered_.empty()) {
    auto it = answered_key(answered_.front());
    if (it == entries_.end()) {
      answered_.pop_front();
      continue;
    }
    if (now - it->second.answered_at < limits_.keep &&
        entries_.size() + new_keys <= limits_.entries && bytes_ + new_bytes <= limits_.bytes) {
      break;
    }
    bytes_ -= it->second.reply->body.size();
    entries_.erase(it);
    answered_.pop_front();
  }
  return entries_.size() + new_keys <= limits_.entries;
}

}  // namespace tavvik::http
