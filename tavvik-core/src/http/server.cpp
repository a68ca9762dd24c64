#include "tavvik/http/server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "tavvik/auth.h"
#include "tavvik/log.h"
#include "tavvik/util/text.h"

#include "http/replay.h"
#include "http/static_files.h"
#include "http/worker_pool.h"
#include "http/write_gate.h"
#include "util/sha256.h"

namespace tavvik::http {
namespace {

constexpr std::size_t kMaxPayload =
    std::size_t{5} * 1024 * 1024 * 1024;  // the import's limit and more
constexpr std::size_t kDrainLimit = 64 * 1024 * 1024;

Reply error_reply(const AppError& e) {
  e.log_if_needed();
  Reply r;
  r.status = e.http_status();
  r.content_type = "application/json";
  r.body = e.envelope_json();
  return r;
}

Reply rejection_reply(const Rejection& rej) {
  if (rej.body.empty()) {
    Reply r;
    r.status = rej.status;
    return r;
  }
  return Reply::text(rej.status, rej.body);
}

Reply empty(int status) {
  Reply r;
  r.status = status;
  return r;
}

void write_reply(Reply reply, httplib::Response& res) {
  res.status = reply.status;
  for (auto& [name, value] : reply.headers) res.set_header(name, value);
  if (reply.file) {
    std::error_code ec;
    auto size = std::filesystem::file_size(*reply.file, ec);
    if (ec) {
      res.status = 500;
      return;
    }
    auto path = *reply.file;
    auto stream = std::make_shared<std::ifstream>(path, std::ios::binary);
    // A file made for this one reply goes from the folder as soon as it is
    // open: the stream still reads it, and a client that has the whole body
    // never finds it left behind, nor does a crash mid-send.
    if (reply.remove_file_after) {
      std::error_code rm;
      std::filesystem::remove(path, rm);
    }
    if (!*stream) {
      res.status = 500;
      return;
    }
    res.set_content_provider(
        static_cast<std::size_t>(size), reply.content_type,
        [stream](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          std::vector<char> buf(std::min<std::size_t>(length, 256 * 1024));
          stream->seekg(static_cast<std::streamoff>(offset));
          stream->read(buf.data(), static_cast<std::streamsize>(buf.size()));
          auto got = stream->gcount();
          if (got <= 0) return false;
          sink.write(buf.data(), static_cast<std::size_t>(got));
          return true;
        });
    return;
  }
  if (!reply.content_type.empty()) {
    // As set_content, without copying the body (lists run to megabytes).
    res.body = std::move(reply.body);
    res.headers.erase("Content-Type");
    res.set_header("Content-Type", reply.content_type);
  } else if (!reply.body.empty()) {
    res.body = std::move(reply.body);
  }
}

// ---- the layers: what a request gets, decided from its head alone ----

using Clock = std::chrono::steady_clock;

// Set on a worker while it serves a request whose answer ends the connection.
thread_local bool t_close_after = false;

struct Target {
  std::string raw_path;
  std::string raw_query;
};

Target split_target(const std::string& target) {
  const auto q = target.find('?');
  Target t{target.substr(0, q), q == std::string::npos ? std::string() : target.substr(q + 1)};
  if (t.raw_path.empty()) t.raw_path = "/";
  return t;
}

// Where a request goes: an answer given without a handler, or a route.
struct Plan {
  std::optional<Reply> reply;
  bool refusal = false;  // that answer refuses the request (401, 404, 405)
  bool cors = true;
  const Route* route = nullptr;
  std::vector<std::string> params;
};

Plan plan_request(const ServerOptions& options, const Router& router, const httplib::Request& req,
                  const Target& t) {
  Plan plan;
  const std::string& method = req.method;
  const std::string& raw_path = t.raw_path;
  auto answer = [&](Reply r, bool refusal) {
    plan.reply = std::move(r);
    plan.refusal = refusal;
  };
  auto route_miss = [&](const Router& table,
                        std::string_view path) -> std::optional<Router::Match> {
    auto m = table.match(method, path);
    if (!m) {
      answer(empty(404), true);
    } else if (!m->route) {
      Reply r = empty(405);
      r.header("Allow", m->allow);
      answer(std::move(r), true);
    } else {
      plan.route = m->route;
      plan.params = std::move(m->raw_params);
      return m;
    }
    return std::nullopt;
  };
  if (const auto& own = options.own_routes; own && raw_path.starts_with(own->prefix)) {
    plan.cors = false;
    if (route_miss(*own->router, raw_path) && own->guard) {
      RequestContext probe(req, nullptr, raw_path, t.raw_query, plan.params, 0);
      if (auto ok = own->guard(probe); !ok) {
        plan.route = nullptr;
        answer(error_reply(ok.error()), true);
      }
    }
    return plan;
  }
  if (method == "OPTIONS") {
    Reply r = empty(200);
    r.header("access-control-allow-origin", "*");
    r.header("access-control-allow-methods", "*");
    r.header("access-control-allow-headers", "*");
    r.header("vary", "origin, access-control-request-method, access-control-request-headers");
    plan.cors = false;
    answer(std::move(r), false);
    return plan;
  }
  const auto& token = options.state.session_token;
  if (token && auth::is_guarded_path(raw_path)) {
    std::optional<std::string_view> auth_header;
    // The first of them, as get_header_value gives it, found once.
    if (auto [it, end] = req.headers.equal_range("Authorization"); it != end) {
      auth_header = it->second;
    }
    auto presented = auth::extract_bearer_or_query_token(auth_header, req.target);
    if (!presented || !auth::tokens_equal(*presented, *token)) {
      answer(error_reply(AppError::unauthorized(std::string(auth::kUnauthorizedMessage))), true);
      return plan;
    }
  }
  if (raw_path == "/health") {
    if (method == "GET" || method == "HEAD") {
      answer(Reply::text(200, "ok"), false);
    } else {
      Reply r = empty(405);
      r.header("Allow", "GET,HEAD");
      answer(std::move(r), true);
    }
  } else if (raw_path.starts_with("/api/v1/")) {
    route_miss(router, std::string_view(raw_path).substr(7));
  } else if (options.static_dir && (method == "GET" || method == "HEAD") &&
             !raw_path.starts_with("/api/")) {
    auto r = static_reply(*options.static_dir, raw_path, options.static_fallback_not_found);
    answer(r ? std::move(*r) : empty(404), !r);
  } else {
    answer(empty(404), true);
  }
  return plan;
}

bool same_ascii_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

void add_cors(Reply& reply) {
  reply.header("access-control-allow-origin", "*");
  reply.header("vary", "origin, access-control-request-method, access-control-request-headers");
}

// The answer for a request whose announced body must not be read, or none.
// Runs before any body byte is taken off the connection.
std::optional<Reply> refusal_before_body(const ServerOptions& options, const Router& router,
                                         const httplib::Request& req) {
  const Framing framing = framing_of(req);
  if (!framing.malformed && !framing.announced()) return std::nullopt;
  Reply reply;
  bool cors = true;
  if (framing.malformed) {
    reply = empty(400);
  } else {
    Plan plan = plan_request(options, router, req, split_target(req.target));
    cors = plan.cors;
    if (plan.reply && plan.refusal) {
      reply = std::move(*plan.reply);
    } else {
      // A body the route takes is held to its cap by the route's own reader,
      // which refuses one announced past it unread, in the route's own words.
      // An action without a body ignores one sent and never reads it.
      if (plan.route && (plan.route->body_cap() > 0 || plan.route->method != Method::Get)) {
        return std::nullopt;
      }
      reply = rejection_reply(length_limit_rejection());
    }
  }
  if (cors) add_cors(reply);
  reply.header("Connection", "close");
  return reply;
}

// Whether a request, judged by its complete head, waits for an import's
// write lock to end before it goes on: a write to a route that writes the
// journal. What the worker would refuse before the body, and every read,
// goes on at once.
bool waits_for_journal_lock(const ServerOptions& options, const Router& router,
                            std::string_view head) {
  const auto& db = options.state.db;
  if (!db || !db->long_write_held()) return false;
  httplib::Request req;
  if (!parse_head(head, req)) return false;
  if (req.method == "GET" || req.method == "HEAD" || req.method == "OPTIONS") return false;
  if (framing_of(req).malformed) return false;
  const Plan plan = plan_request(options, router, req, split_target(req.target));
  return !plan.reply && plan.route && plan.route->writes == Writes::Journal;
}

void log_finished(const std::string& target, int status, Clock::time_point started) {
  if (status >= 500) {
    auto ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    log::error("response failed classification=\"Status code: " + std::to_string(status) +
               "\" latency=" + std::to_string(static_cast<long long>(ms)) +
               " ms uri=" + log::redact_target(target));
  } else if (log::enabled(log::Level::Debug)) {
    log::debug("request finished status=" + std::to_string(status) +
               " uri=" + log::redact_target(target));
  }
}

// The answer to a write named by its press key, given without running it (a
// repeat, or a key that cannot be one), or none; `run` is set when its reply
// is to be kept for a repeat.
std::optional<Reply> replay_of(ReplayMemory& replays, const httplib::Request& req,
                               std::optional<ReplayMemory::Run>& run,
                               std::optional<std::string>& first_body) {
  const std::string_view header = kPressKeyHeader;
  auto [it, end] = req.headers.equal_range(std::string(header));
  if (it == end) return std::nullopt;
  const std::string& key = it->second;
  if (!ReplayMemory::valid_key(key)) {
    return error_reply(AppError::validation("Idempotency-Key 須為 1 至 128 個可見 ASCII 字元"));
  }
  // A key answers only the request it came with, from the same credentials.
  std::string scope = req.method + ' ' + req.target + '\n' + req.get_header_value("Authorization");
  auto claim = replays.claim(key, std::move(scope));
  if (claim.run) run.emplace(std::move(*claim.run));
  first_body = std::move(claim.first_body);
  return std::move(claim.answer);
}

// A body's digest as the handler was given it (see RequestContext::watch_body).
class BodyDigest {
 public:
  void watch(RequestContext& ctx) {
    ctx.watch_body([this](std::string_view piece) { sha_.update(piece.data(), piece.size()); });
  }
  std::string hex() { return sha_.hex(); }

 private:
  util::Sha256 sha_;
};

void dispatch(const ServerOptions& options, const Router& router, ReplayMemory& replays,
              const httplib::Request& req, httplib::Response& res,
              const httplib::ContentReader* reader) {
  const auto started = Clock::now();
  // Replies go out uncompressed. The library compresses every text reply
  // the request accepts compressed, and browsers accept brotli even on
  // loopback: that took 0.2 s for a 140 KB list that is sent in a
  // millisecond as it is. So the offer is dropped before the library reads
  // it after the handler. The request object is the library's own, not const.
  const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
  const Target t = split_target(req.target);
  Plan plan = plan_request(options, router, req, t);
  std::optional<ReplayMemory::Run> first_run;
  std::optional<std::string> first_body;
  if (!plan.reply && plan.route && plan.route->method != Method::Get) {
    plan.reply = replay_of(replays, req, first_run, first_body);
  }
  // The request as the handler sees it; an answer given without one has
  // read nothing of the body either.
  std::optional<RequestContext> routed;
  // Only for a write under a press key.
  std::optional<BodyDigest> body_digest;
  Reply reply;
  if (plan.reply) {
    reply = std::move(*plan.reply);
    if (first_body) {
      // A repeat is answered the first reply only with the first's body.
      routed.emplace(req, reader, t.raw_path, t.raw_query, std::vector<std::string>{},
                     plan.route->body_cap());
      body_digest.emplace().watch(*routed);
      if (!routed->stream_body([](const char*, std::size_t) { return true; })) {
        reply = rejection_reply(routed->limit_exceeded() ? length_limit_rejection()
                                                         : broken_body_rejection());
      } else if (body_digest->hex() != *first_body) {
        reply = ReplayMemory::other_use();
      }
    }
  } else {
    routed.emplace(req, reader, t.raw_path, t.raw_query, std::move(plan.params),
                   plan.route->body_cap());
    routed->set_auth(AuthContext{});
    if (first_run) body_digest.emplace().watch(*routed);
    Outcome out;
    // Caught here, not by the library, so the unread-body rule below still runs.
    try {
      out = plan.route->endpoint(options.state, *routed);
    } catch (const std::exception& e) {
      out = std::unexpected(
          Failure(AppError::internal(std::string("unexpected failure: ") + e.what())));
    } catch (...) {
      out = std::unexpected(Failure(AppError::internal("unexpected failure")));
    }
    reply = out ? std::move(*out) : failure_reply(out.error());
    if (first_run) {
      first_run->done(reply,
                      routed->body_consumed() ? std::optional(body_digest->hex()) : std::nullopt);
    }
  }
  if (plan.cors) add_cors(reply);
  // An unread body would be taken for the next request on this connection.
  const bool unread =
      routed ? routed->has_body() && !routed->body_complete()
             : reader && RequestContext(req, reader, {}, {}, {}, kBodyLimit).has_body();
  if (reader && unread) {
    const Framing framing = framing_of(req);
    // Drained rather than cut off: a client still sending would lose the answer.
    // A body the route never takes is not read at all; the connection ends.
    if (!(routed && (routed->bytes_read() || routed->answers_before_body())) && !framing.chunked &&
        framing.length <= kDrainLimit && (!plan.route || plan.route->body_cap() > 0)) {
      RequestContext drain(req, reader, t.raw_path, t.raw_query, {}, kDrainLimit);
      if (!drain.stream_body([](const char*, std::size_t) { return true; })) {
        reply.header("Connection", "close");
      }
    } else {
      reply.header("Connection", "close");
    }
  }
  for (const auto& [name, value] : reply.headers) {
    if (same_ascii_case(name, "connection") && same_ascii_case(value, "close")) {
      t_close_after = true;
    }
  }
  const int status = reply.status;
  write_reply(std::move(reply), res);
  log_finished(req.target, status, started);
}

// ---- the transport ----

// How long an answered connection may still be read from (and discarded)
// so that the client sees the answer before the connection goes.
constexpr auto kLinger = std::chrono::seconds(5);
constexpr std::size_t kKeepAliveMax = 1000;
constexpr int kReadTimeoutMs = 30'000;
constexpr int kWriteTimeoutMs = 60'000;
constexpr std::size_t kReadAhead = 64 * 1024;
// How long a worker waits for a kept connection's next head after a reply.
constexpr int kNextHeadWaitMs = 2;

struct Conn {
  int fd = -1;
  std::string buf;      // received and not yet taken
  std::size_t off = 0;  // taken from the front of buf
  Clock::time_point deadline;
  bool started = false;    // the head's first byte has come
  bool lingering = false;  // answered and half-closed; input is discarded
  std::size_t served = 0;
  // Where the head scan stands: bytes looked at, lines seen, current line.
  std::size_t scan = 0;
  std::size_t lines = 0;
  std::size_t line_start = 0;
  std::string remote_ip;
  std::string local_ip;
  int remote_port = 0;
  int local_port = 0;

  Conn() = default;
  Conn(const Conn&) = delete;
  ~Conn() {
    if (fd >= 0) ::close(fd);
  }
  // Ready for the next head: what was taken goes, and the scan restarts.
  void rewind(const ConnectionLimits& limits) {
    buf.erase(0, off);
    off = 0;
    scan = lines = line_start = 0;
    // Blank lines between requests carry nothing.
    std::size_t lead = 0;
    while (lead < buf.size() && (buf[lead] == '\r' || buf[lead] == '\n')) ++lead;
    buf.erase(0, lead);
    // A body's read-ahead left room an idle connection need not keep.
    if (buf.empty()) std::string().swap(buf);
    started = !buf.empty();
    deadline = Clock::now() + (started ? limits.head_timeout : limits.idle_timeout);
  }
};

enum class Head { Partial, Complete, TooLarge, Malformed };

// Scans on from where the last call stopped: a trickled head costs each
// byte once. The head ends with an empty CRLF line. A NUL or a CR that does
// not end a line makes it malformed: the library would pass either on inside
// a field, where two readers of one head could disagree on what it says.
Head scan_head(Conn& c, const ConnectionLimits& limits) {
  while (c.scan < c.buf.size()) {
    const char ch = c.buf[c.scan];
    if (ch == '\0') return Head::Malformed;
    if (ch == '\r') {
      // Its LF may not have come yet: look again when more bytes do.
      if (c.scan + 1 == c.buf.size()) break;
      if (c.buf[c.scan + 1] != '\n') return Head::Malformed;
    } else if (ch == '\n') {
      const std::size_t len = c.scan - c.line_start;
      if (len == 0) return Head::Malformed;
      if (len == 1 && c.buf[c.line_start] == '\r') {
        return c.scan + 1 > limits.max_head_bytes ? Head::TooLarge : Head::Complete;
      }
      if (++c.lines > limits.max_header_lines + 1) return Head::TooLarge;
      c.line_start = c.scan + 1;
    }
    ++c.scan;
  }
  return c.buf.size() > limits.max_head_bytes ? Head::TooLarge : Head::Partial;
}

// Takes bytes read from a connection waiting for its next head: blank lines
// before a head carry nothing, and the head's deadline runs from its first byte.
Head take_head_bytes(Conn& c, std::string_view data, const ConnectionLimits& limits) {
  if (!c.started) {
    while (!data.empty() && (data.front() == '\r' || data.front() == '\n')) data.remove_prefix(1);
    if (data.empty()) return Head::Partial;
    c.started = true;
    c.deadline = Clock::now() + limits.head_timeout;
  }
  c.buf.append(data);
  return scan_head(c, limits);
}

void send_best_effort(int fd, std::string_view text) {
  (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

constexpr std::string_view kTooLarge =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: "
    "close\r\n\r\n";
constexpr std::string_view kBadHead =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kTooSlow =
    "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

bool wait_fd(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  int r = 0;
  do {
    r = ::poll(&p, 1, ms);
  } while (r < 0 && errno == EINTR);
  return r > 0;
}

// The library's view of one connection: the head the event thread read
// first, then the socket. Until the early check allows the body, reading
// past the head fails at once instead of waiting on the client. `on_wait`
// runs once, when a read or a send first has to wait on the client.
class ConnStream final : public httplib::Stream {
 public:
  explicit ConnStream(Conn& c, std::function<void()> on_wait = {})
      : c_(c), on_wait_(std::move(on_wait)) {}
  using httplib::Stream::write;

  void allow_body() { body_allowed_ = true; }
  bool failed() const { return failed_; }

  bool is_readable() const override {
    if (c_.off < c_.buf.size()) return true;
    // Whatever was written (a 100 Continue) goes before waiting on the client.
    if (!body_allowed_ || !const_cast<ConnStream*>(this)->flush()) return false;
    return wait_client(POLLIN, kReadTimeoutMs);
  }
  bool is_writable() const override { return wait_client(POLLOUT, kWriteTimeoutMs); }

  ssize_t read(char* ptr, size_t size) override {
    if (c_.off < c_.buf.size()) {
      const std::size_t n = std::min(size, c_.buf.size() - c_.off);
      std::memcpy(ptr, c_.buf.data() + c_.off, n);
      c_.off += n;
      return static_cast<ssize_t>(n);
    }
    if (!body_allowed_ || !flush()) return fail();
    c_.buf.clear();
    c_.off = 0;
    // The library asks for a body in 4 KiB pieces; a large upload read that
    // way costs a system call per piece, so small asks read ahead into the
    // connection's buffer (anything past the body stays there for the next
    // head, as with the head's own read).
    const bool ahead = size < kReadAhead;
    while (true) {
      ssize_t n = 0;
      int err = 0;
      if (ahead) {
        c_.buf.resize_and_overwrite(kReadAhead, [&](char* p, std::size_t room) {
          n = ::recv(c_.fd, p, room, 0);
          err = errno;
          return n > 0 ? static_cast<std::size_t>(n) : 0;
        });
      } else {
        n = ::recv(c_.fd, ptr, size, 0);
        err = errno;
      }
      if (n > 0 && ahead) {
        c_.off = std::min(size, c_.buf.size());
        std::memcpy(ptr, c_.buf.data(), c_.off);
        return static_cast<ssize_t>(c_.off);
      }
      if (n > 0) return n;
      if (n == 0) return fail();
      if (err == EINTR) continue;
      if ((err != EAGAIN && err != EWOULDBLOCK) || !wait_client(POLLIN, kReadTimeoutMs)) {
        return fail();
      }
    }
  }

  // The library writes a reply's head and then its body; small pieces are
  // held and go out with what follows, so a reply takes one send and the
  // client one wake-up. flush() sends what is held.
  ssize_t write(const char* ptr, size_t size) override {
    if (failed_) return -1;
    if (size <= out_.size() - held_) {
      std::memcpy(out_.data() + held_, ptr, size);
      held_ += size;
      return static_cast<ssize_t>(size);
    }
    if (!send_all(ptr, size)) return fail();
    return static_cast<ssize_t>(size);
  }

  bool flush() {
    if (held_ == 0) return !failed_;
    if (!send_all(nullptr, 0)) {
      fail();
      return false;
    }
    return true;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.remote_ip;
    port = c_.remote_port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.local_ip;
    port = c_.local_port;
  }
  socket_t socket() const override { return c_.fd; }

 private:
  bool wait_client(short events, int ms) const {
    if (on_wait_ && !wait_fd(c_.fd, events, 0)) std::exchange(on_wait_, nullptr)();
    return wait_fd(c_.fd, events, ms);
  }
  ssize_t fail() {
    failed_ = true;
    held_ = 0;
    return -1;
  }
  // What is held, then `size` bytes at `ptr`, in as few sends as the socket takes.
  bool send_all(const char* ptr, std::size_t size) {
    iovec iov[2] = {{out_.data(), held_}, {const_cast<char*>(ptr), size}};
    std::size_t first = held_ == 0 ? 1 : 0;
    const std::size_t end = size == 0 ? 1 : 2;
    held_ = 0;
    while (first < end) {
      msghdr msg{};
      msg.msg_iov = iov + first;
      msg.msg_iovlen = end - first;
      const ssize_t n = ::sendmsg(c_.fd, &msg, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_client(POLLOUT, kWriteTimeoutMs)) {
          continue;
        }
        return false;
      }
      auto left = static_cast<std::size_t>(n);
      while (first < end && left >= iov[first].iov_len) left -= iov[first++].iov_len;
      if (first < end) {
        iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
        iov[first].iov_len -= left;
      }
    }
    return true;
  }
  Conn& c_;
  mutable std::function<void()> on_wait_;
  bool body_allowed_ = false;
  bool failed_ = false;
  std::size_t held_ = 0;
  std::array<char, 8 * 1024> out_;
};

thread_local ConnStream* t_stream = nullptr;

// Freed memory stays with the allocator (large replies keep their buffers
// for speed); once nothing is served it goes back to the system.
void give_back_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

// A lone user's requests take one or two pooled connections; more than that
// only a crowd opens, and each holds its page cache and statements.
constexpr int kPooledKeptIdle = 2;

void address_of(const sockaddr_storage& ss, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(ss);
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    port = ntohs(a.sin_port);
  } else if (ss.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(ss);
    ::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
    port = ntohs(a.sin6_port);
  }
  ip = text;
}

// Runs the library's processing of one request on a stream of our own.
class Engine : public httplib::Server {
 public:
  // The library streams a reply only while its own listener looks open; it
  // never opens one here, so it is told of one that never closes.
  Engine() { svr_sock_ = std::numeric_limits<int>::max(); }
  bool serve(httplib::Stream& strm, bool close_connection, bool& connection_closed) {
    return process_request(strm, close_connection, connection_closed, [](httplib::Request&) {});
  }
};

}  // namespace

struct HttpServer::Transport {
  explicit Transport(const ConnectionLimits& l)
      : limits(l),
        waiting(room_bound(l.descriptor_limit ? l.descriptor_limit : descriptor_limit()),
                released_at_once(l.workers)),
        pool(l.workers, l.idle_workers) {}
  ~Transport() {
    if (listen_fd >= 0) ::close(listen_fd);
    if (epoll_fd >= 0) ::close(epoll_fd);
    if (wake_fd >= 0) ::close(wake_fd);
  }

  ConnectionLimits limits;
  Engine engine;
  // This server's writes answered under their press keys.
  ReplayMemory replays;
  int listen_fd = -1;
  int epoll_fd = -1;
  int wake_fd = -1;

  // Event thread only.
  std::unordered_map<int, std::unique_ptr<Conn>> conns;
  bool accept_paused = false;
  Clock::time_point accept_resume;

  std::mutex mutex;
  std::vector<std::unique_ptr<Conn>> returned;
  std::function<void()> on_idle;
  // Requests that wait for an import's write lock; whether a head waits;
  // whether the lock is still held.
  WaitingRoom<Conn> waiting;
  std::function<bool(std::string_view head)> waits_for_lock;
  std::function<bool()> lock_held;
  bool closing = false;
  std::atomic<bool> closing_flag{false};
  std::atomic<bool> looping{false};
  // Serves each complete head. Once nothing is served, idle workers beyond
  // limits.idle_workers end (their stacks and thread caches go), then freed
  // memory goes back. Last, so its workers are gone before what they use.
  WorkerPool pool;

  void wake() {
    const std::uint64_t one = 1;
    (void)!::write(wake_fd, &one, sizeof one);
  }

  void close() {
    {
      std::lock_guard lock(mutex);
      closing = true;
      closing_flag = true;
      // The port refuses new connections from here on; the event thread
      // closes the socket itself.
      if (listen_fd >= 0) ::shutdown(listen_fd, SHUT_RDWR);
    }
    // Heads waiting for a worker are dropped with their connections.
    pool.close();
    if (wake_fd >= 0) wake();
  }

  void watch(Conn& c, int op) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.fd = c.fd;
    ::epoll_ctl(epoll_fd, op, c.fd, &ev);
  }

  void drop(int fd) { conns.erase(fd); }

  // The connection is watched again from here, without waking the event
  // thread: it takes the connection up with its next event or round. Both
  // happen under the lock, so an event never finds it missing from both places.
  void give_back(std::unique_ptr<Conn> c) {
    std::lock_guard lock(mutex);
    if (closing) return;
    watch(*c, EPOLL_CTL_ADD);
    returned.push_back(std::move(c));
  }

  // Moves the connections workers gave back into the event thread's map.
  void take_returned() {
    std::vector<std::unique_ptr<Conn>> back;
    {
      std::lock_guard lock(mutex);
      back.swap(returned);
    }
    for (auto& c : back) {
      const int fd = c->fd;
      conns.emplace(fd, std::move(c));
    }
  }

  void hand_off(int fd) {
    auto it = conns.find(fd);
    std::unique_ptr<Conn> c = std::move(it->second);
    conns.erase(it);
    ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
    pool.submit([this, c = std::move(c)]() mutable { serve(std::move(c)); });
  }

  // A body left unsent after a refusal is discarded on the event thread
  // until the client has sent it or gives up, so it reads the answer.
  void linger_back(std::unique_ptr<Conn> c) {
    ::shutdown(c->fd, SHUT_WR);
    c->lingering = true;
    c->buf.clear();
    c->off = 0;
    c->deadline = Clock::now() + kLinger;
    give_back(std::move(c));
  }

  // Answered; the input is discarded for a moment so the answer is read.
  void linger(Conn& c, std::string_view answer) {
    send_best_effort(c.fd, answer);
    ::shutdown(c.fd, SHUT_WR);
    c.lingering = true;
    c.buf.clear();
    c.off = 0;
    c.deadline = Clock::now() + kLinger;
  }

  static std::string_view head_of(const Conn& c) {
    return std::string_view(c.buf).substr(0, c.scan + 1);
  }

  // Watched only for a hang-up or reset while it waits (a half-close is no
  // departure): its body stays unread. Past the room's bound, turned away.
  void wait_for_lock(std::unique_ptr<Conn> c, int op, bool again = false) {
    epoll_event ev{};
    ev.data.fd = c->fd;
    ::epoll_ctl(epoll_fd, op, c->fd, &ev);
    if (again) return waiting.hold_again(std::move(c));
    if (auto full = waiting.hold(std::move(c))) turn_away(std::move(full));
  }

  // Answered at once; a request that came whole leaves nothing to discard.
  void turn_away(std::unique_ptr<Conn> c) {
    send_best_effort(c->fd, kRoomFull);
    if (body_received(head_of(*c), c->buf.size() - c->scan - 1) && !wait_fd(c->fd, POLLIN, 0)) {
      return;
    }
    ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, c->fd, nullptr);
    linger_back(std::move(c));
  }

  // Once the lock is gone, the waiting requests go on as the room lets them.
  void release_waiting() {
    if (waiting.empty() || (lock_held && lock_held())) return;
    while (auto c = waiting.release()) {
      ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, c->fd, nullptr);
      pool.submit([this, c = std::move(c)]() mutable { serve(std::move(c), true); });
    }
  }

  void on_head_state(Conn& c, Head state) {
    if (state == Head::Complete) {
      if (waits_for_lock && waits_for_lock(head_of(c))) {
        auto it = conns.find(c.fd);
        std::unique_ptr<Conn> held = std::move(it->second);
        conns.erase(it);
        return wait_for_lock(std::move(held), EPOLL_CTL_MOD);
      }
      hand_off(c.fd);
    } else if (state == Head::TooLarge) {
      linger(c, kTooLarge);
    } else if (state == Head::Malformed) {
      linger(c, kBadHead);
    }
  }

  void on_readable(Conn& c) {
    std::array<char, 16 * 1024> chunk;
    // A few reads per wake-up, so one fast sender cannot hold the thread.
    for (int round = 0; round < 8; ++round) {
      const ssize_t n = ::recv(c.fd, chunk.data(), chunk.size(), 0);
      if (n == 0) return drop(c.fd);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) drop(c.fd);
        return;
      }
      if (c.lingering) continue;
      const Head state =
          take_head_bytes(c, std::string_view(chunk.data(), static_cast<std::size_t>(n)), limits);
      if (state != Head::Partial) return on_head_state(c, state);
      if (static_cast<std::size_t>(n) < chunk.size()) return;
    }
  }

  // False when the listener failed for good (shut down from elsewhere).
  bool accept_all() {
    while (true) {
      sockaddr_storage peer{};
      socklen_t len = sizeof peer;
      const int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &len,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          // Out of descriptors: waiting connections stay queued until some close.
          ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, listen_fd, nullptr);
          accept_paused = true;
          accept_resume = Clock::now() + std::chrono::milliseconds(100);
          return true;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK;
      }
      int yes = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      auto c = std::make_unique<Conn>();
      c->fd = fd;
      address_of(peer, c->remote_ip, c->remote_port);
      sockaddr_storage local{};
      socklen_t local_len = sizeof local;
      if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) == 0) {
        address_of(local, c->local_ip, c->local_port);
      }
      c->deadline = Clock::now() + limits.idle_timeout;
      watch(*c, EPOLL_CTL_ADD);
      conns.emplace(fd, std::move(c));
    }
  }

  void expire(Clock::time_point now) {
    for (auto it = conns.begin(); it != conns.end();) {
      Conn& c = *it->second;
      if (now < c.deadline) {
        ++it;
        continue;
      }
      if (c.started && !c.lingering) send_best_effort(c.fd, kTooSlow);
      it = conns.erase(it);
    }
    if (accept_paused && now >= accept_resume) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.fd = listen_fd;
      ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, listen_fd, &ev);
      accept_paused = false;
    }
  }

  // Serves until close(); false when the event thread failed by itself.
  bool run() {
    looping = true;
    const db::LongWriteListener lock_ended([this] { wake(); });
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wake_fd;
    ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, wake_fd, &ev);
    ev.data.fd = listen_fd;
    ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, listen_fd, &ev);
    std::array<epoll_event, 256> events;
    auto next_scan = Clock::now();
    while (true) {
      const int n = ::epoll_wait(epoll_fd, events.data(), static_cast<int>(events.size()), 100);
      if (n < 0 && errno != EINTR) return false;
      for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        if (fd == wake_fd) {
          std::uint64_t count = 0;
          (void)!::read(wake_fd, &count, sizeof count);
        } else if (fd == listen_fd) {
          if (!accept_all()) {
            const int reason = errno;
            std::lock_guard lock(mutex);
            conns.clear();
            returned.clear();
            (void)waiting.take_all();
            looping = false;
            if (closing) {
              ::close(listen_fd);
              listen_fd = -1;
              return true;
            }
            errno = reason;
            return false;
          }
        } else {
          auto it = conns.find(fd);
          if (it == conns.end()) {
            take_returned();
            it = conns.find(fd);
          }
          if (it != conns.end()) {
            on_readable(*it->second);
          } else if (auto gone = waiting.take(fd)) {
            // The client left while its request waited: nothing was done.
            ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
          }
        }
      }
      {
        std::lock_guard lock(mutex);
        if (closing) {
          conns.clear();
          returned.clear();
          (void)waiting.take_all();
          if (listen_fd >= 0) ::close(listen_fd);
          listen_fd = -1;
          looping = false;
          return true;
        }
      }
      take_returned();
      release_waiting();
      const auto now = Clock::now();
      if (now >= next_scan) {
        expire(now);
        next_scan = now + std::chrono::milliseconds(50);
        const WorkerPool::Quiet quiet = pool.check_quiet(now);
        if (quiet.began && on_idle) on_idle();
        if (quiet.settled) give_back_memory();
      }
    }
  }

  // Requests on one connection while their heads are already here; then
  // the connection waits on the event thread again. One the room let go
  // asks the gate again first, and leaves its place once answered or
  // waiting on its client.
  void serve(std::unique_ptr<Conn> c, bool released = false) {
    if (released && waits_for_lock(head_of(*c))) {
      wait_for_lock(std::move(c), EPOLL_CTL_ADD, true);
      return wake();
    }
    const auto leave = [this, fd = c->fd] {
      waiting.leave_place(fd);
      wake();
    };
    while (true) {
      ConnStream strm(*c, released ? leave : std::function<void()>());
      t_stream = &strm;
      t_close_after = false;
      bool closed = false;
      const bool last = closing_flag || ++c->served >= kKeepAliveMax;
      const bool ok = engine.serve(strm, last, closed);
      strm.flush();
      t_stream = nullptr;
      if (std::exchange(released, false)) leave();
      if (strm.failed() || closing_flag) return;
      if (!ok || closed || last || t_close_after) return linger_back(std::move(c));
      c->rewind(limits);
      Head state = scan_head(*c, limits);
      if (state == Head::Partial && c->buf.empty()) {
        const auto next = await_head(*c);
        // Closed by the client, or by close() while waiting: as on the event thread.
        if (!next || closing_flag) return;
        state = *next;
        // Refused as the event thread refuses a head it read.
        if (state == Head::TooLarge || state == Head::Malformed) {
          send_best_effort(c->fd, state == Head::TooLarge ? kTooLarge : kBadHead);
          return linger_back(std::move(c));
        }
      }
      if (state == Head::Complete && waits_for_lock && waits_for_lock(head_of(*c))) {
        // As the event thread's intake does; it is woken to look again, in
        // case the lock ended meanwhile.
        if (closing_flag) return;
        wait_for_lock(std::move(c), EPOLL_CTL_ADD);
        return wake();
      }
      if (state == Head::Complete) continue;
      if (state == Head::TooLarge) return send_best_effort(c->fd, kTooLarge);
      if (state == Head::Malformed) return send_best_effort(c->fd, kBadHead);
      return give_back(std::move(c));
    }
  }

  // A client's next request mostly follows its reply within a moment; it is
  // waited for here that long, which spares the connection a round through
  // the event thread (two wake-ups). Not while other requests wait for a
  // worker. nullopt when the client closed the connection.
  std::optional<Head> await_head(Conn& c) {
    if (closing_flag || pool.has_queued() || !waiting.empty()) return Head::Partial;
    if (!wait_fd(c.fd, POLLIN, kNextHeadWaitMs)) return Head::Partial;
    std::array<char, 16 * 1024> chunk;
    ssize_t n = 0;
    do {
      n = ::recv(c.fd, chunk.data(), chunk.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n == 0) return std::nullopt;
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Head::Partial;
      return std::nullopt;
    }
    return take_head_bytes(c, std::string_view(chunk.data(), static_cast<std::size_t>(n)), limits);
  }

  void stop_workers() { pool.stop(); }
};

Reply failure_reply(const Failure& failure) {
  if (const auto* e = std::get_if<AppError>(&failure)) return error_reply(*e);
  return rejection_reply(std::get<Rejection>(failure));
}

std::shared_ptr<const Router> build_router() { return std::make_shared<Router>(api_routes()); }

HttpServer::HttpServer(ServerOptions options)
    : options_(std::move(options)),
      router_(options_.router ? options_.router : build_router()),
      transport_(std::make_unique<Transport>(options_.limits)) {
  transport_->on_idle = [this] {
    if (options_.state.db) options_.state.db->shed_idle(kPooledKeptIdle);
  };
  transport_->waits_for_lock = [this](std::string_view head) {
    return waits_for_journal_lock(options_, *router_, head);
  };
  transport_->lock_held = [this] {
    return options_.state.db && options_.state.db->long_write_held();
  };
  auto& svr = transport_->engine;
  svr.set_keep_alive_max_count(kKeepAliveMax);
  svr.set_keep_alive_timeout(std::max<time_t>(1, options_.limits.idle_timeout.count() / 1000));
  svr.set_payload_max_length(kMaxPayload);

  // Every request comes here with its head read and its body not: a body
  // that must not be read is refused now, and the connection closed.
  auto refuse = [this](const httplib::Request& req, httplib::Response& res) -> bool {
    std::optional<Reply> reply;
    try {
      reply = refusal_before_body(options_, *router_, req);
    } catch (const std::exception&) {
      reply = error_reply(AppError::internal("unexpected failure"));
      reply->header("Connection", "close");
    }
    if (!reply) {
      if (t_stream) t_stream->allow_body();
      return false;
    }
    t_close_after = true;
    const int status = reply->status;
    write_reply(std::move(*reply), res);
    log_finished(req.target, status, Clock::now());
    return true;
  };
  auto run = [this](const httplib::Request& req, httplib::Response& res,
                    const httplib::ContentReader* reader) {
    dispatch(options_, *router_, transport_->replays, req, res, reader);
  };
  svr.set_pre_routing_handler(
      [this, refuse, run](const httplib::Request& req, httplib::Response& res) {
        if (log::enabled(log::Level::Debug)) {
          log::debug("request started method=" + req.method +
                     " uri=" + log::redact_target(req.target) + " version=" + req.version);
        }
        if (options_.on_request) options_.on_request(req, split_target(req.target).raw_path);
        if (refuse(req, res)) return httplib::Server::HandlerResponse::Handled;
        // Methods without a body are served here: past this point the library
        // would find the same handler by matching the path to a regular expression.
        if (req.method == "GET" || req.method == "HEAD" || req.method == "OPTIONS") {
          run(req, res, nullptr);
          return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
      });
  // A client that waits for leave to send its body gets the refusal instead.
  svr.set_expect_100_continue_handler(
      [refuse](const httplib::Request& req, httplib::Response& res) {
        return refuse(req, res) ? res.status : 100;
      });
  svr.set_logger([](const httplib::Request&, const httplib::Response& res) {
    if (res.get_header_value("Connection") == "close") t_close_after = true;
  });

  const std::string all = R"([\s\S]*)";
  svr.Get(all,
          [run](const httplib::Request& req, httplib::Response& res) { run(req, res, nullptr); });
  svr.Options(
      all, [run](const httplib::Request& req, httplib::Response& res) { run(req, res, nullptr); });
  auto with_reader = [run](const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader) { run(req, res, &reader); };
  svr.Post(all, with_reader);
  svr.Put(all, with_reader);
  svr.Patch(all, with_reader);
  svr.Delete(all, with_reader);
  svr.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        // What the request left unread is unknown: the connection ends with it.
        t_close_after = true;
        Reply r = error_reply(AppError::internal("unexpected failure"));
        write_reply(std::move(r), res);
      });
}

HttpServer::~HttpServer() { stop(); }

Result<int> HttpServer::bind(const std::string& host, int port) {
  auto& t = *transport_;
  const std::string text = "無法綁定連接埠: " + host + ":" + std::to_string(port);
  auto failed = [&](int reason) -> Result<int> {
    errno = reason;
    std::string message = text;
    if (reason != 0) message += " (" + std::string(std::strerror(reason)) + ")";
    return std::unexpected(AppError::internal(message));
  };
  if (t.listen_fd >= 0) return failed(EINVAL);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0)
    return failed(EADDRNOTAVAIL);
  int reason = EADDRNOTAVAIL;
  int fd = -1;
  for (addrinfo* ai = found; ai && fd < 0; ai = ai->ai_next) {
    fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      reason = errno;
      continue;
    }
    // SO_REUSEADDR only: with SO_REUSEPORT a second process could bind the
    // same port and take half the connections.
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
      reason = errno;
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  if (fd < 0) return failed(reason);
  sockaddr_storage local{};
  socklen_t len = sizeof local;
  std::string ip;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
    reason = errno;
    ::close(fd);
    return failed(reason);
  }
  address_of(local, ip, port_);
  t.epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
  t.wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (t.epoll_fd < 0 || t.wake_fd < 0) {
    reason = errno;
    ::close(fd);
    return failed(reason);
  }
  t.listen_fd = fd;
  return port_;
}

void HttpServer::start() {
  thread_ = std::thread([this] {
    errno = 0;
    const bool closed = transport_->run();
    const int reason = errno;
    if (!closed && options_.on_serving_ended) {
      options_.on_serving_ended(reason != 0 ? std::strerror(reason)
                                            : "the listener stopped accepting");
    }
  });
}

bool HttpServer::listen_blocking() { return transport_->listen_fd >= 0 && transport_->run(); }

void HttpServer::close() { transport_->close(); }

int HttpServer::worker_count() const { return transport_->pool.worker_count(); }

int HttpServer::waiting_writes() const { return static_cast<int>(transport_->waiting.size()); }

void HttpServer::stop() {
  if (stopped_.exchange(true)) return;
  close();
  if (thread_.joinable()) thread_.join();
  transport_->stop_workers();
  // What a worker set waiting after the event thread ended.
  (void)transport_->waiting.take_all();
  std::lock_guard lock(transport_->mutex);
  if (transport_->listen_fd >= 0 && !transport_->looping) {
    ::close(transport_->listen_fd);
    transport_->listen_fd = -1;
  }
}

}  // namespace tavvik::http
