// The raw SQLite handle the SQLite column runs on, and the process figures.

#include <fstream>
#include <iostream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tavvik/db/helpers.h"
#include "tavvik/util/text.h"

#include "harness.h"

namespace bench {
namespace {

// The server's search function.
void unicode_lower(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // A NULL argument gives a NULL result instead of being lowered as an empty string.
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  // sqlite3_value_bytes is read after sqlite3_value_text, so the byte count is that of the UTF-8
  // text just fetched.
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const std::string out = tavvik::util::to_lower_unicode(
      std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))));
  // SQLITE_TRANSIENT makes SQLite copy the bytes, since out is destroyed when the function
  // returns.
  sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

// The server's stamp of an update over a synced row.
void stamp_after(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // With a NULL second argument the result is NULL, whatever the first argument holds.
  if (sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  // With only the first argument NULL, the second is returned unchanged, keeping its own type.
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_value(ctx, argv[1]);
    return;
  }
  const auto text = [](sqlite3_value* v) {
    return std::string_view(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                            static_cast<std::size_t>(sqlite3_value_bytes(v)));
  };
  // The helper receives the SQL arguments in reverse order: the second argument first, the first
  // second.
  const std::string out = tavvik::db::stamp_after(text(argv[1]), text(argv[0]));
  sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

}  // namespace

// With SQLITE_OPEN_NOMUTEX the connection must be used by only one thread at a time.
RawDb::RawDb(const std::filesystem::path& file, bool writable) {
  // One thread per connection, as the server opens its own.
  sqlite3_open_v2(file.c_str(), &db_,
                  (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX,
                  nullptr);
  // When another connection holds a lock, a statement waits up to five seconds before it fails
  // with SQLITE_BUSY.
  sqlite3_busy_timeout(db_, 5000);
  // The server's connection settings and its SQL functions.
  sqlite3_exec(db_, "PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON", nullptr, nullptr,
               nullptr);
  // Registering the server's names lets schema expressions and queries that call them run here;
  // SQLite accepts only SQLITE_DETERMINISTIC functions in index expressions.
  sqlite3_create_function_v2(db_, "unicode_lower", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                             &unicode_lower, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db_, "stamp_after", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                             &stamp_after, nullptr, nullptr, nullptr);
}

// Every statement from prepare is finalized first, because sqlite3_close refuses to close while
// unfinalized statements remain.
RawDb::~RawDb() {
  for (auto* st : cache_) sqlite3_finalize(st);
  sqlite3_close(db_);
}

// sqlite3_exec needs a NUL-terminated string and a string_view need not end in one, so the view is
// copied first; any error ends the process with status 1.
void RawDb::exec(std::string_view sql) {
  const std::string text(sql);
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::cerr << "raw exec failed: " << sqlite3_errmsg(db_) << "\n";
    std::exit(1);
  }
}

// Passing the length lets the view lack a terminator. The statement stays owned by cache_ until
// the destructor, so callers reuse it and never finalize it.
sqlite3_stmt* RawDb::prepare(std::string_view sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                         &st, nullptr) != SQLITE_OK) {
    std::cerr << "raw prepare failed: " << sqlite3_errmsg(db_) << "\n";
    std::exit(1);
  }
  cache_.push_back(st);
  return st;
}

// Returns the first row's first column as text, or an empty string for no row or a NULL value; the
// statement is finalized here, not cached.
std::string RawDb::scalar(std::string_view sql) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr);
  std::string out;
  if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0)) {
    out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  }
  sqlite3_finalize(st);
  return out;
}

// Returns the row count and leaves the statement reset. Each column is fetched by its own type, so
// the cost of reading every value is paid.
long RawDb::drain(sqlite3_stmt* st, std::vector<std::string>* first_column) {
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
      // The pushed value is column 0's text when that column is text or blob; for a number or
      // NULL, sink is not updated.
      if (i == 0 && first_column) first_column->push_back(sink);
    }
  }
  // Resetting lets the cached statement be stepped again; its bindings are kept.
  sqlite3_reset(st);
  if (numbers < 0) sink.clear();  // keeps the reads from being optimised away
  return rows;
}

// True only when a single step finishes the statement, as for an insert or update; a statement
// that yields a row returns false and is reset all the same.
bool RawDb::done(sqlite3_stmt* st) {
  const bool ok = sqlite3_step(st) == SQLITE_DONE;
  sqlite3_reset(st);
  return ok;
}

// Parameter indexes start at 1; SQLITE_TRANSIENT copies the bytes, so v may die after the call.
void bind_text(sqlite3_stmt* st, int i, std::string_view v) {
  sqlite3_bind_text(st, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

long proc_status_kb(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The key must be followed directly by a colon, so "VmRSS" does not match "VmRSSx". atol skips
    // the spaces and stops at " kB", e.g. "VmHWM:    10240 kB" gives 10240.
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  }
  // A missing key or an unreadable status file gives -1.
  return -1;
}

// Resets VmHWM to the current resident size, so the next peak belongs to

void reset_peak(pid_t pid) {
  std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
  out << "5";
}

// Kilobytes to mebibytes, e.g. 10240 gives 10.0; the -1 for a missing key becomes about -0.001.
double resident_mb(pid_t pid, const std::string& key) {
  return static_cast<double>(proc_status_kb(pid, key)) / 1024.0;
}

// The timer starts before fork, so ms includes fork and exec. A failed fork returns run
// default-constructed.
CommandRun run_command(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
  CommandRun run;
  const auto started = Clock::now();
  pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    // Exit codes 126 and 127 follow the shell's conventions for a failed chdir and a failed exec,
    // so a missing program shows as status 127.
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
  // wait4 reports this child's own resource use; on Linux ru_maxrss is in kilobytes.
  wait4(pid, &status, 0, &usage);
  run.ms = ms_since(started);
  run.maxrss_kb = usage.ru_maxrss;
  // A child killed by a signal has no exit status and reports -1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Only entries directly in dir are summed, not those in subdirectories. is_regular_file follows
// symlinks, and an iteration or check error ends the loop with the total so far.
std::uintmax_t tree_bytes(const std::filesystem::path& dir) {
  std::uintmax_t total = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec)) total += it->file_size(ec);
  }
  return total;
}

}  // namespace bench
