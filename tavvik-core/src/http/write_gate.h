#pragma once
// Requests that would write the journal while an import holds its write
// lock wait in the connection intake, before they take a worker or a pooled
// connection: a crowd of them waiting inside SQLite held every connection
// and left reads, which need no lock in WAL mode, queued behind them.

#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include <cstddef>

#include "db/raw.h"

namespace httplib {
struct Request;
}

namespace tavvik::http {

// Reads the method, target and header fields of a complete request head
// into `out`, as far as routing and the token rule need them; false when
// its request line is malformed (the worker then answers it as usual).
bool parse_head(std::string_view head, httplib::Request& out);

// Connections whose request waits for the lock, oldest first. Any thread
// adds; the event thread takes them back.
template <typename Conn>
class WaitingRoom {
 public:
  // Each held one counts among db::long_write_waiters().
  void add(std::unique_ptr<Conn> c) {
    std::lock_guard lock(mutex_);
    held_.push_back(std::move(c));
    db::add_long_write_waiters(1);
  }
  // All of them, oldest first.
  std::deque<std::unique_ptr<Conn>> take_all() {
    std::lock_guard lock(mutex_);
    if (!held_.empty()) db::add_long_write_waiters(-static_cast<int>(held_.size()));
    return std::exchange(held_, {});
  }
  // The one on `fd`, taken out; null when none waits there.
  std::unique_ptr<Conn> take(int fd) {
    std::lock_guard lock(mutex_);
    for (auto it = held_.begin(); it != held_.end(); ++it) {
      if ((*it)->fd != fd) continue;
      std::unique_ptr<Conn> c = std::move(*it);
      held_.erase(it);
      db::add_long_write_waiters(-1);
      return c;
    }
    return nullptr;
  }
  ~WaitingRoom() { (void)take_all(); }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return held_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::unique_ptr<Conn>> held_;
};

}  // namespace tavvik::http
