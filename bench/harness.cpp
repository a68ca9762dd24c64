// tavvik-bench: starts tavvik-server on a seeded journal as a second process
// and measures it over real HTTP.
//   tavvik-bench --server build/bin/tavvik-server --data-dir DIR [--seconds 2] [--clients 4]
//                [--no-backup] [--no-lan] [--only TEXT]
// Prints the start-up time to the first /health answer, then one table row
// per endpoint: latency percentiles of one keep-alive client, requests per
// second of one and of N clients, and the same query run straight on SQLite.
// Writes are undone (untimed) after each request so the journal stays as
// seeded. Last, the backup export and both imports of the whole journal with
// the server's peak resident memory, beside zip and unzip of the same files,
// and the LAN exchange of the whole journal with a second, empty server.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"
#include "tavvik/util/text.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kToken = "bench-session-token";

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// ---- the server process ----

struct Server {
  pid_t pid = -1;
  std::string host;
  int port = 0;
  double startup_ms = 0;

  ~Server() { stop(); }
  void stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
  }
};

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

// ---- measurement ----

struct Stats {
  double p50_ms = 0, p99_ms = 0, rps = 0;
  long n = 0;
};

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

// Runs `once` back to back for `seconds` (at most `max_n` times); `after`
// runs untimed after each call. Requests per second count the timed part only.
Stats time_loop(const std::function<bool()>& once, double seconds, long max_n = 2'000'000,
                const std::function<void()>& after = {}) {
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
  return summarise(samples, after ? timed_ms : ms_since(started));
}

// What the web view sends with every call: the token, and the encodings a
// browser accepts (so a server that compressed its replies would pay for it
// here as it does there).
httplib::Headers auth() {
  return {{"Authorization", std::string("Bearer ") + kToken},
          {"Accept-Encoding", "gzip, deflate, br, zstd"}};
}

// The timed GETs go through this keep-alive client, which reads a reply in
// large pieces as a browser does. httplib's client reads 4 KB at a time with
// a poll() before each read: on this kind of virtual machine that alone took
// about 1 ms for a 140 KB reply that Python's client reads in 0.15 ms, and it
// was counted as the server's time.
class GetClient {
 public:
  GetClient(std::string host, int port) : host_(std::move(host)), port_(port) {}
  GetClient(const GetClient&) = delete;
  GetClient& operator=(const GetClient&) = delete;
  ~GetClient() { close_socket(); }

  // The status, and the body's size; nullopt when the exchange failed.
  std::optional<std::pair<int, std::size_t>> get(const std::string& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (fd_ < 0 && !connect_socket()) return std::nullopt;
      if (auto r = exchange(path)) return r;
      close_socket();  // a closed keep-alive connection: once more on a new one
    }
    return std::nullopt;
  }

 private:
  bool connect_socket() {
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

  void close_socket() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  std::optional<std::pair<int, std::size_t>> exchange(const std::string& path) {
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host_ + ":" +
                          std::to_string(port_) + "\r\nAccept: */*\r\n";
    for (const auto& [name, value] : auth()) request += name + ": " + value + "\r\n";
    request += "\r\n";
    for (std::size_t sent = 0; sent < request.size();) {
      const ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return std::nullopt;
      sent += static_cast<std::size_t>(n);
    }
    std::size_t head_end = std::string::npos;
    while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return std::nullopt;
    }
    const std::string head = buffer_.substr(0, head_end);
    buffer_.erase(0, head_end + 4);
    int status = 0;
    if (std::sscanf(head.c_str(), "HTTP/1.%*d %d", &status) != 1) return std::nullopt;
    std::optional<std::size_t> length;
    bool close_after = false;
    std::istringstream lines(head);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      const std::string value = tavvik::util::trim_ws(line.substr(colon + 1));
      if (name == "content-length") length = std::stoull(value);
      if (name == "connection" && value == "close") close_after = true;
      if (name == "transfer-encoding" || name == "content-encoding") {
        std::cerr << "GetClient: a reply with " << name << ": " << value << " is not read here\n";
        return std::nullopt;
      }
    }
    const std::size_t want = length.value_or(0);
    while (buffer_.size() < want) {
      if (!fill()) return std::nullopt;
    }
    buffer_.erase(0, want);
    if (close_after) close_socket();
    return std::make_pair(status, want);
  }

  // Appends what the socket has, up to 256 KB in one read.
  bool fill() {
    const std::size_t old = buffer_.size();
    buffer_.resize(old + kChunk);
    const ssize_t n = ::recv(fd_, buffer_.data() + old, kChunk, 0);
    buffer_.resize(old + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    return n > 0;
  }

  static constexpr std::size_t kChunk = 256 * 1024;
  std::string host_;
  int port_;
  int fd_ = -1;
  std::string buffer_;
};

bool get_ok(GetClient& c, const std::string& path, std::size_t* bytes = nullptr) {
  auto r = c.get(path);
  if (!r || r->first != 200) return false;
  if (bytes) *bytes = r->second;
  return true;
}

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

// ---- the same queries straight on SQLite ----

class RawDb {
 public:
  explicit RawDb(const std::filesystem::path& file, bool writable = false) {
    // One thread per connection, as the server opens its own.
    sqlite3_open_v2(file.c_str(), &db_,
                    (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    sqlite3_busy_timeout(db_, 5000);
    // The server's connection settings and its search function.
    sqlite3_exec(db_, "PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON", nullptr, nullptr,
                 nullptr);
    sqlite3_create_function_v2(db_, "unicode_lower", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               &unicode_lower, nullptr, nullptr, nullptr);
  }
  sqlite3* handle() const { return db_; }
  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      std::cerr << "raw exec failed: " << sqlite3_errmsg(db_) << "\n";
      std::exit(1);
    }
  }
  ~RawDb() {
    for (auto* st : cache_) sqlite3_finalize(st);
    sqlite3_close(db_);
  }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  // Prepared once, like the server's statement cache.
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
      std::cerr << "raw prepare failed: " << sqlite3_errmsg(db_) << "\n";
      std::exit(1);
    }
    cache_.push_back(st);
    return st;
  }

  // Steps every row and reads every column in its stored type (a text
  // copied out, a number as a number), as a reply builder would.
  static long drain(sqlite3_stmt* st, std::vector<std::string>* first_column = nullptr) {
    long rows = 0;
    std::string sink;
    double numbers = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      ++rows;
      const int n = sqlite3_column_count(st);
      for (int i = 0; i < n; ++i) {
        switch (sqlite3_column_type(st, i)) {
          case SQLITE_INTEGER:
            numbers += static_cast<double>(sqlite3_column_int64(st, i));
            break;
          case SQLITE_FLOAT:
            numbers += sqlite3_column_double(st, i);
            break;
          case SQLITE_NULL:
            break;
          default: {
            const auto* p = sqlite3_column_text(st, i);
            if (p) sink.assign(reinterpret_cast<const char*>(p));
          }
        }
        if (i == 0 && first_column) first_column->push_back(sink);
      }
    }
    sqlite3_reset(st);
    if (numbers < 0) sink.clear();  // keeps the reads from being optimised away
    return rows;
  }

  // Runs a write statement to its end.
  static bool done(sqlite3_stmt* st) {
    const bool ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
    return ok;
  }

  std::string scalar(const char* sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, sql, -1, &st, nullptr);
    std::string out;
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0)) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    return out;
  }

 private:
  static void unicode_lower(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
      sqlite3_result_null(ctx);
      return;
    }
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const std::string out = tavvik::util::to_lower_unicode(
        std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))));
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
  }

  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> cache_;
};

void bind_text(sqlite3_stmt* st, int i, const std::string& v) {
  sqlite3_bind_text(st, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

// ---- process figures ----

long proc_status_kb(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  }
  return -1;
}

// Resets VmHWM to the current resident size, so the next peak belongs to
// the next request alone.
void reset_peak(pid_t pid) {
  std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
  out << "5";
}

struct CommandRun {
  double ms = 0;
  long maxrss_kb = 0;
  int status = -1;
};

CommandRun run_command(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
  CommandRun run;
  const auto started = Clock::now();
  pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.ms = ms_since(started);
  run.maxrss_kb = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::uintmax_t tree_bytes(const std::filesystem::path& dir) {
  std::uintmax_t total = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec)) total += it->file_size(ec);
  }
  return total;
}

struct Endpoint {
  std::string label;
  std::string path;
  std::function<bool()> raw;  // empty: no query to compare with
  // A write: sends one request and gives the reply size (nullopt on a
  // failure). `undo` runs untimed after each request and each raw run.
  std::function<std::optional<std::size_t>(httplib::Client&)> send;
  std::function<void()> undo;
};

std::string fmt(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

}  // namespace

// ---- recurring expenses and price comparisons ----

void seed_comparisons(RawDb& writer, int count) {
  sqlite3_stmt* ins = writer.prepare(
      "INSERT INTO price_comparisons (id, category, product_name, brand, pack_count,"
      " unit_weight_grams, unit_volume_liters, currency, total_price_minor, exchange_rate_to_base,"
      " vendor, recorded_at, notes, created_at, updated_at)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, NULL, ?10, ?11, NULL, ?12, ?12)");
  const char* categories[] = {"litter", "dry_food", "wet_food", "treats", "other"};
  writer.exec("BEGIN IMMEDIATE");
  for (int i = 0; i < count; ++i) {
    char id[32];
    std::snprintf(id, sizeof id, "bench-pc-%04d", i);
    bind_text(ins, 1, id);
    bind_text(ins, 2, categories[i % 5]);
    bind_text(ins, 3, "Product " + std::to_string(i));
    bind_text(ins, 4, "Brand " + std::to_string(i % 17));
    sqlite3_bind_int(ins, 5, 1 + i % 6);
    // One in five is sold by volume only, one in five by both.
    if (i % 5 == 0) {
      sqlite3_bind_null(ins, 6);
    } else {
      sqlite3_bind_double(ins, 6, 500.0 + (i % 9) * 250.0);
    }
    if (i % 5 == 0 || i % 5 == 1) {
      sqlite3_bind_double(ins, 7, 1.5 + (i % 4));
    } else {
      sqlite3_bind_null(ins, 7);
    }
    bind_text(ins, 8, i % 4 == 0 ? "USD" : "TWD");
    sqlite3_bind_int64(ins, 9, 19900 + (i * 7919) % 150000);
    bind_text(ins, 10, "Shop " + std::to_string(i % 11));
    const auto day = tavvik::util::add_days(tavvik::util::today_utc(), -(i * 3));
    bind_text(ins, 11, tavvik::util::format_date(day));
    bind_text(ins, 12, "2026-12-14T12:00:00.000Z");
    if (!RawDb::done(ins)) {
      std::cerr << "comparison seed failed: " << sqlite3_errmsg(writer.handle()) << "\n";
      std::exit(1);
    }
  }
  writer.exec("COMMIT");
}

// Catch-up posting of 20 templates each ten years behind, yearly: 11 due
// dates each, so the first call posts all 220 and the second finds none.
// Each round inserts the templates, times both calls, then removes what they
// wrote (untimed). The SQLite column runs the same statements in one
// transaction and rolls them back.
void catch_up_figures(const Server& server, RawDb& writer, double seconds) {
  constexpr int kTemplates = 20;
  const auto today = tavvik::util::today_utc();
  const std::string behind = tavvik::util::format_date(tavvik::util::add_days(today, -3650));
  const std::string today_text = tavvik::util::format_date(today);
  sqlite3_stmt* tpl = writer.prepare(
      "INSERT INTO recurring_expenses (id, pet_id, category, item_name, currency, amount_minor,"
      " interval_days, next_due_date, vendor, enabled, notes, created_at, updated_at)"
      " VALUES (?1, NULL, 'other', ?2, ?3, 120000, 365, ?4, 'Insurer', 1, NULL,"
      " '2026-12-14T12:00:00.000Z', '2026-12-14T12:00:00.000Z')");
  auto seed_templates = [&] {
    writer.exec("BEGIN IMMEDIATE");
    for (int i = 0; i < kTemplates; ++i) {
      bind_text(tpl, 1, "bench-rec-" + std::to_string(i));
      bind_text(tpl, 2, "Insurance " + std::to_string(i));
      bind_text(tpl, 3, i % 4 == 0 ? "USD" : "TWD");
      bind_text(tpl, 4, behind);
      RawDb::done(tpl);
    }
    writer.exec("COMMIT");
  };
  auto clear = [&] {
    writer.exec(
        "DELETE FROM expenses WHERE id IN (SELECT e.id FROM expenses e"
        " WHERE e.item_name LIKE 'Insurance %' AND e.vendor = 'Insurer')");
    writer.exec("DELETE FROM recurring_expenses WHERE id LIKE 'bench-rec-%'");
  };

  sqlite3_stmt* due = writer.prepare(
      "SELECT id, pet_id, category, item_name, currency, amount_minor, interval_days,"
      " next_due_date, vendor, enabled, notes, created_at, updated_at FROM recurring_expenses"
      " WHERE enabled = 1 AND deleted_at IS NULL AND next_due_date <= ?1");
  sqlite3_stmt* post = writer.prepare(
      "INSERT INTO expenses (id, pet_id, status, expense_date, category, item_name, quantity,"
      " currency, original_amount_minor, discount_amount_minor, net_amount_minor,"
      " exchange_rate_to_base, base_net_amount_minor, vendor, discount_note, notes, created_at,"
      " updated_at) VALUES (?1, NULL, 'paid', ?2, 'other', ?3, 1, ?4, 120000, 0, 120000, ?5, ?6,"
      " 'Insurer', NULL, NULL, ?7, ?7)");
  sqlite3_stmt* advance = writer.prepare(
      "UPDATE recurring_expenses SET next_due_date = ?1, updated_at = ?2 WHERE id = ?3");
  sqlite3_stmt* setting = writer.prepare("SELECT value FROM app_settings WHERE key = ?1");
  long raw_seq = 0;
  auto raw_catch_up = [&] {
    writer.exec("BEGIN IMMEDIATE");
    bind_text(due, 1, today_text);
    std::vector<std::pair<std::string, std::string>> rows;  // id, item
    while (sqlite3_step(due) == SQLITE_ROW) {
      rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(due, 0)),
                        reinterpret_cast<const char*>(sqlite3_column_text(due, 3)));
    }
    sqlite3_reset(due);
    bind_text(setting, 1, "base_currency");
    RawDb::drain(setting);
    bind_text(setting, 1, "exchange_rates_cache");
    RawDb::drain(setting);
    for (const auto& [id, item] : rows) {
      auto d = tavvik::util::parse_date(behind).value();
      for (int n = 0; n < 12 && d <= today; ++n) {
        bind_text(post, 1, "bench-raw-rec-" + std::to_string(++raw_seq));
        bind_text(post, 2, tavvik::util::format_date(d));
        bind_text(post, 3, item);
        bind_text(post, 4, "TWD");
        sqlite3_bind_double(post, 5, 1.0);
        sqlite3_bind_int64(post, 6, 120000);
        bind_text(post, 7, "2026-12-14T12:00:00.000Z");
        RawDb::done(post);
        d = tavvik::util::add_days(d, 365);
      }
      bind_text(advance, 1, tavvik::util::format_date(d));
      bind_text(advance, 2, "2026-12-14T12:00:00.000Z");
      bind_text(advance, 3, id);
      RawDb::done(advance);
    }
    writer.exec("ROLLBACK");
    return !rows.empty();
  };

  httplib::Client c(server.host, server.port);
  c.set_keep_alive(true);
  c.set_tcp_nodelay(true);
  auto call = [&](long* processed) {
    const auto t = Clock::now();
    auto r = c.Post("/api/v1/recurring-expenses/process-due", auth(), "", "application/json");
    const double ms = ms_since(t);
    auto reply = r ? nlohmann::json::parse(r->body, nullptr, false) : nlohmann::json();
    *processed = reply.is_object() ? reply.value("processed_count", -1L) : -1;
    return ms;
  };

  clear();
  std::vector<double> first, second, floor;
  long first_count = 0, second_count = 0;
  const auto until = Clock::now() + std::chrono::duration<double>(std::max(seconds, 1.0));
  while (first.size() < 3 || (Clock::now() < until && first.size() < 50)) {
    seed_templates();
    first.push_back(call(&first_count));
    second.push_back(call(&second_count));
    clear();
    seed_templates();
    const auto t = Clock::now();
    raw_catch_up();
    floor.push_back(ms_since(t));
    clear();
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::cout << "\nCatch-up posting, 20 yearly templates each ten years behind (" << first.size()
            << " rounds, medians):\n\n"
            << "| call | expenses posted | HTTP ms | SQLite ms | HTTP / SQLite |\n"
            << "|---|---:|---:|---:|---:|\n"
            << "| POST /api/v1/recurring-expenses/process-due, first | " << first_count << " | "
            << fmt(median(first), 3) << " | " << fmt(median(floor), 3) << " | "
            << fmt(median(first) / median(floor), 1) << "× |\n"
            << "| POST /api/v1/recurring-expenses/process-due, second | " << second_count << " | "
            << fmt(median(second), 3) << " | — | — |\n";
  std::cout.flush();
}

// ---- LAN exchange ----

struct LanSession {
  std::string host;
  int port = 0;
  std::string token;
};

std::optional<LanSession> start_lan(const Server& s) {
  httplib::Client c(s.host, s.port);
  auto r = c.Post("/api/v1/sync/lan/start", auth(), "", "application/json");
  if (!r || r->status != 200) return std::nullopt;
  auto status = nlohmann::json::parse(r->body, nullptr, false);
  if (!status.is_object() || !status["lan_url"].is_string()) return std::nullopt;
  const std::string url = status["lan_url"];
  const auto colon = url.rfind(':');
  return LanSession{url.substr(7, colon - 7), std::atoi(url.c_str() + colon + 1),
                    status["pair_token"].get<std::string>()};
}

httplib::Client lan_client(const LanSession& lan) {
  httplib::Client c(lan.host, lan.port);
  c.set_read_timeout(900, 0);
  c.set_write_timeout(900, 0);
  c.set_tcp_nodelay(true);
  return c;
}

// One exchange; the reply body, or nothing.
std::optional<std::string> lan_exchange(const LanSession& lan, const std::string& body) {
  auto c = lan_client(lan);
  auto r = c.Post("/lan-sync/exchange", {{"X-Pair-Token", lan.token}}, body, "application/json");
  if (!r || r->status != 200) {
    std::cerr << "exchange failed: "
              << (r ? std::to_string(r->status) + " " + r->body.substr(0, 200) : "no reply")
              << "\n";
    return std::nullopt;
  }
  return r->body;
}

// Two journals brought together the way a peer does it: B (an empty
// journal standing in for the phone) hands its rows to A (the seeded one),
// takes A's rows back and then fetches the attachment files it lacks. Then
// 100 rows change on A and the same runs again. Each step reports its wall
// time and the peak resident memory of the server that did the work.
int bench_lan_exchange(Server& a, const std::string& server_bin,
                       const std::filesystem::path& data_dir) {
  namespace fs = std::filesystem;
  const fs::path peer_dir = data_dir / "bench-lan-peer";
  std::error_code ec;
  fs::remove_all(peer_dir, ec);
  fs::create_directories(peer_dir);
  Server b;
  if (!start_server(b, server_bin, peer_dir)) {
    std::cerr << "peer server did not start\n";
    return 1;
  }
  auto lan_a = start_lan(a);
  auto lan_b = start_lan(b);
  if (!lan_a || !lan_b) {
    std::cerr << "LAN session did not start\n";
    return 1;
  }
  auto peak_mb = [](const Server& s) {
    return fmt(static_cast<double>(proc_status_kb(s.pid, "VmHWM")) / 1024.0, 1);
  };
  std::cout << "\nLAN exchange of the journal with an empty peer journal (server resident before: "
            << fmt(static_cast<double>(proc_status_kb(a.pid, "VmRSS")) / 1024.0, 1)
            << " MB)\n\n| step | wall s | peak resident MB | reply MB | rows applied / skipped |\n"
            << "|---|---:|---:|---:|---|\n";
  auto row = [](const std::string& label, double ms, const std::string& peak, std::size_t bytes,
                const nlohmann::json& apply) {
    std::cout << "| " << label << " | " << fmt(ms / 1000, 2) << " | " << peak << " | "
              << fmt(static_cast<double>(bytes) / 1e6, 1) << " | "
              << apply.value("applied_rows", nlohmann::json()).dump() << " / "
              << apply.value("skipped_older_rows", nlohmann::json()).dump() << " |\n";
  };

  for (int round = 1; round <= 2; ++round) {
    const std::string tag = round == 1 ? "full" : "100 changed rows";
    if (round == 2) {
      RawDb writer(data_dir / "tavvik.db", /*writable=*/true);
      const std::string now = tavvik::util::format_iso_utc_ms(tavvik::util::now_ms());
      writer.exec(("UPDATE daily_intake_logs SET notes = 'changed on the desktop', updated_at = '" +
                   now + "' WHERE id IN (SELECT id FROM daily_intake_logs ORDER BY id LIMIT 100)")
                      .c_str());
    }
    // The peer's own rows (B's export, untimed here: it stands in for the phone).
    auto own = lan_exchange(
        *lan_b, R"({"device_id":"bench","generated_at":"","tables":{},"media_manifest":[]})");
    if (!own) return 1;
    const std::string peer_delta = nlohmann::json::parse(*own)["server_delta"].dump();
    own.reset();

    reset_peak(a.pid);
    auto t = Clock::now();
    auto at_a = lan_exchange(*lan_a, peer_delta);
    if (!at_a) return 1;
    auto reply_a = nlohmann::json::parse(*at_a);
    row("A: POST /lan-sync/exchange (" + tag +
            "; applies the peer's rows, answers every row and file)",
        ms_since(t), peak_mb(a), at_a->size(), reply_a["server_apply"]);
    const std::string a_delta = reply_a["server_delta"].dump();
    at_a.reset();
    reply_a = nlohmann::json();

    reset_peak(b.pid);
    t = Clock::now();
    auto at_b = lan_exchange(*lan_b, a_delta);
    if (!at_b) return 1;
    auto reply_b = nlohmann::json::parse(*at_b);
    row("B: POST /lan-sync/exchange (" + tag + "; applies A's rows)", ms_since(t), peak_mb(b),
        at_b->size(), reply_b["server_apply"]);

    const auto missing = reply_b["server_apply"]["missing_files"];
    reset_peak(a.pid);
    reset_peak(b.pid);
    t = Clock::now();
    std::uintmax_t moved = 0;
    auto from = lan_client(*lan_a);
    auto to = lan_client(*lan_b);
    for (const auto& name : missing) {
      const std::string path = "/lan-sync/files/" + name.get<std::string>();
      auto got = from.Get(path, {{"X-Pair-Token", lan_a->token}});
      if (!got || got->status != 200) return 1;
      auto put =
          to.Post(path, {{"X-Pair-Token", lan_b->token}}, got->body, "application/octet-stream");
      if (!put || put->status != 201) return 1;
      moved += got->body.size();
    }
    std::cout << "| files A to B (" << missing.size() << " files, "
              << fmt(static_cast<double>(moved) / 1e6, 1) << " MB, GET then POST) | "
              << fmt(ms_since(t) / 1000, 2) << " | A " << peak_mb(a) << ", B " << peak_mb(b)
              << " | — | — |\n";
  }
  b.stop();
  fs::remove_all(peer_dir, ec);
  return 0;
}

int main(int argc, char** argv) {
  std::string server_bin = "build/bin/tavvik-server";
  std::filesystem::path data_dir;
  double seconds = 2.0;
  int clients = 4;
  bool backup = true;
  bool lan = true;
  std::string only;  // a part of the endpoint labels to keep
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--no-backup")
      backup = false;
    else if (arg == "--no-lan")
      lan = false;
    else if (arg == "--only" && i + 1 < argc)
      only = argv[++i];
    else if (arg == "--server" && i + 1 < argc)
      server_bin = argv[++i];
    else if (arg == "--data-dir" && i + 1 < argc)
      data_dir = argv[++i];
    else if (arg == "--seconds" && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else if (arg == "--clients" && i + 1 < argc)
      clients = std::atoi(argv[++i]);
    else {
      std::cerr << "usage: tavvik-bench --server BIN --data-dir DIR [--seconds 2] [--clients 4] "
                   "[--no-backup] [--no-lan] [--only TEXT]\n";
      return 2;
    }
  }
  if (data_dir.empty() || seconds <= 0 || clients < 1) return 2;
  seconds = std::min(seconds, 10.0);  // keep every run bounded

  // Start-up: three starts a second apart (each writes its own snapshot; a
  // start within the same second would skip it), the last one stays up.
  std::vector<double> startups;
  Server server;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      server.stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    if (!start_server(server, server_bin, data_dir)) {
      std::cerr << "server did not start; see " << (data_dir / "bench-server.log") << "\n";
      return 1;
    }
    startups.push_back(server.startup_ms);
  }

  RawDb raw(data_dir / "tavvik.db");
  RawDb writer(data_dir / "tavvik.db", /*writable=*/true);
  // Care dates follow the day of the run: the newest check-in day becomes
  // yesterday, as on the day the journal was seeded, so the daily tasks are
  // due today and the streaks run up to today whichever day the bench runs.
  {
    const auto yesterday = tavvik::util::add_days(tavvik::util::today_utc(), -1);
    const auto newest = tavvik::util::parse_date(
        raw.scalar("SELECT MAX(substr(completed_at, 1, 10)) FROM care_logs"));
    if (newest && *newest != yesterday) {
      const long shift = static_cast<long>(tavvik::util::days_between(*newest, yesterday));
      const std::string modifier = (shift >= 0 ? "+" : "") + std::to_string(shift) + " days";
      for (const char* sql :
           {"UPDATE care_logs SET completed_at = date(substr(completed_at, 1, 10), ?1) || "
            "substr(completed_at, 11), prev_due_date = date(prev_due_date, ?1), "
            "created_at = date(substr(created_at, 1, 10), ?1) || substr(created_at, 11)",
            "UPDATE care_schedules SET last_completed_at = date(substr(last_completed_at, 1, 10), "
            "?1) || substr(last_completed_at, 11), next_due_date = date(next_due_date, ?1)"}) {
        sqlite3_stmt* st = writer.prepare(sql);
        bind_text(st, 1, modifier);
        if (!RawDb::done(st)) {
          std::cerr << "moving the care dates failed: " << sqlite3_errmsg(writer.handle()) << "\n";
          return 1;
        }
      }
      std::cout << "care dates moved by " << modifier << " to end yesterday\n";
    }
  }
  // The compare tab's list: 1,000 purchases (removed again at the end).
  writer.exec("DELETE FROM price_comparisons WHERE id LIKE 'bench-pc-%'");
  seed_comparisons(writer, 1000);

  std::cout << "journal: " << raw.scalar("SELECT COUNT(*) FROM pets") << " pets, "
            << raw.scalar("SELECT COUNT(*) FROM weight_logs") << " weights, "
            << raw.scalar("SELECT COUNT(*) FROM weight_alerts") << " weight-alert rules, "
            << raw.scalar("SELECT COUNT(*) FROM daily_intake_logs") << " intakes, "
            << raw.scalar("SELECT COUNT(*) FROM vital_symptom_logs") << " vital and symptom notes, "
            << raw.scalar("SELECT COUNT(*) FROM lab_results") << " lab results, "
            << raw.scalar("SELECT COUNT(*) FROM health_records") << " health records, "
            << raw.scalar("SELECT COUNT(*) FROM expenses") << " expenses, "
            << raw.scalar("SELECT COUNT(*) FROM care_logs") << " care logs, "
            << raw.scalar("SELECT COUNT(*) FROM photo_diary_entries") << " diary entries; "
            << fmt(static_cast<double>(std::filesystem::file_size(data_dir / "tavvik.db")) / 1e6, 1)
            << " MB database, "
            << fmt(static_cast<double>(tree_bytes(data_dir / "uploads")) / 1e6, 1)
            << " MB in uploads\n";
  std::cout << "start-up to first /health answer (3 starts, includes the pre-migrate snapshot):";
  for (double ms : startups) std::cout << " " << fmt(ms, 1) << " ms";
  std::sort(startups.begin(), startups.end());
  std::cout << "; median " << fmt(startups[1], 1) << " ms\n\n";

  const std::string pet_id = raw.scalar(
      "SELECT id FROM pets WHERE deleted_at IS NULL ORDER BY created_at ASC, rowid ASC LIMIT 1");
  // The pet's last seeded day: a full day of intakes.
  const std::string intake_day =
      raw.scalar("SELECT MAX(recorded_date) FROM daily_intake_logs WHERE deleted_at IS NULL");
  // The month with the most expenses: the busiest calendar.
  const std::string busy_month = raw.scalar(
      "SELECT substr(expense_date, 1, 7) AS m FROM expenses WHERE deleted_at IS NULL "
      "GROUP BY m ORDER BY COUNT(*) DESC, m DESC LIMIT 1");
  const std::string diary_needle = "beach";

  // The statements the handlers run, prepared once.
  sqlite3_stmt* pets = raw.prepare(
      "SELECT * FROM pets WHERE deleted_at IS NULL "
      "ORDER BY CASE WHEN status = 'active' THEN 0 ELSE 1 END, created_at ASC, rowid ASC");
  sqlite3_stmt* latest = raw.prepare(
      "SELECT weight_kg, recorded_at FROM weight_logs WHERE pet_id = ?1 AND deleted_at IS NULL "
      "ORDER BY recorded_at DESC, created_at DESC, rowid DESC LIMIT 1");
  sqlite3_stmt* weights = raw.prepare(
      "SELECT * FROM weight_logs WHERE pet_id = ?1 AND deleted_at IS NULL "
      "ORDER BY recorded_at DESC, created_at DESC, rowid DESC");
  bind_text(weights, 1, pet_id);
  sqlite3_stmt* health = raw.prepare(
      "SELECT * FROM health_records WHERE pet_id = ?1 AND deleted_at IS NULL "
      "ORDER BY recorded_at DESC, created_at DESC");
  bind_text(health, 1, pet_id);
  sqlite3_stmt* intakes_day = raw.prepare(
      "SELECT * FROM daily_intake_logs "
      "WHERE pet_id = ?1 AND recorded_date = ?2 AND deleted_at IS NULL "
      "ORDER BY COALESCE(recorded_time, '00:00') DESC, created_at DESC");
  bind_text(intakes_day, 1, pet_id);
  bind_text(intakes_day, 2, intake_day);
  sqlite3_stmt* intakes_latest = raw.prepare(
      "SELECT * FROM daily_intake_logs WHERE pet_id = ?1 AND deleted_at IS NULL "
      "ORDER BY recorded_date DESC, COALESCE(recorded_time, '00:00') DESC, created_at DESC "
      "LIMIT ?2");
  bind_text(intakes_latest, 1, pet_id);
  sqlite3_bind_int(intakes_latest, 2, 100);

  // Every expense view first reads the base currency and the rate cache.
  sqlite3_stmt* setting = raw.prepare("SELECT value FROM app_settings WHERE key = ?1");
  auto read_rates = [&] {
    bind_text(setting, 1, "base_currency");
    RawDb::drain(setting);
    bind_text(setting, 1, "exchange_rates_cache");
    RawDb::drain(setting);
  };
  sqlite3_stmt* expense_list = raw.prepare(
      "SELECT * FROM expenses WHERE deleted_at IS NULL"
      " AND (?1 IS NULL OR (?1 = 'shared' AND pet_id IS NULL)"
      "      OR (?1 <> 'shared' AND pet_id = ?1))"
      " AND (?2 IS NULL OR substr(CAST(expense_date AS BLOB), 1, length(CAST(?2 AS BLOB)))"
      "      = CAST(?2 AS BLOB))"
      " ORDER BY expense_date DESC, created_at DESC LIMIT ?3");
  sqlite3_bind_int(expense_list, 3, 500);
  // The statistics: the stored base amounts summed per status and category,
  // then the rows left to price one by one (no stored base, or a discount).
  constexpr const char* kPricedFilter =
      " FROM expenses WHERE deleted_at IS NULL"
      " AND (?1 IS NULL OR (?1 = 'shared' AND pet_id IS NULL)"
      "      OR (?1 <> 'shared' AND pet_id = ?1))"
      " AND (?2 IS NULL OR substr(CAST(expense_date AS BLOB), 1, length(CAST(?2 AS BLOB)))"
      "      = CAST(?2 AS BLOB))";
  sqlite3_stmt* expense_sums = raw.prepare(
      (std::string("SELECT status, category, SUM(base_net_amount_minor) AS total") + kPricedFilter +
       " AND exchange_rate_to_base IS NOT NULL AND base_net_amount_minor IS NOT NULL"
       " GROUP BY status, category")
          .c_str());
  sqlite3_stmt* expense_unsummed = raw.prepare(
      (std::string("SELECT status, category, currency, net_amount_minor, discount_amount_minor,"
                   " exchange_rate_to_base, base_net_amount_minor") +
       kPricedFilter +
       " AND (exchange_rate_to_base IS NULL OR base_net_amount_minor IS NULL"
       "      OR discount_amount_minor <> 0)")
          .c_str());
  sqlite3_stmt* expense_sorted = raw.prepare(
      "SELECT * FROM expenses WHERE deleted_at IS NULL ORDER BY expense_date DESC, created_at "
      "DESC");

  sqlite3_stmt* comparisons = raw.prepare(
      "SELECT * FROM price_comparisons WHERE deleted_at IS NULL ORDER BY recorded_at DESC");

  // The calendar: six sources in one read transaction.
  sqlite3_stmt* cal_pets =
      raw.prepare("SELECT id, name, birth_date, adoption_date FROM pets WHERE deleted_at IS NULL");
  std::vector<sqlite3_stmt*> cal_sources = {
      raw.prepare("SELECT id, pet_id, recorded_at, title, clinic_name FROM health_records "
                  "WHERE deleted_at IS NULL AND recorded_at >= ?1 AND recorded_at < ?2 "
                  "AND (?3 IS NULL OR pet_id = ?3)"),
      raw.prepare(
          "SELECT cs.id, cs.pet_id, cs.next_due_date, cs.title, cs.is_one_time "
          "FROM care_schedules cs "
          "WHERE cs.deleted_at IS NULL AND cs.next_due_date >= ?1 AND cs.next_due_date < ?2 "
          "AND (?3 IS NULL OR cs.pet_id = ?3) "
          "AND NOT EXISTS (SELECT 1 FROM pets p WHERE p.id = cs.pet_id AND p.deleted_at IS NOT "
          "NULL)"),
      raw.prepare("SELECT id, pet_id, recorded_date, title, severity FROM vital_symptom_logs "
                  "WHERE deleted_at IS NULL AND recorded_date >= ?1 AND recorded_date < ?2 "
                  "AND (?3 IS NULL OR pet_id = ?3)"),
      raw.prepare("SELECT id, pet_id, recorded_at, title, caption FROM photo_diary_entries "
                  "WHERE deleted_at IS NULL AND recorded_at >= ?1 AND recorded_at < ?2 "
                  "AND (?3 IS NULL OR pet_id = ?3)"),
      raw.prepare(
          "SELECT id, pet_id, expense_date, item_name, net_amount_minor, currency FROM expenses "
          "WHERE deleted_at IS NULL AND expense_date >= ?1 AND expense_date < ?2 "
          "AND (?3 IS NULL OR pet_id = ?3)"),
  };
  for (auto* st : cal_sources) {
    bind_text(st, 1, busy_month + "-");
    bind_text(st, 2, busy_month + ".");
  }
  sqlite3_stmt* cal_begin = raw.prepare("BEGIN DEFERRED");
  sqlite3_stmt* cal_commit = raw.prepare("COMMIT");

  sqlite3_stmt* diary = raw.prepare(
      "SELECT id, pet_id, recorded_at, caption, photo_urls, tags, created_at, updated_at"
      " FROM photo_diary_entries d WHERE d.deleted_at IS NULL AND (?1 IS NULL OR d.pet_id = ?1) "
      "AND (?2 IS NULL OR instr(unicode_lower(d.caption), ?2) > 0 OR EXISTS ("
      "SELECT 1 FROM json_each(CASE WHEN json_valid(d.tags) THEN "
      "CASE WHEN json_type(d.tags) = 'array' THEN d.tags END END) t "
      "WHERE t.type = 'text' AND instr(unicode_lower(t.value), ?2) > 0)) "
      "ORDER BY d.recorded_at DESC, d.created_at DESC LIMIT ?3");
  bind_text(diary, 2, diary_needle);
  sqlite3_bind_int(diary, 3, 200);

  // A weight write: the handler's statements in its transaction, then the
  // rules and one window read per enabled rule.
  const std::string today = tavvik::util::format_date(tavvik::util::today_utc());
  const std::string write_body =
      R"({"weight_kg": 4.2, "recorded_at": ")" + today + R"(", "notes": "bench write"})";
  sqlite3_stmt* w_begin = writer.prepare("BEGIN IMMEDIATE");
  sqlite3_stmt* w_commit = writer.prepare("COMMIT");
  sqlite3_stmt* w_pet = writer.prepare("SELECT id FROM pets WHERE id = ?1");
  bind_text(w_pet, 1, pet_id);
  sqlite3_stmt* w_insert = writer.prepare(
      "INSERT INTO weight_logs (id, pet_id, weight_kg, recorded_at, source_type, source_name, "
      "bcs_score, notes, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)");
  sqlite3_stmt* w_back = writer.prepare("SELECT * FROM weight_logs WHERE id = ?1");
  sqlite3_stmt* w_rules = writer.prepare(
      "SELECT * FROM weight_alerts WHERE pet_id = ?1 AND enabled = 1 AND deleted_at IS NULL "
      "ORDER BY created_at ASC, rowid ASC");
  bind_text(w_rules, 1, pet_id);
  sqlite3_stmt* w_window = writer.prepare(
      "SELECT id, weight_kg, recorded_at FROM weight_logs "
      "WHERE pet_id = ?1 AND (?2 IS NULL OR recorded_at >= ?2) AND deleted_at IS NULL "
      "ORDER BY recorded_at DESC, created_at DESC, rowid DESC");
  bind_text(w_window, 1, pet_id);
  sqlite3_stmt* w_delete = writer.prepare("DELETE FROM weight_logs WHERE id = ?1");
  std::string last_written;
  long raw_seq = 0;
  auto undo_write = [&] {
    if (last_written.empty()) return;
    bind_text(w_delete, 1, last_written);
    RawDb::done(w_delete);
    last_written.clear();
  };

  // Care: the schedule list with each schedule's streak and today's count,
  // a check-in on a daily schedule, and the due-reminder scan.
  const std::string care_today = tavvik::util::format_date(tavvik::util::today_utc());
  const std::string scan_today = tavvik::util::format_date(tavvik::util::today_local());
  sqlite3_stmt* sched_list = raw.prepare(
      "SELECT * FROM care_schedules WHERE deleted_at IS NULL "
      "ORDER BY enabled DESC, next_due_date ASC");
  sqlite3_stmt* sched_streak = raw.prepare(
      "SELECT DISTINCT substr(completed_at, 1, 10) AS d FROM care_logs "
      "WHERE schedule_id = ?1 AND reverted_at IS NULL AND deleted_at IS NULL "
      "ORDER BY d DESC LIMIT ?2");
  sqlite3_bind_int(sched_streak, 2, 90);
  sqlite3_stmt* sched_today = raw.prepare(
      "SELECT COUNT(*) AS n FROM care_logs WHERE schedule_id = ?1 "
      "AND substr(completed_at, 1, 10) = ?2 AND reverted_at IS NULL AND deleted_at IS NULL");
  bind_text(sched_today, 2, care_today);

  // The check-in goes to the first pet's first daily schedule; after each one
  // the schedule gets its seeded dates back and the log row is removed, so
  // the journal stays as seeded.
  const std::string care_id = raw.scalar(
      "SELECT id FROM care_schedules WHERE interval_days = 1 AND deleted_at IS NULL "
      "ORDER BY created_at ASC, rowid ASC LIMIT 1");
  struct {
    std::string last_completed_at, next_due_date, updated_at;
  } care_seeded;
  {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(raw.handle(),
                       "SELECT last_completed_at, next_due_date, updated_at FROM care_schedules "
                       "WHERE id = ?1",
                       -1, &st, nullptr);
    bind_text(st, 1, care_id);
    if (sqlite3_step(st) == SQLITE_ROW) {
      auto col = [&](int i) {
        const auto* p = sqlite3_column_text(st, i);
        return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
      };
      care_seeded = {col(0), col(1), col(2)};
    }
    sqlite3_finalize(st);
  }
  sqlite3_stmt* c_schedule = writer.prepare("SELECT * FROM care_schedules WHERE id = ?1");
  sqlite3_stmt* c_insert = writer.prepare(
      "INSERT INTO care_logs (id, schedule_id, pet_id, completed_at, completed_via, actor_name, "
      "prev_due_date, prev_last_completed_at, consumed_inventory_id, consumed_quantity, "
      "synced_health_record_id, reverted_at, notes, created_at) "
      "VALUES (?1, ?2, ?3, ?4, 'desktop', NULL, ?5, ?6, NULL, 0, NULL, NULL, NULL, ?7)");
  sqlite3_stmt* c_update = writer.prepare(
      "UPDATE care_schedules SET last_completed_at = ?1, next_due_date = ?2, enabled = ?3, "
      "updated_at = ?4 WHERE id = ?5");
  sqlite3_stmt* c_log = writer.prepare("SELECT * FROM care_logs WHERE id = ?1");
  sqlite3_stmt* c_delete = writer.prepare("DELETE FROM care_logs WHERE id = ?1");
  sqlite3_stmt* c_restore = writer.prepare(
      "UPDATE care_schedules SET last_completed_at = ?1, next_due_date = ?2, enabled = 1, "
      "updated_at = ?3 WHERE id = ?4");
  const std::string care_next_due =
      tavvik::util::format_date(tavvik::util::add_days(tavvik::util::today_utc(), 1));
  httplib::Client undo_client(server.host, server.port);
  undo_client.set_keep_alive(true);
  undo_client.set_tcp_nodelay(true);
  std::string care_log_id;
  bool care_log_by_http = false;
  long care_seq = 0;
  auto undo_checkin = [&] {
    if (care_log_id.empty()) return;
    if (care_log_by_http) {
      // The way the app takes a check-in back; then the reverted row goes.
      auto r = undo_client.Post("/api/v1/care-logs/" + care_log_id + "/undo", auth(), "{}",
                                "application/json");
      if (!r || r->status != 200) {
        std::cerr << "undo of a check-in failed\n";
        std::exit(1);
      }
    }
    bind_text(c_delete, 1, care_log_id);
    RawDb::done(c_delete);
    bind_text(c_restore, 1, care_seeded.last_completed_at);
    bind_text(c_restore, 2, care_seeded.next_due_date);
    bind_text(c_restore, 3, care_seeded.updated_at);
    bind_text(c_restore, 4, care_id);
    RawDb::done(c_restore);
    care_log_id.clear();
  };

  // The scan records one event per due schedule (and low stock, and
  // anniversaries); removing what it recorded lets the next scan find them
  // all again. The server's own reminder loop scanned at start already, and
  // the seeded journal has no other notification, so every one goes.
  sqlite3_stmt* n_forget = writer.prepare("DELETE FROM notification_logs");
  RawDb::done(n_forget);
  auto undo_scan = [&] { RawDb::done(n_forget); };
  sqlite3_stmt* n_due = writer.prepare(
      "SELECT cs.id, cs.title, cs.next_due_date, cs.schedule_version, p.name AS pet_name "
      "FROM care_schedules cs LEFT JOIN pets p ON p.id = cs.pet_id "
      "WHERE cs.enabled = 1 AND cs.deleted_at IS NULL AND cs.next_due_date <= ?1 "
      "AND (cs.pet_id IS NULL OR p.deleted_at IS NULL) "
      "ORDER BY cs.next_due_date ASC, cs.created_at ASC, cs.id ASC");
  bind_text(n_due, 1, scan_today);
  sqlite3_stmt* n_low = writer.prepare(
      "SELECT id, name, quantity, unit FROM inventory_items "
      "WHERE quantity <= low_stock_threshold AND deleted_at IS NULL "
      "ORDER BY quantity ASC, name ASC, id ASC");
  sqlite3_stmt* n_pets = writer.prepare(
      "SELECT id, name, birth_date, adoption_date FROM pets "
      "WHERE status = 'active' AND deleted_at IS NULL ORDER BY created_at ASC, id ASC");
  sqlite3_stmt* n_insert = writer.prepare(
      "INSERT INTO notification_logs (id, short_token, dedupe_key, channel_id, event_type, "
      "payload_json, status, created_at) VALUES (?1, ?2, ?3, NULL, 'schedule_due', ?4, 'sent', ?5) "
      "ON CONFLICT(dedupe_key) DO NOTHING");
  long scan_seq = 0;
  long scan_due_count = 0;

  // Daily health: the growth chart, the vet card, the daily summary and the
  // three per-pet CSV exports, each as the handler's statements.
  auto days_back = [](int days) {
    return tavvik::util::format_date(tavvik::util::add_days(tavvik::util::today_utc(), -days));
  };
  sqlite3_stmt* chart_records = raw.prepare(
      "SELECT * FROM health_records WHERE pet_id = ?1 AND show_on_weight_chart = 1 "
      "AND deleted_at IS NULL ORDER BY recorded_at ASC");
  bind_text(chart_records, 1, pet_id);
  sqlite3_stmt* pet_exists = raw.prepare("SELECT 1 FROM pets WHERE id = ?1");
  bind_text(pet_exists, 1, pet_id);
  sqlite3_stmt* pet_row = raw.prepare("SELECT * FROM pets WHERE id = ?1");
  bind_text(pet_row, 1, pet_id);
  sqlite3_stmt* card_preventive = raw.prepare(
      "SELECT * FROM health_records WHERE pet_id = ?1 AND deleted_at IS NULL AND record_type IN "
      "(?3, ?4, ?5, ?6) ORDER BY recorded_at DESC LIMIT ?2");
  bind_text(card_preventive, 1, pet_id);
  sqlite3_bind_int(card_preventive, 2, 5);
  for (int i = 0; const char* t : {"vaccine", "deworming", "surgery", "checkup"}) {
    bind_text(card_preventive, 3 + i++, t);
  }
  sqlite3_stmt* card_meds = raw.prepare(
      "SELECT * FROM health_records WHERE pet_id = ?1 AND deleted_at IS NULL AND record_type IN "
      "(?3) ORDER BY recorded_at DESC LIMIT ?2");
  bind_text(card_meds, 1, pet_id);
  sqlite3_bind_int(card_meds, 2, 5);
  bind_text(card_meds, 3, "medication");
  sqlite3_stmt* card_allergies = raw.prepare(
      "SELECT fi.brand, fi.product_name, pfr.tier, pfr.allergy_flag, pfr.stool_feedback, "
      "pfr.notes FROM pet_food_reviews pfr JOIN food_items fi ON fi.id = pfr.food_id "
      "WHERE pfr.pet_id = ?1 AND (pfr.allergy_flag = 1 OR pfr.tier = 'blacklist') "
      "ORDER BY pfr.updated_at DESC");
  bind_text(card_allergies, 1, pet_id);
  const std::string lab_columns =
      "SELECT id, pet_id, health_record_id, recorded_at, metric_code, metric_name, value, unit, "
      "ref_low, ref_high, clinic_name, notes, created_at, updated_at FROM lab_results ";
  sqlite3_stmt* card_labs =
      raw.prepare((lab_columns + "WHERE pet_id = ?1 AND deleted_at IS NULL "
                                 "ORDER BY recorded_at DESC, created_at DESC LIMIT ?2")
                      .c_str());
  bind_text(card_labs, 1, pet_id);
  sqlite3_bind_int(card_labs, 2, 10);
  sqlite3_stmt* card_symptoms = raw.prepare(
      "SELECT s.id, s.pet_id, s.recorded_date, s.recorded_time, s.log_kind, s.title, s.severity, "
      "s.numeric_value, s.unit, s.linked_intake_id, i.item_name AS linked_intake_name, "
      "s.attachment_urls, s.notes, s.created_at "
      "FROM vital_symptom_logs s LEFT JOIN daily_intake_logs i ON i.id = s.linked_intake_id "
      "WHERE s.pet_id = ?1 AND s.deleted_at IS NULL AND s.recorded_date >= ?2 "
      "ORDER BY s.recorded_date DESC, s.created_at DESC LIMIT ?3");
  bind_text(card_symptoms, 1, pet_id);
  bind_text(card_symptoms, 2, days_back(14));
  sqlite3_bind_int(card_symptoms, 3, 10);
  sqlite3_stmt* card_intakes = raw.prepare(
      "SELECT recorded_date, COALESCE(SUM(calories_kcal), 0.0) AS kcal, "
      "COALESCE(SUM(water_ml), 0.0) AS water FROM daily_intake_logs "
      "WHERE pet_id = ?1 AND deleted_at IS NULL AND recorded_date >= ?2 GROUP BY recorded_date");
  bind_text(card_intakes, 1, pet_id);
  bind_text(card_intakes, 2, days_back(7));
  sqlite3_stmt* summary_latest = raw.prepare(
      "SELECT * FROM weight_logs WHERE pet_id = ?1 AND deleted_at IS NULL "
      "ORDER BY recorded_at DESC, created_at DESC LIMIT 1");
  bind_text(summary_latest, 1, pet_id);
  sqlite3_stmt* summary_day = raw.prepare(
      "SELECT amount_grams, water_ml, calories_kcal FROM daily_intake_logs "
      "WHERE pet_id = ?1 AND recorded_date = ?2 AND deleted_at IS NULL");
  bind_text(summary_day, 1, pet_id);
  bind_text(summary_day, 2, intake_day);
  sqlite3_stmt* summary_last = raw.prepare(
      "SELECT recorded_date FROM daily_intake_logs WHERE pet_id = ?1 AND deleted_at IS NULL "
      "ORDER BY recorded_date DESC, created_at DESC LIMIT 1");
  bind_text(summary_last, 1, pet_id);
  sqlite3_stmt* csv_labs = raw.prepare(
      (lab_columns +
       "WHERE pet_id = ?1 AND deleted_at IS NULL ORDER BY recorded_at ASC, metric_code ASC")
          .c_str());
  bind_text(csv_labs, 1, pet_id);
  sqlite3_stmt* csv_intakes = raw.prepare(
      "SELECT * FROM daily_intake_logs WHERE pet_id = ?1 AND deleted_at IS NULL "
      "ORDER BY recorded_date ASC, COALESCE(recorded_time, '00:00') ASC");
  bind_text(csv_intakes, 1, pet_id);
  const std::string pet_path = "/api/v1/pets/" + pet_id;

  std::vector<Endpoint> endpoints = {
      {"GET /health", "/health", {}, {}, {}},
      {"GET /api/v1/system/info", "/api/v1/system/info", {}, {}, {}},
      {"GET /api/v1/pets",
       "/api/v1/pets",
       [&] {
         std::vector<std::string> ids;
         RawDb::drain(pets, &ids);
         for (const auto& id : ids) {
           bind_text(latest, 1, id);
           RawDb::drain(latest);
         }
         return true;
       },
       {},
       {}},
      {"GET /api/v1/pets/{id}/weights (4 rules)",
       "/api/v1/pets/" + pet_id + "/weights",
       [&] { return RawDb::drain(weights) > 0; },
       {},
       {}},
      {"POST /api/v1/pets/{id}/weights (evaluates 4 rules)", "",
       [&] {
         RawDb::done(w_begin);
         RawDb::drain(w_pet);
         last_written = "bench-raw-" + std::to_string(++raw_seq);
         bind_text(w_insert, 1, last_written);
         bind_text(w_insert, 2, pet_id);
         sqlite3_bind_double(w_insert, 3, 4.2);
         bind_text(w_insert, 4, today);
         bind_text(w_insert, 5, "home");
         sqlite3_bind_null(w_insert, 6);
         sqlite3_bind_null(w_insert, 7);
         bind_text(w_insert, 8, "bench write");
         bind_text(w_insert, 9, "2026-12-14T12:00:00.000Z");
         if (!RawDb::done(w_insert)) return false;
         bind_text(w_back, 1, last_written);
         RawDb::drain(w_back);
         std::vector<std::int64_t> windows;
         while (sqlite3_step(w_rules) == SQLITE_ROW) {
           const int n = sqlite3_column_count(w_rules);
           for (int i = 0; i < n; ++i) {
             if (std::string_view(sqlite3_column_name(w_rules, i)) == "window_days") {
               windows.push_back(sqlite3_column_int64(w_rules, i));
             }
           }
         }
         sqlite3_reset(w_rules);
         for (std::int64_t days : windows) {
           const auto start = tavvik::util::add_days(
               tavvik::util::today_utc(), -static_cast<int>(std::max<std::int64_t>(days, 1)));
           bind_text(w_window, 2, tavvik::util::format_date(start));
           RawDb::drain(w_window);
         }
         return RawDb::done(w_commit);
       },
       [&](httplib::Client& c) -> std::optional<std::size_t> {
         auto r =
             c.Post("/api/v1/pets/" + pet_id + "/weights", auth(), write_body, "application/json");
         if (!r || r->status != 201) return std::nullopt;
         auto reply = nlohmann::json::parse(r->body, nullptr, false);
         if (!reply.is_object() || !reply["triggered_alerts"].empty()) return std::nullopt;
         last_written = reply["id"].get<std::string>();
         return r->body.size();
       },
       undo_write},
      {"GET /api/v1/pets/{id}/health-records",
       "/api/v1/pets/" + pet_id + "/health-records",
       [&] { return RawDb::drain(health) > 0; },
       {},
       {}},
      {"GET /api/v1/pets/{id}/intakes?date= (one day)",
       "/api/v1/pets/" + pet_id + "/intakes?date=" + intake_day,
       [&] { return RawDb::drain(intakes_day) > 0; },
       {},
       {}},
      {"GET /api/v1/pets/{id}/intakes (latest 100)",
       "/api/v1/pets/" + pet_id + "/intakes",
       [&] { return RawDb::drain(intakes_latest) > 0; },
       {},
       {}},
      {"GET /api/v1/pets/{id}/growth-chart",
       pet_path + "/growth-chart",
       [&] { return RawDb::drain(weights) + RawDb::drain(chart_records) > 0; },
       {},
       {}},
      {"GET /api/v1/pets/{id}/vet-card",
       pet_path + "/vet-card",
       [&] {
         long rows = RawDb::drain(pet_exists) + RawDb::drain(pet_row) + RawDb::drain(weights);
         for (auto* st : {card_preventive, card_meds, card_allergies, card_labs, card_symptoms,
                          card_intakes}) {
           rows += RawDb::drain(st);
         }
         return rows > 0;
       },
       {},
       {}},
      {"GET /api/v1/pets/{id}/daily-summary?date= (one day)",
       pet_path + "/daily-summary?date=" + intake_day,
       [&] {
         const long rows = RawDb::drain(pet_exists) + RawDb::drain(pet_row) +
                           RawDb::drain(summary_latest) + RawDb::drain(summary_day) +
                           RawDb::drain(summary_last);
         return rows > 0;
       },
       {},
       {}},
      {"GET /api/v1/pets/{id}/export/weights.csv",
       pet_path + "/export/weights.csv",
       [&] { return RawDb::drain(weights) > 0; },
       {},
       {}},
      {"GET /api/v1/pets/{id}/export/labs.csv",
       pet_path + "/export/labs.csv",
       [&] { return RawDb::drain(csv_labs) > 0; },
       {},
       {}},
      {"GET /api/v1/pets/{id}/export/intakes.csv",
       pet_path + "/export/intakes.csv",
       [&] { return RawDb::drain(csv_intakes) > 0; },
       {},
       {}},
      {"GET /api/v1/expenses (newest 500)",
       "/api/v1/expenses",
       [&] {
         read_rates();
         return RawDb::drain(expense_list) > 0;
       },
       {},
       {}},
      {"GET /api/v1/expenses/stats",
       "/api/v1/expenses/stats",
       [&] {
         read_rates();
         return RawDb::drain(expense_sums) > 0 && RawDb::drain(expense_unsummed) >= 0;
       },
       {},
       {}},
      {"GET /api/v1/export/expenses.csv",
       "/api/v1/export/expenses.csv",
       [&] {
         read_rates();
         return RawDb::drain(expense_sorted) > 0;
       },
       {},
       {}},
      {"GET /api/v1/price-comparisons?sort_by=kg (1,000 rows)",
       "/api/v1/price-comparisons?sort_by=kg",
       [&] {
         read_rates();
         return RawDb::drain(comparisons) > 0;
       },
       {},
       {}},
      {"GET /api/v1/calendar?month=" + busy_month,
       "/api/v1/calendar?month=" + busy_month,
       [&] {
         RawDb::done(cal_begin);
         RawDb::drain(cal_pets);
         long rows = 0;
         for (auto* st : cal_sources) rows += RawDb::drain(st);
         RawDb::done(cal_commit);
         return rows > 0;
       },
       {},
       {}},
      {"GET /api/v1/diary?q=" + diary_needle,
       "/api/v1/diary?q=" + diary_needle,
       [&] { return RawDb::drain(diary) > 0; },
       {},
       {}},
      {"GET /api/v1/schedules (30 schedules, streaks)",
       "/api/v1/schedules",
       [&] {
         std::vector<std::string> ids;
         RawDb::drain(sched_list, &ids);
         for (const auto& id : ids) {
           bind_text(sched_streak, 1, id);
           RawDb::drain(sched_streak);
           bind_text(sched_today, 1, id);
           RawDb::drain(sched_today);
         }
         return !ids.empty();
       },
       {},
       {}},
      {"POST /api/v1/schedules/{id}/complete (daily schedule)", "",
       [&] {
         RawDb::done(w_begin);
         bind_text(c_schedule, 1, care_id);
         RawDb::drain(c_schedule);
         care_log_id = "bench-care-" + std::to_string(++care_seq);
         care_log_by_http = false;
         bind_text(c_insert, 1, care_log_id);
         bind_text(c_insert, 2, care_id);
         bind_text(c_insert, 3, pet_id);
         bind_text(c_insert, 4, care_today);
         bind_text(c_insert, 5, care_seeded.next_due_date);
         bind_text(c_insert, 6, care_seeded.last_completed_at);
         bind_text(c_insert, 7, "2026-12-14T12:00:00.000Z");
         if (!RawDb::done(c_insert)) return false;
         bind_text(c_update, 1, care_today);
         bind_text(c_update, 2, care_next_due);
         sqlite3_bind_int(c_update, 3, 1);
         bind_text(c_update, 4, "2026-12-14T12:00:00.000Z");
         bind_text(c_update, 5, care_id);
         if (!RawDb::done(c_update)) return false;
         bind_text(c_log, 1, care_log_id);
         RawDb::drain(c_log);
         RawDb::drain(c_schedule);
         return RawDb::done(w_commit);
       },
       [&](httplib::Client& c) -> std::optional<std::size_t> {
         auto r =
             c.Post("/api/v1/schedules/" + care_id + "/complete", auth(), "{}", "application/json");
         if (!r || r->status != 200) return std::nullopt;
         auto reply = nlohmann::json::parse(r->body, nullptr, false);
         if (!reply.is_object() || !reply["log"].is_object()) return std::nullopt;
         care_log_id = reply["log"]["id"].get<std::string>();
         care_log_by_http = true;
         return r->body.size();
       },
       undo_checkin},
      {"POST /api/v1/notifications/scan-due", "",
       [&] {
         RawDb::done(w_begin);
         long rows = 0;
         while (sqlite3_step(n_due) == SQLITE_ROW) {
           auto col = [&](int i) {
             const auto* p = sqlite3_column_text(n_due, i);
             return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
           };
           const std::string id = col(0), title = col(1), due = col(2), pet = col(4);
           const std::string key = "schedule:" + id + ":" + due + ":v" +
                                   std::to_string(sqlite3_column_int64(n_due, 3)) +
                                   ":D0:" + scan_today;
           const std::string payload =
               nlohmann::json{{"due_date", due}, {"schedule_id", id}, {"title", title}}.dump();
           const std::string row_id = "bench-scan-" + std::to_string(++scan_seq);
           char token[16];
           std::snprintf(token, sizeof token, "%08lx", static_cast<unsigned long>(scan_seq));
           bind_text(n_insert, 1, row_id);
           bind_text(n_insert, 2, token);
           bind_text(n_insert, 3, key);
           bind_text(n_insert, 4, payload);
           bind_text(n_insert, 5, "2026-12-14T12:00:00.000Z");
           if (!RawDb::done(n_insert)) break;
           ++rows;
         }
         sqlite3_reset(n_due);
         RawDb::drain(n_low);
         RawDb::drain(n_pets);
         return RawDb::done(w_commit) && rows > 0;
       },
       [&](httplib::Client& c) -> std::optional<std::size_t> {
         auto r = c.Post("/api/v1/notifications/scan-due", auth(), "", "application/json");
         if (!r || r->status != 200) return std::nullopt;
         auto reply = nlohmann::json::parse(r->body, nullptr, false);
         if (!reply.is_object()) return std::nullopt;  // null: nothing due
         scan_due_count = reply.value("due_schedules_count", 0L);
         return r->body.size();
       },
       undo_scan},
  };

  std::cout << "| endpoint | reply bytes | p50 ms | p99 ms | req/s, 1 client | req/s, " << clients
            << " clients | SQLite p50 ms | HTTP p50 / SQLite p50 |\n"
            << "|---|---:|---:|---:|---:|---:|---:|---:|\n";
  // No Nagle delay: a request written as header and body would otherwise wait
  // for the server's delayed ACK (about 40 ms) before its body goes out.
  httplib::Client client(server.host, server.port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  GetClient get_client(server.host, server.port);
  for (const auto& e : endpoints) {
    if (!only.empty() && e.label.find(only) == std::string::npos) continue;
    std::size_t bytes = 0;
    std::function<bool()> once;
    if (e.send) {
      once = [&] {
        auto n = e.send(client);
        if (n) bytes = *n;
        return n.has_value();
      };
    } else {
      once = [&] { return get_ok(get_client, e.path, &bytes); };
    }
    int probe_status = 0;
    if (e.send) {
      probe_status = once() ? 200 : 0;
      if (e.undo) e.undo();
    } else {
      auto probe = client.Get(e.path, auth());
      probe_status = probe ? probe->status : 0;
    }
    if (probe_status != 200) {
      std::cout << "| " << e.label << " | not answered ("
                << (probe_status ? std::to_string(probe_status) : std::string("no reply"))
                << ") | | | | | | |\n";
      continue;
    }
    for (int i = 0; i < 50; ++i) {  // warm caches and the connection
      once();
      if (e.undo) e.undo();
    }
    Stats http = time_loop(once, seconds, 2'000'000, e.undo);
    std::string rps_n = "—";
    if (!e.send) rps_n = fmt(concurrent_rps(server, e.path, clients, seconds * 0.75), 0);
    std::string raw_p50 = "—", ratio = "—";
    if (e.raw) {
      for (int i = 0; i < 50; ++i) {
        e.raw();
        if (e.undo) e.undo();
      }
      Stats s = time_loop(e.raw, seconds / 2, 2'000'000, e.undo);
      raw_p50 = fmt(s.p50_ms, 3);
      if (s.p50_ms > 0) ratio = fmt(http.p50_ms / s.p50_ms, 1) + "×";
    }
    std::cout << "| " << e.label << " | " << bytes << " | " << fmt(http.p50_ms, 3) << " | "
              << fmt(http.p99_ms, 3) << " | " << fmt(http.rps, 0) << " | " << rps_n << " | "
              << raw_p50 << " | " << ratio << " |\n";
  }
  if (scan_due_count > 0) {
    std::cout << "\nThe due-reminder scan found " << scan_due_count
              << " due schedules each time (their events removed between scans).\n";
  }
  std::cout.flush();

  if (only.empty() ||
      std::string("POST /api/v1/recurring-expenses/process-due").find(only) != std::string::npos) {
    catch_up_figures(server, writer, seconds);
  }
  writer.exec("DELETE FROM price_comparisons WHERE id LIKE 'bench-pc-%'");

  if (backup) {
    namespace fs = std::filesystem;
    const fs::path work = data_dir / "bench-backup";
    std::error_code ec;
    fs::remove_all(work, ec);
    fs::create_directories(work);
    const fs::path archive = work / "export.fernwhist";
    const double upload_mb = static_cast<double>(tree_bytes(data_dir / "uploads")) / 1e6;
    const double db_mb = static_cast<double>(fs::file_size(data_dir / "tavvik.db")) / 1e6;
    std::cout << "\nbackup of the journal: " << fmt(db_mb, 1) << " MB database + "
              << fmt(upload_mb, 1) << " MB in uploads; server resident before: "
              << fmt(static_cast<double>(proc_status_kb(server.pid, "VmRSS")) / 1024.0, 1)
              << " MB\n\n"
              << "| step | wall s | peak resident MB | archive MB |\n|---|---:|---:|---:|\n";

    httplib::Client big(server.host, server.port);
    big.set_read_timeout(900, 0);
    big.set_write_timeout(900, 0);
    big.set_tcp_nodelay(true);
    auto server_peak_mb = [&] {
      return fmt(static_cast<double>(proc_status_kb(server.pid, "VmHWM")) / 1024.0, 1);
    };

    {
      std::ofstream out(archive, std::ios::binary);
      reset_peak(server.pid);
      const auto t = Clock::now();
      auto r = big.Get("/api/v1/backup/export", auth(),
                       httplib::ContentReceiver([&](const char* d, std::size_t n) {
                         out.write(d, static_cast<std::streamsize>(n));
                         return static_cast<bool>(out);
                       }));
      out.close();
      const double ms = ms_since(t);
      if (!r || r->status != 200) {
        std::cout << "| GET /api/v1/backup/export | not answered | | |\n";
        return 1;
      }
      std::cout << "| GET /api/v1/backup/export (server builds the archive, client stores it) | "
                << fmt(ms / 1000, 2) << " | " << server_peak_mb() << " | "
                << fmt(static_cast<double>(fs::file_size(archive)) / 1e6, 1) << " |\n";
    }

    // The archive as a multipart upload, streamed from the file.
    const std::uintmax_t archive_size = fs::file_size(archive);
    const std::string boundary = "tavvik-bench-boundary-7e3f";
    const std::string part_head = "--" + boundary +
                                  "\r\nContent-Disposition: form-data; name=\"file\"; "
                                  "filename=\"export.fernwhist\"\r\n"
                                  "Content-Type: application/octet-stream\r\n\r\n";
    const std::string part_tail = "\r\n--" + boundary + "--\r\n";
    for (const char* mode : {"overwrite", "merge"}) {
      int fd = open(archive.c_str(), O_RDONLY);
      if (fd < 0) return 1;
      std::vector<char> chunk(1 << 20);
      const std::size_t total = part_head.size() + archive_size + part_tail.size();
      reset_peak(server.pid);
      const auto t = Clock::now();
      auto r = big.Post(
          std::string("/api/v1/backup/import?mode=") + mode, auth(), total,
          [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (offset < part_head.size()) {
              sink.write(part_head.data() + offset, part_head.size() - offset);
              return true;
            }
            const std::size_t in_file = offset - part_head.size();
            if (in_file < archive_size) {
              const std::size_t want =
                  std::min<std::size_t>({chunk.size(), length, archive_size - in_file});
              const ssize_t n = pread(fd, chunk.data(), want, static_cast<off_t>(in_file));
              if (n <= 0) return false;
              sink.write(chunk.data(), static_cast<std::size_t>(n));
              return true;
            }
            const std::size_t in_tail = in_file - archive_size;
            sink.write(part_tail.data() + in_tail, part_tail.size() - in_tail);
            return true;
          },
          "multipart/form-data; boundary=" + boundary);
      const double ms = ms_since(t);
      close(fd);
      std::string note;
      if (r && r->status == 200) {
        auto summary = nlohmann::json::parse(r->body, nullptr, false);
        if (summary.is_object()) {
          note = " (rows applied " + summary.value("rows_applied", nlohmann::json()).dump() +
                 ", uploads restored " +
                 summary.value("uploads_restored", nlohmann::json()).dump() + ")";
        }
      } else {
        std::cout << "| POST /api/v1/backup/import?mode=" << mode << " | not answered ("
                  << (r ? std::to_string(r->status) + " " + r->body : std::string("no reply"))
                  << ") | | |\n";
        continue;
      }
      std::cout << "| POST /api/v1/backup/import?mode=" << mode << note << " | "
                << fmt(ms / 1000, 2) << " | " << server_peak_mb() << " | — |\n";
    }

    // The floor: the same files, zipped and unzipped on the same disk.
    const fs::path floor_zip = work / "floor.zip";
    CommandRun zip = run_command(
        {"zip", "-q", "-r", "-6", floor_zip.string(), "tavvik.db", "uploads"}, data_dir);
    if (zip.status == 0) {
      std::cout << "| zip -r -6 (tavvik.db and uploads) | " << fmt(zip.ms / 1000, 2) << " | "
                << fmt(static_cast<double>(zip.maxrss_kb) / 1024.0, 1) << " | "
                << fmt(static_cast<double>(fs::file_size(floor_zip)) / 1e6, 1) << " |\n";
      CommandRun unzip = run_command(
          {"unzip", "-q", "-o", floor_zip.string(), "-d", (work / "unzipped").string()}, data_dir);
      std::cout << "| unzip of that archive | "
                << (unzip.status == 0 ? fmt(unzip.ms / 1000, 2) : std::string("failed")) << " | "
                << fmt(static_cast<double>(unzip.maxrss_kb) / 1024.0, 1) << " | — |\n";
    } else {
      std::cout << "| zip -r -6 | failed (is zip installed?) | | |\n";
    }
    fs::remove_all(work, ec);
  }
  if (lan && bench_lan_exchange(server, server_bin, data_dir) != 0) return 1;
  server.stop();
  return 0;
}
