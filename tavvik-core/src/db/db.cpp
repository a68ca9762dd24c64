#include "tavvik/db/db.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "tavvik/db/helpers.h"
#include "tavvik/util/text.h"

#include "db/raw.h"

namespace tavvik::db {
namespace {

// unicode_lower(x): SQLite's lower() folds ASCII only; searches need the
// same mapping as util::to_lower_unicode. NULL stays NULL.
void sql_unicode_lower(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const int n = sqlite3_value_bytes(argv[0]);
  if (!p) {
    sqlite3_result_null(ctx);
    return;
  }
  std::string lower = util::to_lower_unicode(std::string_view(p, static_cast<std::size_t>(n)));
  sqlite3_result_text64(ctx, lower.data(), lower.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// stamp_after(replaced, now): db::stamp_after, for the updates of a synced
// row. A NULL `replaced` gives `now`; a NULL `now` gives NULL.
void sql_stamp_after(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto text = [](sqlite3_value* v) -> std::optional<std::string_view> {
    if (sqlite3_value_type(v) == SQLITE_NULL) return std::nullopt;
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    if (!p) return std::nullopt;
    return std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(v)));
  };
  const auto now = text(argv[1]);
  if (!now) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto replaced = text(argv[0]);
  if (!replaced) {
    sqlite3_result_value(ctx, argv[1]);
    return;
  }
  const std::string stamp = stamp_after(*now, *replaced);
  sqlite3_result_text64(ctx, stamp.data(), stamp.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr std::size_t kMaxCachedStatements = 256;

// How long a statement waits for another connection's write lock before it
// fails as busy.
constexpr std::int64_t kBusyTimeoutMs = 5000;
// How long it waits for a long write (an import's copy, an exchange's apply)
// to end.
constexpr std::int64_t kLongWriteWaitMs = 10 * 60'000;
// SQLite's own steps between two tries of a locked database.
constexpr std::int64_t kBusyDelaysMs[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};

// The long write announced in this process: one at a time, as only one
// connection holds the write lock.
struct LongWrites {
  std::mutex mutex;
  std::condition_variable ended;
  sqlite3* holder = nullptr;
  std::string file;  // the holder's database file
  std::uint64_t generation = 0;
  int waiters = 0;
  // holder != nullptr, read without the lock by every write request's check.
  std::atomic<bool> held{false};
  // Told when one ends; their own lock, so that removing one waits for a call in progress.
  std::mutex listeners_mutex;
  std::vector<std::function<void()>*> listeners;
};

LongWrites& long_writes() {
  static LongWrites writes;
  return writes;
}

}  // namespace

// A pooled connection that waits for a long write counts against no cap
// meanwhile: reads need no lock in WAL mode, and must not queue for a
// connection behind writes that wait for minutes.
struct Pool::Impl {
  struct Waiter {
    std::condition_variable cv;
    detail::PooledConn* conn = nullptr;
    bool may_open = false;  // a slot was freed: the waiter opens its own connection
  };
  mutable std::mutex mutex;
  std::deque<detail::PooledConn*> idle;
  std::deque<Waiter*> waiters;
  int total = 0;
  int max = 0;
  int lent = 0;      // connections waiting for a long write
  std::string file;  // the journal's file, as SQLite names it

  void lend() {
    std::lock_guard lock(mutex);
    ++lent;
    if (!waiters.empty() && total < max + lent) {
      auto* w = waiters.front();
      waiters.pop_front();
      ++total;
      w->may_open = true;
      w->cv.notify_one();
    }
  }
  void lent_back() {
    std::lock_guard lock(mutex);
    --lent;
  }
};

namespace {

// Waits, up to `deadline`, for the long write holding the lock of `db`'s
// file to end; false when no other connection announced one. A pooled
// connection (`pool`) is lent out of its pool's cap meanwhile.
bool waited_for_long_write(sqlite3* db, std::int64_t deadline, Pool::Impl* pool) {
  auto& lw = long_writes();
  std::unique_lock lock(lw.mutex);
  if (lw.holder == nullptr || lw.holder == db) return false;
  const char* file = sqlite3_db_filename(db, "main");
  if (file == nullptr || lw.file != file) return false;
  const std::uint64_t generation = lw.generation;
  ++lw.waiters;
  if (pool) pool->lend();
  lw.ended.wait_for(lock,
                    std::chrono::milliseconds(std::max<std::int64_t>(0, deadline - steady_ms())),
                    [&] { return lw.generation != generation; });
  if (pool) pool->lent_back();
  --lw.waiters;
  return true;
}

// SQLite's busy timeout, except that a database locked by a long write is
// waited for until that write ends: a write that meets an import or an
// exchange then goes through once it has committed or rolled back, instead
// of failing after five seconds. `count` starts at 0 for each statement that finds the
// database locked.
int wait_when_busy_in(sqlite3* db, Pool::Impl* pool, int count) {
  thread_local std::int64_t first_busy_ms = 0;
  thread_local std::int64_t waiting_since_ms = 0;
  const std::int64_t now = steady_ms();
  if (count == 0) first_busy_ms = waiting_since_ms = now;
  if (now - first_busy_ms < kLongWriteWaitMs &&
      waited_for_long_write(db, first_busy_ms + kLongWriteWaitMs, pool)) {
    waiting_since_ms = steady_ms();  // the busy timeout starts again from here
    return 1;
  }
  const std::int64_t left = kBusyTimeoutMs - (now - waiting_since_ms);
  if (left <= 0) return 0;
  const std::size_t step =
      std::min<std::size_t>(static_cast<std::size_t>(count), std::size(kBusyDelaysMs) - 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kBusyDelaysMs[step], left)));
  return 1;
}

int wait_when_busy(void* arg, int count) {
  return wait_when_busy_in(static_cast<sqlite3*>(arg), nullptr, count);
}

}  // namespace

// ---- LongWrite ----

LongWrite::LongWrite(sqlite3* db) : db_(db) {
  auto& lw = long_writes();
  std::lock_guard lock(lw.mutex);
  const char* file = sqlite3_db_filename(db, "main");
  lw.holder = db;
  lw.file = file != nullptr ? file : "";
  lw.held = true;
}

LongWrite::~LongWrite() {
  auto& lw = long_writes();
  {
    std::lock_guard lock(lw.mutex);
    // A long write that took the lock once this one committed holds on:
    // whoever waits, waits for that one now.
    if (lw.holder != db_) return;
    lw.holder = nullptr;
    lw.file.clear();
    lw.held = false;
    ++lw.generation;
  }
  lw.ended.notify_all();
  std::lock_guard lock(lw.listeners_mutex);
  for (auto* on_end : lw.listeners) (*on_end)();
}

LongWriteListener::LongWriteListener(std::function<void()> on_end) : on_end_(std::move(on_end)) {
  auto& lw = long_writes();
  std::lock_guard lock(lw.listeners_mutex);
  lw.listeners.push_back(&on_end_);
}

LongWriteListener::~LongWriteListener() {
  auto& lw = long_writes();
  std::lock_guard lock(lw.listeners_mutex);
  std::erase(lw.listeners, &on_end_);
}

int long_write_waiters() {
  auto& lw = long_writes();
  std::lock_guard lock(lw.mutex);
  return lw.waiters;
}

void add_long_write_waiters(int n) {
  auto& lw = long_writes();
  std::lock_guard lock(lw.mutex);
  lw.waiters += n;
}

namespace detail {

// The column names of one prepared statement, and the names row readers have
// asked for, in the order they asked (each known name once).
struct Columns {
  std::vector<std::string> names;
  std::vector<std::pair<std::string, int>> asked;
  sqlite3_stmt* stmt = nullptr;  // for the fault message only
};

struct CachedStmt {
  sqlite3_stmt* stmt = nullptr;
  std::shared_ptr<Columns> columns;
  bool in_use = false;
};

// The transaction statements every write runs, prepared once per connection:
// sqlite3_exec parsed and planned each one again on every call.
enum class Control { BeginImmediate, BeginDeferred, Commit, Rollback };
constexpr const char* kControlSql[] = {"BEGIN IMMEDIATE", "BEGIN", "COMMIT", "ROLLBACK"};

struct PooledConn {
  sqlite3* db = nullptr;
  Pool::Impl* pool = nullptr;
  std::int64_t created_ms = 0;
  std::int64_t last_used_ms = 0;
  std::unordered_map<std::string, CachedStmt> cache;
  sqlite3_stmt* control[std::size(kControlSql)] = {};

  // SQLITE_OK, or the code of the failed prepare or step.
  int run(Control which) {
    auto& st = control[static_cast<std::size_t>(which)];
    if (!st) {
      const int rc = sqlite3_prepare_v3(db, kControlSql[static_cast<std::size_t>(which)], -1,
                                        SQLITE_PREPARE_PERSISTENT, &st, nullptr);
      if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        st = nullptr;
        return rc;
      }
    }
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  }

  ~PooledConn() {
    for (auto* st : control) sqlite3_finalize(st);
    for (auto& [sql, c] : cache) sqlite3_finalize(c.stmt);
    if (db) sqlite3_close_v2(db);
  }
};

}  // namespace detail

DbError error_from(sqlite3* db, int rc) {
  DbError e;
  e.code = rc & 0xff;
  e.extended_code = db ? sqlite3_extended_errcode(db) : rc;
  const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  e.message = msg ? msg : sqlite3_errstr(rc);
  if (db) e.system_errno = sqlite3_system_errno(db);
  return e;
}

namespace {

std::shared_ptr<detail::Columns> columns_of(sqlite3_stmt* stmt) {
  auto columns = std::make_shared<detail::Columns>();
  const int n = sqlite3_column_count(stmt);
  columns->names.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const char* name = sqlite3_column_name(stmt, i);
    columns->names.emplace_back(name ? name : "");
  }
  columns->stmt = stmt;
  return columns;
}

#ifdef NDEBUG
std::atomic<bool> g_strict_columns{false};
#else
std::atomic<bool> g_strict_columns{true};
#endif

[[noreturn]] void unknown_column(std::string_view name, sqlite3_stmt* stmt) {
  const char* sql = stmt ? sqlite3_sql(stmt) : nullptr;
  std::string what = "unknown column '" + std::string(name) + "' in: " + (sql ? sql : "?");
  if (g_strict_columns.load(std::memory_order_relaxed)) {
    std::fprintf(stderr, "tavvik: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
  }
  throw UnknownColumn(what);
}

}  // namespace

void set_strict_columns(bool strict) { g_strict_columns.store(strict); }
bool strict_columns() { return g_strict_columns.load(); }

// ---- Statement ----

Statement::Statement(sqlite3* db, sqlite3_stmt* stmt, detail::CachedStmt* cached,
                     std::shared_ptr<detail::Columns> columns)
    : db_(db), stmt_(stmt), cached_(cached), columns_(std::move(columns)) {}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_),
      stmt_(other.stmt_),
      cached_(other.cached_),
      columns_(std::move(other.columns_)),
      next_lookup_(other.next_lookup_),
      bind_error_(std::move(other.bind_error_)) {
  other.stmt_ = nullptr;
  other.cached_ = nullptr;
}

Statement::~Statement() {
  if (!stmt_) return;
  if (cached_) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    cached_->in_use = false;
  } else {
    sqlite3_finalize(stmt_);
  }
}

// Keeps the first failure; step() reports it instead of running with a
// parameter left unbound.
void Statement::bind_failed(int rc, int index) { note_bind_failure(bind_error_, db_, rc, index); }

Statement& Statement::bind(int index, std::nullopt_t) {
  bind_failed(sqlite3_bind_null(stmt_, index), index);
  return *this;
}
Statement& Statement::bind(int index, std::string_view value) {
  bind_failed(
      sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
      index);
  return *this;
}
Statement& Statement::bind(int index, std::int64_t value) {
  bind_failed(sqlite3_bind_int64(stmt_, index, value), index);
  return *this;
}
Statement& Statement::bind(int index, double value) {
  bind_failed(sqlite3_bind_double(stmt_, index, value), index);
  return *this;
}
Statement& Statement::bind_blob(int index, const void* data, std::size_t size) {
  bind_failed(sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_TRANSIENT), index);
  return *this;
}

Result<bool> Statement::step() {
  if (bind_error_) return std::unexpected(AppError(*bind_error_));
  next_lookup_ = 0;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  DbError e = error_from(db_, rc);
  sqlite3_reset(stmt_);
  return std::unexpected(AppError(std::move(e)));
}

Result<std::int64_t> Statement::run() {
  while (true) {
    auto r = step();
    if (!r) return std::unexpected(r.error());
    if (!*r) break;
  }
  return static_cast<std::int64_t>(sqlite3_changes64(db_));
}

// The common case: the name the reader asked for at this point of the
// previous row. Otherwise a search among the names asked before, then among
// all columns (remembered for the next rows).
int Statement::find_column(std::string_view name) const {
  auto& asked = columns_->asked;
  if (next_lookup_ < asked.size() && asked[next_lookup_].first == name) {
    return asked[next_lookup_++].second;
  }
  for (std::size_t i = 0; i < asked.size(); ++i) {
    if (asked[i].first == name) {
      next_lookup_ = i + 1;
      return asked[i].second;
    }
  }
  const auto& names = columns_->names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) {
      asked.emplace_back(names[i], static_cast<int>(i));
      next_lookup_ = asked.size();
      return static_cast<int>(i);
    }
  }
  return -1;
}

int Statement::column_index(std::string_view name) const {
  const int i = find_column(name);
  if (i < 0) unknown_column(name, stmt_);
  return i;
}

bool Statement::has_column(std::string_view name) const {
  const auto& names = columns_->names;
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool Statement::is_null_at(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }

std::string Statement::text_at(int i) const { return column_text(stmt_, i); }

std::string_view Statement::text_view_at(int i) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  if (!p) return {};
  return {p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))};
}

std::optional<std::string_view> Statement::opt_text_view_at(int i) const {
  if (is_null_at(i)) return std::nullopt;
  return text_view_at(i);
}

bool Statement::is_null(std::string_view name) const { return is_null_at(column_index(name)); }

std::string Statement::text(std::string_view name) const { return text_at(column_index(name)); }

std::optional<std::string> Statement::opt_text(std::string_view name) const {
  const int i = column_index(name);
  if (is_null_at(i)) return std::nullopt;
  return text_at(i);
}

void Statement::text_into(std::string_view name, std::string& out) const {
  const int i = column_index(name);
  const unsigned char* p = sqlite3_column_text(stmt_, i);
  const int n = sqlite3_column_bytes(stmt_, i);
  if (p) {
    out.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
  } else {
    out.clear();
  }
}

void Statement::opt_text_into(std::string_view name, std::optional<std::string>& out) const {
  const int i = column_index(name);
  if (is_null_at(i)) {
    out.reset();
    return;
  }
  const unsigned char* p = sqlite3_column_text(stmt_, i);
  const std::string_view text(reinterpret_cast<const char*>(p),
                              static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
  if (out) {
    out->assign(text);
  } else {
    out.emplace(text);
  }
}

std::int64_t Statement::integer(std::string_view name) const {
  return sqlite3_column_int64(stmt_, column_index(name));
}

std::optional<std::int64_t> Statement::opt_integer(std::string_view name) const {
  const int i = column_index(name);
  if (is_null_at(i)) return std::nullopt;
  return sqlite3_column_int64(stmt_, i);
}

double Statement::real(std::string_view name) const {
  return sqlite3_column_double(stmt_, column_index(name));
}

std::optional<double> Statement::opt_real(std::string_view name) const {
  const int i = column_index(name);
  if (is_null_at(i)) return std::nullopt;
  return sqlite3_column_double(stmt_, i);
}

std::vector<unsigned char> Statement::blob(std::string_view name) const {
  const int i = column_index(name);
  const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, i));
  int n = sqlite3_column_bytes(stmt_, i);
  return p ? std::vector<unsigned char>(p, p + n) : std::vector<unsigned char>();
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_name(int i) const {
  const char* n = sqlite3_column_name(stmt_, i);
  return n ? n : "";
}

// ---- Pool ----

namespace {

int pooled_wait_when_busy(void* arg, int count) {
  auto* conn = static_cast<detail::PooledConn*>(arg);
  return wait_when_busy_in(conn->db, conn->pool, count);
}

}  // namespace

Result<sqlite3*> open_connection(const std::filesystem::path& path, bool foreign_keys) {
  // SQLite counts every allocation under one global lock unless told not to
  // before its first use; nothing here reads those counts. Refused (and
  // harmless) when something in the process started SQLite already.
  static std::once_flag no_memstatus;
  std::call_once(no_memstatus, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(
      path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    DbError e = error_from(db, rc);
    sqlite3_close_v2(db);
    return std::unexpected(AppError(std::move(e)));
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_handler(db, wait_when_busy, db);
  // A log that a large transaction grew is cut back to this once a
  // checkpoint has emptied it, instead of keeping its size on the disk.
  std::string pragmas =
      "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
      "PRAGMA journal_size_limit = 4194304; PRAGMA foreign_keys = ";
  pragmas += foreign_keys ? "ON;" : "OFF;";
  rc = sqlite3_exec(db, pragmas.c_str(), nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function_v2(db, "unicode_lower", 1,
                                    SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                    sql_unicode_lower, nullptr, nullptr, nullptr);
  }
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function_v2(db, "stamp_after", 2,
                                    SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                    sql_stamp_after, nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) {
    DbError e = error_from(db, rc);
    sqlite3_close_v2(db);
    return std::unexpected(AppError(std::move(e)));
  }
  return db;
}

Pool::Pool(PoolOptions options) : options_(std::move(options)), impl_(std::make_unique<Impl>()) {
  impl_->max = options_.max_connections;
}

Pool::~Pool() {
  for (auto* c : impl_->idle) delete c;
}

Result<std::shared_ptr<Pool>> Pool::open(PoolOptions options) {
  std::shared_ptr<Pool> pool(new Pool(std::move(options)));
  auto conn = pool->acquire();
  if (!conn) return std::unexpected(conn.error());
  const char* file = sqlite3_db_filename(conn->handle(), "main");
  pool->impl_->file = file != nullptr ? file : "";
  return pool;
}

bool Pool::long_write_held() const {
  auto& lw = long_writes();
  if (!lw.held.load()) return false;
  std::lock_guard lock(lw.mutex);
  return lw.holder != nullptr && !impl_->file.empty() && lw.file == impl_->file;
}

int Pool::open_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->total;
}

int Pool::waiting_count() const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<int>(impl_->waiters.size());
}

Result<Connection> Pool::acquire() {
  const std::int64_t deadline = steady_ms() + options_.acquire_timeout_ms;
  bool may_open = false;
  detail::PooledConn* got = nullptr;
  {
    std::unique_lock lock(impl_->mutex);
    // Close connections that sat idle or lived too long.
    const std::int64_t now = steady_ms();
    for (auto it = impl_->idle.begin(); it != impl_->idle.end();) {
      auto* c = *it;
      if (now - c->last_used_ms > options_.idle_timeout_ms ||
          now - c->created_ms > options_.max_lifetime_ms) {
        delete c;
        --impl_->total;
        it = impl_->idle.erase(it);
      } else {
        ++it;
      }
    }
    if (impl_->waiters.empty() && !impl_->idle.empty()) {
      got = impl_->idle.front();
      impl_->idle.pop_front();
    } else if (impl_->waiters.empty() && impl_->total < impl_->max + impl_->lent) {
      ++impl_->total;
      may_open = true;
    } else {
      Impl::Waiter w;
      impl_->waiters.push_back(&w);
      while (!w.conn && !w.may_open) {
        auto left = deadline - steady_ms();
        if (left <= 0 ||
            w.cv.wait_for(lock, std::chrono::milliseconds(left)) == std::cv_status::timeout) {
          if (w.conn || w.may_open) break;
          std::erase(impl_->waiters, &w);
          DbError e;
          e.code = SQLITE_BUSY;
          e.extended_code = SQLITE_BUSY;
          e.message = "pool timed out while waiting for an open connection";
          return std::unexpected(AppError(std::move(e)));
        }
      }
      got = w.conn;
      may_open = w.may_open;
    }
  }
  if (may_open) {
    auto db = open_connection(options_.path, options_.foreign_keys);
    if (!db) {
      release(nullptr);
      return std::unexpected(db.error());
    }
    got = new detail::PooledConn();
    got->db = *db;
    got->pool = impl_.get();
    sqlite3_busy_handler(got->db, pooled_wait_when_busy, got);
    got->created_ms = steady_ms();
  }
  got->last_used_ms = steady_ms();
  return Connection(shared_from_this(), got);
}

void Pool::shed_idle(int keep) {
  std::vector<detail::PooledConn*> closing;
  {
    std::lock_guard lock(impl_->mutex);
    // The least recently used go first.
    while (static_cast<int>(impl_->idle.size()) > keep) {
      closing.push_back(impl_->idle.back());
      impl_->idle.pop_back();
      --impl_->total;
    }
    // The most recently used one keeps its cache: a lone user reads through it.
    for (std::size_t i = 1; i < impl_->idle.size(); ++i)
      sqlite3_db_release_memory(impl_->idle[i]->db);
  }
  for (auto* c : closing) delete c;
}

// Gives a connection back (or, with null, a slot whose opening failed).
void Pool::release(detail::PooledConn* conn) {
  std::lock_guard lock(impl_->mutex);
  const std::int64_t now = steady_ms();
  if (conn) {
    conn->last_used_ms = now;
    // A connection left inside a transaction by a failure is not reused.
    bool broken = !sqlite3_get_autocommit(conn->db);
    // As is one opened beyond the cap while others waited for a long write.
    if (broken || now - conn->created_ms > options_.max_lifetime_ms ||
        impl_->total > impl_->max + impl_->lent) {
      delete conn;
      conn = nullptr;
    }
  }
  if (!conn) --impl_->total;
  if (!impl_->waiters.empty() && (conn || impl_->total < impl_->max + impl_->lent)) {
    auto* w = impl_->waiters.front();
    impl_->waiters.pop_front();
    if (conn) {
      w->conn = conn;
    } else {
      ++impl_->total;
      w->may_open = true;
    }
    w->cv.notify_one();
    return;
  }
  if (conn) impl_->idle.push_front(conn);
}

// ---- Connection ----

Connection::Connection(std::shared_ptr<Pool> pool, detail::PooledConn* conn)
    : pool_(std::move(pool)), conn_(conn) {}

Connection::Connection(Connection&& other) noexcept
    : pool_(std::move(other.pool_)), conn_(other.conn_) {
  other.conn_ = nullptr;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (conn_ && pool_) pool_->release(conn_);
    pool_ = std::move(other.pool_);
    conn_ = other.conn_;
    other.conn_ = nullptr;
  }
  return *this;
}

Connection::~Connection() {
  if (conn_ && pool_) pool_->release(conn_);
}

sqlite3* Connection::handle() const { return conn_->db; }

Result<Statement> Connection::prepare(std::string_view sql) {
  std::string key(sql);
  auto it = conn_->cache.find(key);
  if (it != conn_->cache.end() && !it->second.in_use) {
    it->second.in_use = true;
    return Statement(conn_->db, it->second.stmt, &it->second, it->second.columns);
  }
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(conn_->db, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    DbError e = error_from(conn_->db, rc);
    sqlite3_finalize(stmt);
    return std::unexpected(AppError(std::move(e)));
  }
  auto columns = columns_of(stmt);
  if (it == conn_->cache.end() && conn_->cache.size() < kMaxCachedStatements) {
    auto& c = conn_->cache[key];
    c.stmt = stmt;
    c.columns = columns;
    c.in_use = true;
    return Statement(conn_->db, stmt, &c, std::move(columns));
  }
  return Statement(conn_->db, stmt, nullptr, std::move(columns));
}

Result<void> Connection::exec_script(std::string_view sql) {
  std::string s(sql);
  int rc = sqlite3_exec(conn_->db, s.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(AppError(error_from(conn_->db, rc)));
  return {};
}

Result<void> Connection::run_control(detail::Control which) {
  const int rc = conn_->run(which);
  if (rc != SQLITE_OK) return std::unexpected(AppError(error_from(conn_->db, rc)));
  return {};
}

Result<Transaction> Connection::begin_immediate() {
  auto r = run_control(detail::Control::BeginImmediate);
  if (!r) return std::unexpected(r.error());
  return Transaction(this);
}

Result<Transaction> Connection::begin_deferred() {
  auto r = run_control(detail::Control::BeginDeferred);
  if (!r) return std::unexpected(r.error());
  return Transaction(this);
}

// ---- Transaction ----

Transaction::~Transaction() {
  if (conn_ && !sqlite3_get_autocommit(conn_->handle())) {
    (void)conn_->run_control(detail::Control::Rollback);
  }
}

Result<void> Transaction::commit() {
  if (!conn_) return std::unexpected(AppError::internal("transaction already finished"));
  auto r = conn_->run_control(detail::Control::Commit);
  if (!r) return r;
  conn_ = nullptr;
  return {};
}

}  // namespace tavvik::db
