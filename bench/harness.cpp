// tavvik-bench: starts tavvik-server on a seeded journal as a second process
// and measures it over real HTTP.
//   tavvik-bench --server build/bin/tavvik-server --data-dir DIR [--seconds 2] [--clients 4]
// Prints the start-up time to the first /health answer, then one table row
// per endpoint: latency percentiles of one keep-alive client, requests per
// second of one and of N clients, and the same query run straight on SQLite.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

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
    return samples_ms[std::min(samples_ms.size() - 1,
                               static_cast<std::size_t>(q * static_cast<double>(samples_ms.size())))];
  };
  s.p50_ms = at(0.50);
  s.p99_ms = at(0.99);
  s.n = static_cast<long>(samples_ms.size());
  s.rps = static_cast<double>(samples_ms.size()) / (elapsed_ms / 1000.0);
  return s;
}

// Runs `once` back to back for `seconds` (at most `max_n` times).
Stats time_loop(const std::function<bool()>& once, double seconds, long max_n = 2'000'000) {
  std::vector<double> samples;
  const auto started = Clock::now();
  while (ms_since(started) < seconds * 1000 && static_cast<long>(samples.size()) < max_n) {
    const auto t = Clock::now();
    if (!once()) break;
    samples.push_back(ms_since(t));
  }
  return summarise(samples, ms_since(started));
}

httplib::Headers auth() { return {{"Authorization", std::string("Bearer ") + kToken}}; }

bool get_ok(httplib::Client& c, const std::string& path, std::size_t* bytes = nullptr) {
  auto r = c.Get(path, auth());
  if (!r || r->status != 200) return false;
  if (bytes) *bytes = r->body.size();
  return true;
}

double concurrent_rps(const Server& s, const std::string& path, int clients, double seconds) {
  std::atomic<long> total{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  const auto started = Clock::now();
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&] {
      httplib::Client c(s.host, s.port);
      c.set_keep_alive(true);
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
  explicit RawDb(const std::filesystem::path& file) {
    sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_busy_timeout(db_, 5000);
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

  // Steps every row and reads every column as text, as a reply builder would.
  static long drain(sqlite3_stmt* st, std::vector<std::string>* first_column = nullptr) {
    long rows = 0;
    std::string sink;
    while (sqlite3_step(st) == SQLITE_ROW) {
      ++rows;
      const int n = sqlite3_column_count(st);
      for (int i = 0; i < n; ++i) {
        const auto* p = sqlite3_column_text(st, i);
        if (p) sink.assign(reinterpret_cast<const char*>(p));
        if (i == 0 && first_column) first_column->push_back(sink);
      }
    }
    sqlite3_reset(st);
    return rows;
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
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> cache_;
};

struct Endpoint {
  std::string label;
  std::string path;
  std::function<bool()> raw;  // empty: no query to compare with
};

std::string fmt(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  std::string server_bin = "build/bin/tavvik-server";
  std::filesystem::path data_dir;
  double seconds = 2.0;
  int clients = 4;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--server" && i + 1 < argc) server_bin = argv[++i];
    else if (arg == "--data-dir" && i + 1 < argc) data_dir = argv[++i];
    else if (arg == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
    else if (arg == "--clients" && i + 1 < argc) clients = std::atoi(argv[++i]);
    else {
      std::cerr << "usage: tavvik-bench --server BIN --data-dir DIR [--seconds 2] [--clients 4]\n";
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
  std::cout << "journal: " << raw.scalar("SELECT COUNT(*) FROM pets") << " pets, "
            << raw.scalar("SELECT COUNT(*) FROM weight_logs") << " weights, "
            << raw.scalar("SELECT COUNT(*) FROM daily_intake_logs") << " intakes, "
            << raw.scalar("SELECT COUNT(*) FROM health_records") << " health records, "
            << raw.scalar("SELECT COUNT(*) FROM expenses") << " expenses, "
            << raw.scalar("SELECT COUNT(*) FROM care_logs") << " care logs; "
            << fmt(static_cast<double>(std::filesystem::file_size(data_dir / "tavvik.db")) / 1e6, 1)
            << " MB\n";
  std::cout << "start-up to first /health answer (3 starts, includes the pre-migrate snapshot):";
  for (double ms : startups) std::cout << " " << fmt(ms, 1) << " ms";
  std::sort(startups.begin(), startups.end());
  std::cout << "; median " << fmt(startups[1], 1) << " ms\n\n";

  const std::string pet_id = raw.scalar(
      "SELECT id FROM pets WHERE deleted_at IS NULL ORDER BY created_at ASC, rowid ASC LIMIT 1");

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
  sqlite3_bind_text(weights, 1, pet_id.c_str(), -1, SQLITE_TRANSIENT);

  std::vector<Endpoint> endpoints = {
      {"GET /health", "/health", {}},
      {"GET /api/v1/system/info", "/api/v1/system/info", {}},
      {"GET /api/v1/pets", "/api/v1/pets",
       [&] {
         std::vector<std::string> ids;
         RawDb::drain(pets, &ids);
         for (const auto& id : ids) {
           sqlite3_bind_text(latest, 1, id.c_str(), -1, SQLITE_TRANSIENT);
           RawDb::drain(latest);
         }
         return true;
       }},
      {"GET /api/v1/pets/{id}/weights", "/api/v1/pets/" + pet_id + "/weights",
       [&] { return RawDb::drain(weights) > 0; }},
  };

  std::cout << "| endpoint | reply bytes | p50 ms | p99 ms | req/s, 1 client | req/s, " << clients
            << " clients | SQLite p50 ms | HTTP p50 / SQLite p50 |\n"
            << "|---|---:|---:|---:|---:|---:|---:|---:|\n";
  httplib::Client client(server.host, server.port);
  client.set_keep_alive(true);
  for (const auto& e : endpoints) {
    std::size_t bytes = 0;
    auto probe = client.Get(e.path, auth());
    if (!probe || probe->status != 200) {
      std::cout << "| " << e.label << " | not answered ("
                << (probe ? std::to_string(probe->status) : std::string("no reply"))
                << ") | | | | | | |\n";
      continue;
    }
    for (int i = 0; i < 50; ++i) get_ok(client, e.path);  // warm caches and the connection
    Stats http = time_loop([&] { return get_ok(client, e.path, &bytes); }, seconds);
    const double rps_n = concurrent_rps(server, e.path, clients, seconds * 0.75);
    std::string raw_p50 = "—", ratio = "—";
    if (e.raw) {
      for (int i = 0; i < 50; ++i) e.raw();
      Stats s = time_loop(e.raw, seconds / 2);
      raw_p50 = fmt(s.p50_ms, 3);
      if (s.p50_ms > 0) ratio = fmt(http.p50_ms / s.p50_ms, 1) + "×";
    }
    std::cout << "| " << e.label << " | " << bytes << " | " << fmt(http.p50_ms, 3) << " | "
              << fmt(http.p99_ms, 3) << " | " << fmt(http.rps, 0) << " | " << fmt(rps_n, 0)
              << " | " << raw_p50 << " | " << ratio << " |\n";
  }
  server.stop();
  return 0;
}
