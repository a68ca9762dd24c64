#pragma once
// What every part of tavvik-bench shares: the server process, the clients
// that time it, a raw SQLite handle for the same queries, and the row of the
// latency table. Each group of endpoints lives in its own file and adds its
// rows through one of the add_* functions below; main runs them in order.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <httplib.h>
#include <sqlite3.h>
#include <sys/types.h>

namespace bench {

using Clock = std::chrono::steady_clock;
inline constexpr const char* kToken = "bench-session-token";

double ms_since(Clock::time_point t);
std::string fmt(double v, int decimals);

// ---- the server process (server.cpp) ----

struct Server {
  pid_t pid = -1;
  std::string host;
  int port = 0;
  double startup_ms = 0;

  Server() = default;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server() { stop(); }
  void stop();
};

// Starts `bin` on `data_dir` and waits for its first /health answer.
bool start_server(Server& s, const std::string& bin, const std::filesystem::path& data_dir);

// ---- measurement (server.cpp) ----

struct Stats {
  double p50_ms = 0, p99_ms = 0, rps = 0;
  long n = 0;
};

// p50, p99 and calls per second of `samples_ms` (sorted here), over `elapsed_ms`.
Stats summarise(std::vector<double>& samples_ms, double elapsed_ms);

// Runs `once` back to back for `seconds`, adding each call's time to
// `samples`; `after` runs untimed after each. Returns the timed milliseconds.
double sample_loop(const std::function<bool()>& once, double seconds, std::vector<double>& samples,
                   const std::function<void()>& after = {});

// Runs `once` back to back for `seconds` (at most `max_n` times); `after`
// runs untimed after each call. Requests per second count the timed part only.
Stats time_loop(const std::function<bool()>& once, double seconds, long max_n = 2'000'000,
                const std::function<void()>& after = {});

// What the web view sends with every call: the token, and the encodings a
// browser accepts (so a server that compressed its replies would pay for it
// here as it does there).
httplib::Headers auth();

// The timed calls go through this keep-alive client, which reads a reply in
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
  std::optional<std::pair<int, std::size_t>> get(const std::string& path);
  // A JSON POST written in one piece, head and body, as a browser writes a
  // small one (httplib's client writes them apart, and polls before each
  // read); `reply` gets the reply's body when given.
  std::optional<std::pair<int, std::size_t>> post(const std::string& path, std::string_view body,
                                                  std::string* reply = nullptr);

 private:
  bool connect_socket();
  void close_socket();
  std::optional<std::pair<int, std::size_t>> exchange(const std::string& head,
                                                      std::string_view body, std::string* reply);
  bool fill();

  static constexpr std::size_t kChunk = 256 * 1024;
  std::string host_;
  int port_;
  int fd_ = -1;
  std::string buffer_;
};

bool get_ok(GetClient& c, const std::string& path, std::size_t* bytes = nullptr);
double concurrent_rps(const Server& s, const std::string& path, int clients, double seconds);

// A keep-alive client without the Nagle delay: a request written as header
// and body would otherwise wait for the server's delayed ACK (about 40 ms)
// before its body goes out.
httplib::Client keep_alive_client(const Server& s);

// ---- the same queries straight on SQLite (raw_db.cpp) ----

class RawDb {
 public:
  explicit RawDb(const std::filesystem::path& file, bool writable = false);
  ~RawDb();
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  sqlite3* handle() const { return db_; }
  // Runs a statement text; a failure ends the bench.
  void exec(std::string_view sql);
  // Prepared once, like the server's statement cache; a failure ends the bench.
  sqlite3_stmt* prepare(std::string_view sql);
  // The first column of the first row, or "".
  std::string scalar(std::string_view sql);

  // Steps every row and reads every column in its stored type (a text
  // copied out, a number as a number), as a reply builder would.
  static long drain(sqlite3_stmt* st, std::vector<std::string>* first_column = nullptr);
  // Runs a write statement to its end.
  static bool done(sqlite3_stmt* st);

 private:
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> cache_;
};

void bind_text(sqlite3_stmt* st, int i, std::string_view v);

// ---- process figures (raw_db.cpp) ----

long proc_status_kb(pid_t pid, const std::string& key);
// Resets VmHWM to the current resident size, so the next peak belongs to
// the next request alone.
void reset_peak(pid_t pid);
double resident_mb(pid_t pid, const std::string& key);

struct CommandRun {
  double ms = 0;
  long maxrss_kb = 0;
  int status = -1;
};
CommandRun run_command(const std::vector<std::string>& args, const std::filesystem::path& cwd);
// The bytes of the regular files directly in `dir`.
std::uintmax_t tree_bytes(const std::filesystem::path& dir);

// ---- the latency table ----

struct Endpoint {
  std::string label;
  std::string path;
  std::function<bool()> raw;  // empty: no query to compare with
  // A write: sends one request and gives the reply size (nullopt on a
  // failure). `undo` runs untimed after each request and each raw run.
  std::function<std::optional<std::size_t>(httplib::Client&)> send;
  std::function<void()> undo;
};

// The running server, the two raw connections and the rows the endpoints
// ask about.
struct Journal {
  const Server& server;
  RawDb& raw;
  RawDb& writer;
  std::filesystem::path data_dir;
  std::string pet_id;      // the oldest live pet
  std::string intake_day;  // its last seeded day: a full day of intakes
  std::string busy_month;  // the month with the most expenses
};

// Measures each endpoint whose label holds `only` (every one when empty) and
// prints its row (table.cpp).
void print_table(const Server& server, const std::vector<Endpoint>& endpoints, double seconds,
                 int clients, const std::string& only);

// The groups of endpoints, one file each, in the table's order.
void add_pet_endpoints(Journal& j, std::vector<Endpoint>& out);             // pets_weights.cpp
void add_daily_health_endpoints(Journal& j, std::vector<Endpoint>& out);    // daily_health.cpp
void add_finance_endpoints(Journal& j, std::vector<Endpoint>& out);         // finance.cpp
void add_calendar_diary_endpoints(Journal& j, std::vector<Endpoint>& out);  // calendar_diary.cpp
// Prints the due-scan count once the table is done.
void add_care_endpoints(Journal& j, std::vector<Endpoint>& out,
                        std::function<void()>& after_table);  // care.cpp

// Care dates follow the day of the run (care.cpp).
bool move_care_dates(Journal& j);
// The compare tab's 1,000 purchases, added before the table and removed
// after it (finance.cpp).
void seed_comparisons(RawDb& writer, int count);
void remove_comparisons(RawDb& writer);
// The catch-up posting of recurring expenses (finance.cpp).
void catch_up_figures(Journal& j, double seconds);
// Export and both imports of the whole journal (backup.cpp).
int backup_figures(Journal& j);
// The LAN exchange with a second, empty server (lan.cpp).
int bench_lan_exchange(Server& a, const std::string& server_bin,
                       const std::filesystem::path& data_dir);

}  // namespace bench
