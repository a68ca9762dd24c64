// The server process, the timing loop and the clients that time it.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tavvik/util/text.h"

#include "harness.h"

namespace bench {

// Elapsed time on the steady Clock, in fractional milliseconds.
double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// For example, fmt(3.14159, 2) gives "3.14".
std::string fmt(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Sends SIGTERM, then waitpid blocks until the process exits and reaps it. Setting pid to -1 makes
// a second call do nothing.
void Server::stop() {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  pid = -1;
}

namespace {

// Reads one byte at a time, so nothing after the newline is taken from the pipe, and polls in 100
// ms slices so the deadline gets checked. End of file, a read error or the deadline gives nullopt
// and drops any partial line; the newline itself is never returned.
std::optional<std::string> read_line(int fd, int timeout_ms) {
  std::string line;
  const auto started = Clock::now();
  char c = 0;
  while (ms_since(started) < timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = read(fd, &c, 1);
    if (n <= 0) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
  return std::nullopt;
}

}  // namespace

// Port 0 lets the server choose. Its first stdout line must be JSON with base_url within 60 s.
// stderr goes to bench-server.log in the data directory, truncated on each start.
bool start_server(Server& s, const std::string& bin, const std::filesystem::path& data_dir) {
  int out[2];
  if (pipe(out) != 0) return false;
  const std::string log = (data_dir / "bench-server.log").string();
  const auto started = Clock::now();
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) dup2(err, STDERR_FILENO);
    close(out[0]);
    const std::string dir = data_dir.string();
    execl(bin.c_str(), bin.c_str(), "--data-dir", dir.c_str(), "--token", kToken, "--port", "0",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  // The pid is stored before the line is awaited, so a caller can stop() a server that failed to
  // come up.
  s.pid = pid;
  auto line = read_line(out[0], 60'000);
  close(out[0]);
  if (!line) return false;
  auto info = nlohmann::json::parse(*line, nullptr, false);
  if (!info.is_object() || !info.contains("base_url")) return false;
  // "http://127.0.0.1:PORT"
  const std::string url = info["base_url"].get<std::string>();
  const auto colon = url.rfind(':');
  s.host = url.substr(7, colon - 7);
  s.port = std::atoi(url.c_str() + colon + 1);
  httplib::Client probe(s.host, s.port);
  // The same 60 s budget, counted from before fork, covers the health probes, so startup_ms spans
  // exec, startup and the first 200 from /health.
  while (ms_since(started) < 60'000) {
    auto r = probe.Get("/health");
    if (r && r->status == 200) {
      s.startup_ms = ms_since(started);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Sorts the caller's vector in place and picks index floor(q × n), capped at n - 1. For 200
// samples, p50 is index 100 and p99 is index 198; a single sample serves as both. With no samples,
// Stats stays default.
Stats summarise(std::vector<double>& samples_ms, double elapsed_ms) {
  Stats s;
  if (samples_ms.empty()) return s;
  std::sort(samples_ms.begin(), samples_ms.end());
  auto at = [&](double q) {
    return samples_ms[std::min(
        samples_ms.size() - 1,
        static_cast<std::size_t>(q * static_cast<double>(samples_ms.size())))];
  };
  s.p50_ms = at(0.50);
  s.p99_ms = at(0.99);
  s.n = static_cast<long>(samples_ms.size());
  s.rps = static_cast<double>(samples_ms.size()) / (elapsed_ms / 1000.0);
  return s;
}

// Appends to the caller's samples and returns the summed timed milliseconds, which exclude
// after(). The first false from once stops the loop and is not recorded.
double sample_loop(const std::function<bool()>& once, double seconds, std::vector<double>& samples,
                   const std::function<void()>& after) {
  double timed_ms = 0;
  const auto started = Clock::now();
  while (ms_since(started) < seconds * 1000) {
    const auto t = Clock::now();
    if (!once()) break;
    samples.push_back(ms_since(t));
    timed_ms += samples.back();
    if (after) after();
  }
  return timed_ms;
}

Stats time_loop(const std::function<bool()>& once, double seconds, long max_n,
                const std::function<void()>& after) {
  std::vector<double> samples;
  double timed_ms = 0;
  const auto started = Clock::now();
  while (ms_since(started) < seconds * 1000 && static_cast<long>(samples.size()) < max_n) {
    const auto t = Clock::now();
    if (!once()) break;
    samples.push_back(ms_since(t));
    timed_ms += samples.back();
    if (after) after();
  }
  // With after, throughput counts only the timed calls, so work done in after() does not lower it.
  // Without after, it uses wall time, loop overhead included.
  return summarise(samples, after ? timed_ms : ms_since(started));
}

httplib::Headers auth() {
  // Every request carries the bench token and advertises the compressed encodings.
  return {{"Authorization", std::string("Bearer ") + kToken},
          {"Accept-Encoding", "gzip, deflate, br, zstd"}};
}

std::optional<std::pair<int, std::size_t>> GetClient::get(const std::string& path) {
  const std::string head = "GET " + path + " HTTP/1.1\r\n";
  for (int attempt = 0; attempt < 2; ++attempt) {
    // A failed connect gives up at once; a failed exchange gets one retry on a new connection.
    if (fd_ < 0 && !connect_socket()) return std::nullopt;
    if (auto r = exchange(head, {}, nullptr)) return r;
    close_socket();  // a closed keep-alive connection: once more on a new one
  }
  return std::nullopt;
}

std::optional<std::pair<int, std::size_t>> GetClient::post(const std::string& path,
                                                           std::string_view body,
                                                           std::string* reply) {
  const std::string head = "POST " + path + " HTTP/1.1\r\nContent-Type: application/json\r\n" +
                           "Content-Length: " + std::to_string(body.size()) + "\r\n";
  // Once more on a new connection only when this one was found closed
  // before anything was sent back: the server had not read the request.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (fd_ < 0 && !connect_socket()) return std::nullopt;
    if (auto r = exchange(head, body, reply)) return r;
    close_socket();
  }
  return std::nullopt;
}

// Tries each resolved address until one connects. TCP_NODELAY sends small requests without
// waiting. The buffer is emptied so bytes left from an old connection are never read as a reply.
bool GetClient::connect_socket() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &found) != 0) {
    return false;
  }
  for (addrinfo* a = found; a && fd_ < 0; a = a->ai_next) {
    fd_ = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd_ < 0) continue;
    if (::connect(fd_, a->ai_addr, a->ai_addrlen) != 0) close_socket();
  }
  freeaddrinfo(found);
  if (fd_ < 0) return false;
  int yes = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  buffer_.clear();
  return true;
}

void GetClient::close_socket() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::optional<std::pair<int, std::size_t>> GetClient::exchange(const std::string& head,
                                                               std::string_view body,
                                                               std::string* reply) {
  std::string request =
      head + "Host: " + host_ + ":" + std::to_string(port_) + "\r\nAccept: */*\r\n";
  for (const auto& [name, value] : auth()) request += name + ": " + value + "\r\n";
  request += "\r\n";
  request += body;
  // Loops until the whole request is sent, as send may take only part of it. MSG_NOSIGNAL turns a
  // closed peer into an error instead of SIGPIPE.
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return std::nullopt;
    sent += static_cast<std::size_t>(n);
  }
  std::size_t head_end = std::string::npos;
  // Bytes after the header end stay in buffer_ as the start of the body, or of the next reply.
  while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) return std::nullopt;
  }
  const std::string reply_head = buffer_.substr(0, head_end);
  buffer_.erase(0, head_end + 4);
  int status = 0;
  // Reads the status from the status line, e.g. "HTTP/1.1 200 OK" gives 200.
  if (std::sscanf(reply_head.c_str(), "HTTP/1.%*d %d", &status) != 1) return std::nullopt;
  std::optional<std::size_t> length;
  bool close_after = false;
  std::istringstream lines(reply_head);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    // Header names are lowercased because HTTP header names are case-insensitive.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string value = tavvik::util::trim_ws(line.substr(colon + 1));
    if (name == "content-length") length = std::stoull(value);
    if (name == "connection" && value == "close") close_after = true;
    // Only bodies framed by Content-Length and sent unencoded are read; chunked or encoded replies
    // fail the call.
    if (name == "transfer-encoding" || name == "content-encoding") {
      std::cerr << "GetClient: a reply with " << name << ": " << value << " is not read here\n";
      return std::nullopt;
    }
  }
  // A reply without Content-Length is treated as having an empty body.
  const std::size_t want = length.value_or(0);
  while (buffer_.size() < want) {
    if (!fill()) return std::nullopt;
  }
  if (reply) reply->assign(buffer_, 0, want);
  buffer_.erase(0, want);
  // After Connection: close, the socket is dropped so the next call reconnects.
  if (close_after) close_socket();
  return std::make_pair(status, want);
}

// Appends what the socket has, up to 256 KB in one read.
bool GetClient::fill() {
  // Not resize(): zeroing 256 KB before every read cost the client about as
  // much as a short reply's whole server work.
  const std::size_t old = buffer_.size();
  ssize_t n = 0;
  // The size returned from the lambda trims the string to old plus the bytes received. A closed or
  // failed read therefore leaves buffer_ as it was, and fill returns false.
  buffer_.resize_and_overwrite(old + kChunk, [&](char* p, std::size_t) {
    n = ::recv(fd_, p + old, kChunk, 0);
    return old + static_cast<std::size_t>(std::max<ssize_t>(n, 0));
  });
  return n > 0;
}

// Only a 200 counts; bytes receives the body length.
bool get_ok(GetClient& c, const std::string& path, std::size_t* bytes) {
  auto r = c.get(path);
  if (!r || r->first != 200) return false;
  if (bytes) *bytes = r->second;
  return true;
}

// Each thread opens its own connection and runs to the shared deadline. One failed request in any
// thread makes the result 0. Elapsed is read after join, so it includes the last requests still in
// flight.
double concurrent_rps(const Server& s, const std::string& path, int clients, double seconds) {
  std::atomic<long> total{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  const auto started = Clock::now();
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&] {
      GetClient c(s.host, s.port);
      long n = 0;
      while (ms_since(started) < seconds * 1000) {
        if (!get_ok(c, path)) {
          failed = true;
          break;
        }
        ++n;
      }
      total += n;
    });
  }
  for (auto& t : threads) t.join();
  const double elapsed = ms_since(started);
  return failed ? 0.0 : static_cast<double>(total) / (elapsed / 1000.0);
}

// Keep-alive reuses one connection across requests, and TCP_NODELAY avoids delaying small ones.
httplib::Client keep_alive_client(const Server& s) {
  httplib::Client c(s.host, s.port);
  c.set_keep_alive(true);
  c.set_tcp_nodelay(true);
  return c;
}

}  // namespace bench
