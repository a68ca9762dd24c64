/*
 * Runs one HTTP(S) GET under a hard overall deadline. fetch_get validates the URL with split_url,
 * fills a shared Exchange and hands it to a detached worker thread. It then waits on the condition
 * variable until the worker publishes an outcome or the deadline passes. On timeout it marks the
 * Exchange abandoned, asks the client to stop from another detached thread and returns. Shared
 * ownership keeps the Exchange alive until the last thread lets go of it.
 */
#include "http/fetch.h"

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <httplib.h>

#include "tavvik/util/text.h"

namespace tavvik::http {
namespace {

// Shared by the caller and the worker: the worker may outlive the call when
// the deadline passes first.
struct Exchange {
  // Set by fetch_get before the worker starts and only read by it afterwards; the fields from
  // mutex on pass results back under the lock.
  std::unique_ptr<httplib::Client> client;
  std::string target;
  httplib::Headers headers;
  std::size_t max_bytes = 0;
  std::function<bool(int)> accept_status;

  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::expected<FetchReply, std::string> outcome = std::unexpected(std::string("no answer"));
  // Atomic because the worker's callbacks read it without taking the mutex.
  std::atomic<bool> abandoned{false};

  void run() {
    std::string buffer;
    int status = 0;
    std::optional<std::string> refused;
    // The first callback sees the headers and the second each body chunk; returning false from
    // either cancels the transfer.
    auto result = client->Get(
        target, headers,
        [&](const httplib::Response& res) {
          status = res.status;
          if (accept_status && !accept_status(res.status)) {
            refused = "HTTP status " + std::to_string(res.status);
            return false;
          }
          if (res.has_header("Content-Length")) {
            const std::string& len = res.get_header_value("Content-Length");
            std::uint64_t n = 0;
            auto [p, ec] = std::from_chars(len.data(), len.data() + len.size(), n);
            // A Content-Length that does not parse counts as too large; with max_bytes 1000, a
            // header of 5000 is refused before any body arrives.
            if (ec != std::errc() || n > max_bytes) {
              refused = "reply larger than " + std::to_string(max_bytes) + " bytes";
              return false;
            }
          }
          return !abandoned.load();
        },
        [&](const char* data, std::size_t len) {
          if (abandoned.load()) return false;
          // Chunks are still counted because the header may be missing or may understate the body.
          if (buffer.size() + len > max_bytes) {
            refused = "reply larger than " + std::to_string(max_bytes) + " bytes";
            return false;
          }
          buffer.append(data, len);
          return true;
        });
    std::lock_guard lock(mutex);
    // A refusal is checked first because cancelling from a callback also makes the result an
    // error.
    if (refused) {
      outcome = std::unexpected(*refused);
    } else if (!result) {
      outcome = std::unexpected(httplib::to_string(result.error()));
    } else {
      outcome = FetchReply{status, std::move(buffer)};
    }
    done = true;
    done_cv.notify_all();
  }
};

}  // namespace

std::optional<SplitUrl> split_url(std::string_view url) {
  // As URL parsers do, spaces and control characters at either end are dropped.
  while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
  while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20) url.remove_suffix(1);
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  // The scheme is compared case-insensitively; the authority keeps its case.
  std::string scheme = util::to_lower_ascii(url.substr(0, sep));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view rest = url.substr(sep + 3);
  // The fragment is dropped before looking for the path, so a '/' or '?' inside it is ignored.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  auto end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, end);
  // User info and blanks are not addresses we follow.
  if (authority.empty() || authority.find_first_of("@ \t\r\n") != std::string_view::npos) {
    return std::nullopt;
  }
  SplitUrl out;
  out.origin = scheme + "://" + std::string(authority);
  out.target = end == std::string_view::npos ? "/" : std::string(rest.substr(end));
  if (out.target.front() == '?') out.target.insert(0, "/");
  return out;
}

std::string url_host(std::string_view url) {
  auto split = split_url(url);
  if (!split) return {};
  std::string_view authority = split->origin;
  authority.remove_prefix(authority.find("://") + 3);
  if (authority.starts_with('[')) return std::string(authority.substr(0, authority.find(']') + 1));
  return std::string(authority.substr(0, authority.find(':')));
}

std::expected<FetchReply, std::string> fetch_get(const FetchRequest& request) {
  auto split = split_url(request.url);
  if (!split) return std::unexpected("invalid URL: " + request.url);
  auto ex = std::make_shared<Exchange>();
  ex->client = std::make_unique<httplib::Client>(split->origin);
  if (!ex->client->is_valid()) return std::unexpected("invalid URL: " + request.url);
  ex->target = split->target;
  for (const auto& [k, v] : request.headers) ex->headers.emplace(k, v);
  ex->max_bytes = request.max_bytes;
  ex->accept_status = request.accept_status;

  // Each socket wait gets the whole budget; the deadline below bounds the sum.
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(request.deadline);
  const auto usecs = std::chrono::duration_cast<std::chrono::microseconds>(request.deadline - secs);
  auto& client = *ex->client;
  // The deadline is split into whole seconds plus leftover microseconds, the form these setters
  // take.
  client.set_connection_timeout(secs.count(), usecs.count());
  client.set_read_timeout(secs.count(), usecs.count());
  client.set_write_timeout(secs.count(), usecs.count());
  client.set_ca_cert_path(kCaBundle);
  // Servers are verified against kCaBundle rather than the system store.
  client.enable_server_certificate_verification(true);

  const auto deadline = std::chrono::steady_clock::now() + request.deadline;
  try {
    // The thread holds its own copy of the shared pointer, so the Exchange outlives this call if
    // the worker is still running.
    std::thread([ex] { ex->run(); }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string("cannot start the request: ") + e.what());
  }
  std::unique_lock lock(ex->mutex);
  // The predicate guards against spurious wakeups and covers a worker that finished before the
  // wait began.
  if (!ex->done_cv.wait_until(lock, deadline, [&] { return ex->done; })) {
    // Set before releasing the lock so the worker's callbacks cancel at their next header or
    // chunk.
    ex->abandoned = true;
    lock.unlock();
    // Shutting the socket can wait for a connect in progress, so never here.
    try {
      std::thread([ex] { ex->client->stop(); }).detach();
    } catch (const std::system_error&) {
    }
    return std::unexpected("operation timed out after " + std::to_string(request.deadline.count()) +
                           " ms");
  }
  // Moved while the lock is still held; the worker has already finished writing.
  return std::move(ex->outcome);
}

}  // namespace tavvik::http
