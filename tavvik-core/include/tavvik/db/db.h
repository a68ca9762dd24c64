#pragma once
// The journal's SQLite access: a small pool of connections, cached prepared
// statements read by column name, and write transactions.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <stdexcept>

#include "tavvik/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tavvik::db {

namespace detail {
struct PooledConn;
struct CachedStmt;
enum class Control;
struct Columns;
}  // namespace detail

class Pool;
class Connection;

// Turns a SQLite return code into the failure value (code, extended code, message).
DbError error_from(sqlite3* db, int rc);

// Reading a column that the statement does not have is a programming fault:
// in strict mode (debug builds; the tests switch it on) it stops the process
// with the name and the SQL, otherwise it throws UnknownColumn, which a
// handler answers as an internal error. Never read as empty.
void set_strict_columns(bool strict);
bool strict_columns();
struct UnknownColumn : std::logic_error {
  using std::logic_error::logic_error;
};

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, std::nullopt_t);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const std::string& value) {
    return bind(index, std::string_view(value));
  }
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, bool value) {
    return bind(index, static_cast<std::int64_t>(value ? 1 : 0));
  }
  Statement& bind(int index, double value);
  Statement& bind_blob(int index, const void* data, std::size_t size);
  template <typename T>
  Statement& bind(int index, const std::optional<T>& value) {
    if (value) return bind(index, *value);
    return bind(index, std::nullopt);
  }
  template <typename... A>
  Statement& bind_all(const A&... args) {
    int i = 1;
    (bind(i++, args), ...);
    return *this;
  }

  // Advances; true while a row is ready. A failure, also of an earlier bind,
  // is a Database error.
  Result<bool> step();
  // Steps to the end; gives the number of rows changed.
  Result<std::int64_t> run();

  // Columns of the current row, by name. The statement remembers the order
  // in which names are asked for, so a row reader that asks for its columns
  // in the same order on every row finds each one with a single compare.
  // An unknown name is a fault (see set_strict_columns).
  int column_index(std::string_view name) const;
  // For readers that accept statements with and without a column.
  bool has_column(std::string_view name) const;
  bool is_null(std::string_view name) const;
  std::string text(std::string_view name) const;
  std::optional<std::string> opt_text(std::string_view name) const;
  // The same into a string kept from the previous row, reusing its buffer.
  void text_into(std::string_view name, std::string& out) const;
  void opt_text_into(std::string_view name, std::optional<std::string>& out) const;
  std::int64_t integer(std::string_view name) const;
  std::optional<std::int64_t> opt_integer(std::string_view name) const;
  double real(std::string_view name) const;
  std::optional<double> opt_real(std::string_view name) const;
  bool boolean(std::string_view name) const { return integer(name) != 0; }
  std::vector<unsigned char> blob(std::string_view name) const;
  // A text column by position, as a view valid until the next step: for
  // long lists written out row by row, where copying each text cost more
  // than reading it.
  std::string_view text_view_at(int i) const;
  std::optional<std::string_view> opt_text_view_at(int i) const;
  // By position, for generic code such as table copies.
  int column_count() const;
  std::string column_name(int i) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt, detail::CachedStmt* cached,
            std::shared_ptr<detail::Columns> columns);
  int find_column(std::string_view name) const;
  bool is_null_at(int i) const;
  std::string text_at(int i) const;
  void bind_failed(int rc, int index);
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  detail::CachedStmt* cached_;  // null when the statement is owned (not cached)
  std::shared_ptr<detail::Columns> columns_;
  mutable std::size_t next_lookup_ = 0;  // where the current row's reader is expected next
  std::optional<DbError> bind_error_;
};

class Transaction;

// A connection leased from the pool; goes back when destroyed.
class Connection {
 public:
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  ~Connection();

  Result<Statement> prepare(std::string_view sql);
  template <typename... A>
  Result<std::int64_t> execute(std::string_view sql, const A&... args) {
    auto st = prepare(sql);
    if (!st) return std::unexpected(st.error());
    st->bind_all(args...);
    return st->run();
  }
  // Runs one or more statements with no parameters.
  Result<void> exec_script(std::string_view sql);
  // BEGIN IMMEDIATE; the transaction rolls back unless committed.
  Result<Transaction> begin_immediate();
  Result<Transaction> begin_deferred();

  sqlite3* handle() const;

 private:
  friend class Pool;
  friend class Transaction;
  Connection(std::shared_ptr<Pool> pool, detail::PooledConn* conn);
  // A transaction statement, prepared once on this connection.
  Result<void> run_control(detail::Control which);
  std::shared_ptr<Pool> pool_;
  detail::PooledConn* conn_;
};

class Transaction {
 public:
  Transaction(Transaction&& other) noexcept : conn_(other.conn_) { other.conn_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  Result<void> commit();
  Connection& conn() { return *conn_; }

 private:
  friend class Connection;
  explicit Transaction(Connection* conn) : conn_(conn) {}
  Connection* conn_;
};

struct PoolOptions {
  std::filesystem::path path;
  int max_connections = 8;
  bool foreign_keys = true;
  std::int64_t acquire_timeout_ms = 30'000;
  std::int64_t idle_timeout_ms = 10 * 60'000;
  std::int64_t max_lifetime_ms = 30 * 60'000;
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  // Opens one connection at once (creating the file when missing).
  static Result<std::shared_ptr<Pool>> open(PoolOptions options);
  ~Pool();

  // Waits (first come, first served) up to the acquire timeout.
  Result<Connection> acquire();

  template <typename... A>
  Result<std::int64_t> execute(std::string_view sql, const A&... args) {
    auto conn = acquire();
    if (!conn) return std::unexpected(conn.error());
    return conn->execute(sql, args...);
  }

  const PoolOptions& options() const { return options_; }
  // For a server gone quiet: closes idle connections beyond `keep`, least
  // recently used first, and has the kept ones but the most recently used
  // drop their page caches, so what a busy spell opened is freed.
  void shed_idle(int keep);
  // Open connections (leased and idle); for tests.
  int open_count() const;
  // Requests queued for a connection; for tests.
  int waiting_count() const;
  // Whether a long write (an import's copy, an exchange's apply) holds this
  // journal's write lock; cheap while none is announced.
  bool long_write_held() const;

  struct Impl;

 private:
  friend class Connection;
  explicit Pool(PoolOptions options);
  void release(detail::PooledConn* conn);
  PoolOptions options_;
  std::unique_ptr<Impl> impl_;
};

using PoolPtr = std::shared_ptr<Pool>;

// Calls `on_end` (on the thread that ends it, briefly) whenever a long write
// ends, for as long as it lives; once destroyed, no call is in progress.
class LongWriteListener {
 public:
  explicit LongWriteListener(std::function<void()> on_end);
  ~LongWriteListener();
  LongWriteListener(const LongWriteListener&) = delete;
  LongWriteListener& operator=(const LongWriteListener&) = delete;

 private:
  std::function<void()> on_end_;
};

// Opens a standalone connection with the journal's PRAGMAs and SQL functions
// (unicode_lower, stamp_after); the caller owns it.
Result<sqlite3*> open_connection(const std::filesystem::path& path, bool foreign_keys);

}  // namespace tavvik::db
