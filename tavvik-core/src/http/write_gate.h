#pragma once
// Requests that would write the journal while an import holds its write
// lock wait in the connection intake, before they take a worker or a pooled
// connection: a crowd of them waiting inside SQLite held every connection
// and left reads, which need no lock in WAL mode, queued behind them.
//
// The room where they wait has rules of its own, kept here: how many it
// holds, the order and pace in which it lets them go once the lock is gone,
// and that a request let go asks the gate again before it runs.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include <cstddef>

namespace httplib {
struct Request;
}

namespace tavvik::http {

// Reads the method, target and header fields of a complete request head
// into `out`, as far as routing and the token rule need them; false when
// its request line is malformed (the worker then answers it as usual).
bool parse_head(std::string_view head, httplib::Request& out);

// The body a head announces; malformed framing cannot be read safely.
struct Framing {
  bool malformed = false;
  bool chunked = false;
  std::uint64_t length = 0;
  bool announced() const { return chunked || length > 0; }
};
Framing framing_of(const httplib::Request& req);

// The soft limit on the descriptors this process may open.
std::uint64_t descriptor_limit();

// How many requests the rooms of one process hold at most, for a descriptor
// limit: each holds its connection's descriptor, and the rest stays for the
// listeners, fresh connections, the workers, the pool's SQLite files and the
// import's own: 512 of them, or half the limit when that is less.
std::size_t room_bound(std::uint64_t descriptor_limit);

// How many requests a room lets go at once, for a server of `workers`: a
// sixteenth of them (4 of 64), at least one. SQLite writes one at a time,
// so more at once only wait for each other; the other workers stay free for
// fresh requests, and a lock taken again catches no more than these. A
// place is kept only while its request can run without its client.
std::size_t released_at_once(int workers);

// The answer to a write that finds the room full, given at once. The CORS
// headers let a page read it.
inline constexpr std::string_view kRoomFull =
    "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 5\r\naccess-control-allow-origin: *\r\n"
    "vary: origin, access-control-request-method, access-control-request-headers\r\n"
    "Content-Length: 0\r\nConnection: close\r\n\r\n";

// Whether a request whose head is `head` has its whole body among the
// `after_head` bytes that came with it: turned away, it leaves nothing to
// discard, and its connection can close at once instead of lingering.
bool body_received(std::string_view head, std::size_t after_head);

namespace room {
// The places of every room of the process, against one bound: the
// descriptors they hold are the process's. Each held request also counts
// among db::long_write_waiters().
bool take_place(std::size_t bound);
void take_place_past_bound();
void leave_places(std::size_t n);
}  // namespace room

// Connections whose request waits for the lock, oldest first; any thread
// holds one, the event thread lets them go. `Conn` has an `fd`.
template <typename Conn>
class WaitingRoom {
 public:
  WaitingRoom(std::size_t bound, std::size_t released_at_once)
      : bound_(bound), at_once_(std::max<std::size_t>(1, released_at_once)) {}
  ~WaitingRoom() { (void)take_all(); }
  WaitingRoom(const WaitingRoom&) = delete;
  WaitingRoom& operator=(const WaitingRoom&) = delete;

  // Holds `c` behind the others. When the rooms of the process are full,
  // gives it back, to be answered kRoomFull.
  std::unique_ptr<Conn> hold(std::unique_ptr<Conn> c) {
    if (!room::take_place(bound_)) return c;
    std::lock_guard lock(mutex_);
    held_.push_back({next_++, std::move(c)});
    count_.store(held_.size(), std::memory_order_relaxed);
    return nullptr;
  }

  // A request let go that met a lock again before it ran: back to its place
  // by arrival, even past the bound, for it had a place.
  void hold_again(std::unique_ptr<Conn> c) {
    room::take_place_past_bound();
    std::lock_guard lock(mutex_);
    std::uint64_t order = next_++;
    if (auto out = find_released(c->fd); out != released_.end()) {
      order = out->order;
      released_.erase(out);
    }
    auto place = std::ranges::lower_bound(held_, order, {}, &Entry::order);
    held_.insert(place, {order, std::move(c)});
    count_.store(held_.size(), std::memory_order_relaxed);
  }

  // The oldest held request, to go on now that the lock is gone; null when
  // none is held, or while `released_at_once` of those let go keep their
  // places.
  std::unique_ptr<Conn> release() {
    std::unique_lock lock(mutex_);
    if (held_.empty() || released_.size() >= at_once_) return nullptr;
    Entry e = std::move(held_.front());
    held_.pop_front();
    count_.store(held_.size(), std::memory_order_relaxed);
    released_.push_back({e.order, e.conn->fd});
    lock.unlock();
    room::leave_places(1);
    return std::move(e.conn);
  }

  // The request let go on `fd` leaves its place, and the next may go: it was
  // answered, its connection ended, or it has to wait on its client, for
  // body bytes still to come or to take its reply. Kept meanwhile, the
  // places of a few clients that trickle their bodies or read slowly would
  // hold every write behind them; such a request goes on as a fresh one
  // would, with only its worker.
  void leave_place(int fd) {
    std::lock_guard lock(mutex_);
    if (auto out = find_released(fd); out != released_.end()) released_.erase(out);
  }

  // The one held on `fd`, its client gone; null when none waits there.
  std::unique_ptr<Conn> take(int fd) {
    std::unique_lock lock(mutex_);
    auto it = std::ranges::find_if(held_, [fd](const Entry& e) { return e.conn->fd == fd; });
    if (it == held_.end()) return nullptr;
    std::unique_ptr<Conn> c = std::move(it->conn);
    held_.erase(it);
    count_.store(held_.size(), std::memory_order_relaxed);
    lock.unlock();
    room::leave_places(1);
    return c;
  }

  // Every held one, oldest first (the server is closing).
  std::vector<std::unique_ptr<Conn>> take_all() {
    std::unique_lock lock(mutex_);
    std::vector<std::unique_ptr<Conn>> all;
    for (auto& e : held_) all.push_back(std::move(e.conn));
    held_.clear();
    released_.clear();
    count_.store(0, std::memory_order_relaxed);
    lock.unlock();
    if (!all.empty()) room::leave_places(all.size());
    return all;
  }

  std::size_t size() const { return count_.load(std::memory_order_relaxed); }
  bool empty() const { return size() == 0; }

 private:
  struct Entry {
    std::uint64_t order;
    std::unique_ptr<Conn> conn;
  };
  struct Released {
    std::uint64_t order;
    int fd;
  };
  std::vector<Released>::iterator find_released(int fd) {
    return std::ranges::find(released_, fd, &Released::fd);
  }

  const std::size_t bound_;
  const std::size_t at_once_;
  mutable std::mutex mutex_;
  std::deque<Entry> held_;          // by arrival
  std::vector<Released> released_;  // let go and keeping their places
  std::uint64_t next_ = 0;
  std::atomic<std::size_t> count_{0};  // held_.size(), read without the lock
};

}  // namespace tavvik::http
