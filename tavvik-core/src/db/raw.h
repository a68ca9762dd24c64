#pragma once
// Raw SQLite handles for connections that are not pooled: the archive's own
// database, the import's and the delta apply's dedicated connections. Binds
// are as loud as db::Statement's: a failed bind fails the next step.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

namespace tavvik::db {

// Keeps the first failing bind of a statement (nothing when `rc` is
// SQLITE_OK); db::Statement and RawStmt step on it instead of running with
// the parameter left unbound.
void note_bind_failure(std::optional<DbError>& first, sqlite3* db, int rc, int index);

// A column as text, "" for null.
std::string column_text(sqlite3_stmt* stmt, int i);

// One owner for a raw connection (closed, never pooled).
class RawDb {
 public:
  RawDb() = default;
  explicit RawDb(sqlite3* db) : db_(db) {}
  RawDb(RawDb&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  RawDb& operator=(RawDb&&) = delete;
  RawDb(const RawDb&) = delete;
  ~RawDb() {
    if (db_ != nullptr) sqlite3_close_v2(db_);
  }
  sqlite3* get() const { return db_; }
  // Closes the connection before the end of its scope.
  void close() {
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
};

class RawStmt {
 public:
  RawStmt(sqlite3* db, std::string_view sql);
  ~RawStmt() { sqlite3_finalize(stmt_); }
  RawStmt(const RawStmt&) = delete;
  RawStmt& operator=(const RawStmt&) = delete;
  bool ok() const { return rc_ == SQLITE_OK; }
  int rc() const { return rc_; }
  sqlite3_stmt* get() const { return stmt_; }
  // SQLITE_ROW, SQLITE_DONE or an error code. After a failed bind the
  // statement does not run and the step gives that bind's code.
  int step();
  // Ready for the next binds; forgets a failed bind too.
  void reset();
  void bind_null(int i) { bound(sqlite3_bind_null(stmt_, i), i); }
  void bind_int64(int i, std::int64_t v) { bound(sqlite3_bind_int64(stmt_, i, v), i); }
  void bind_double(int i, double v) { bound(sqlite3_bind_double(stmt_, i, v), i); }
  void bind_text(int i, std::string_view v) {
    bound(sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8), i);
  }
  // A value as another statement's column holds it.
  void bind_value(int i, const sqlite3_value* v) { bound(sqlite3_bind_value(stmt_, i, v), i); }
  // The failure behind a step's error code: the failed bind's when there
  // was one, otherwise the connection's.
  AppError failure(int rc) const;
  // The column as text, "" for null.
  std::string text(int i) const { return column_text(stmt_, i); }

 private:
  void bound(int rc, int i) { note_bind_failure(bind_error_, db_, rc, i); }

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
  std::optional<DbError> bind_error_;
};

// "name" with inner double quotes doubled; for identifiers from our own lists.
std::string quote_ident(std::string_view name);

// The failure of the last call on `db` as a Database error.
AppError db_failure(sqlite3* db, int rc);

// Column names of `table` in storage order; empty when there is no such table.
std::optional<std::vector<std::string>> raw_columns(sqlite3* db, std::string_view table);

// Runs one statement without parameters on a dedicated connection.
Result<void> exec(sqlite3* db, const char* sql);

// The settings store on a dedicated connection, as get_setting and
// set_setting do on a pooled one (the journal's `main` schema).
Result<std::optional<std::string>> get_setting(sqlite3* db, std::string_view key);
Result<void> set_setting(sqlite3* db, std::string_view key, std::string_view value);

// Announces that the dedicated connection `db` holds the write lock of its
// database file until destroyed, for a while (the import's copy, the
// exchange's apply). A statement of another connection to the same file that
// finds it locked meanwhile waits for it to end (up to ten minutes) instead
// of failing after the busy timeout. Made once the lock is taken, so one
// holds at a time; the next may take the lock between the commit of one and
// its end, and then holds the announcement on.
class LongWrite {
 public:
  explicit LongWrite(sqlite3* db);
  ~LongWrite();
  LongWrite(const LongWrite&) = delete;
  LongWrite& operator=(const LongWrite&) = delete;

 private:
  sqlite3* db_;
};

// Statements waiting for a long write to end, and requests held for it
// elsewhere (the HTTP intake); for tests.
int long_write_waiters();
// Counts `n` more (or, negative, fewer) requests held elsewhere for a long write.
void add_long_write_waiters(int n);

// Rolls back unless committed; the connection itself is closed by its owner.
class TxGuard {
 public:
  explicit TxGuard(sqlite3* db) : db_(db) {}
  ~TxGuard();
  TxGuard(const TxGuard&) = delete;
  TxGuard& operator=(const TxGuard&) = delete;
  Result<void> commit();

 private:
  sqlite3* db_;
  bool done_ = false;
};

}  // namespace tavvik::db
