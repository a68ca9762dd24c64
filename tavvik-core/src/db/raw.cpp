/*
 * Implements the raw-connection helpers. RawStmt prepares in its constructor and keeps the first
 * failed bind through note_bind_failure. step then returns that bind's code without running the
 * statement, and failure prefers the bind's error over the connection's. raw_columns and the
 * settings functions are built on RawStmt. TxGuard rolls back a still-open transaction in its
 * destructor unless commit succeeded.
 */
#include "db/raw.h"

#include <string>

#include "tavvik/db/helpers.h"

namespace tavvik::db {

void note_bind_failure(std::optional<DbError>& first, sqlite3* db, int rc, int index) {
  // Only the first failure is kept: if parameters 2 and then 3 fail, the message ends "(binding
  // parameter 2)".
  if (rc == SQLITE_OK || first) return;
  first = error_from(db, rc);
  first->message += " (binding parameter " + std::to_string(index) + ")";
}

std::string column_text(sqlite3_stmt* stmt, int i) {
  const unsigned char* p = sqlite3_column_text(stmt, i);
  // The length is read after the text pointer, so it counts the bytes of that text form.
  const int n = sqlite3_column_bytes(stmt, i);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n))
           : std::string();
}

RawStmt::RawStmt(sqlite3* db, std::string_view sql) : db_(db) {
  rc_ = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
}

int RawStmt::step() {
  if (bind_error_) return bind_error_->code;
  return sqlite3_step(stmt_);
}

void RawStmt::reset() {
  sqlite3_reset(stmt_);
  // Clearing the bindings makes a parameter that is not rebound read as null rather than as the
  // previous value.
  sqlite3_clear_bindings(stmt_);
  bind_error_.reset();
}

AppError RawStmt::failure(int rc) const {
  if (bind_error_) return AppError(*bind_error_);
  return db_failure(db_, rc);
}

std::string quote_ident(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    // Doubles each inner quote, so a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

AppError db_failure(sqlite3* db, int rc) { return AppError(error_from(db, rc)); }

std::optional<std::vector<std::string>> raw_columns(sqlite3* db, std::string_view table) {
  RawStmt st(db, "SELECT name FROM pragma_table_info(?1)");
  if (!st.ok()) return std::nullopt;
  st.bind_text(1, table);
  std::vector<std::string> out;
  int rc = 0;
  while ((rc = st.step()) == SQLITE_ROW) out.push_back(st.text(0));
  if (rc != SQLITE_DONE) return std::nullopt;
  return out;
}

Result<void> exec(sqlite3* db, const char* sql) {
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(db_failure(db, rc));
  return {};
}

Result<std::optional<std::string>> get_setting(sqlite3* db, std::string_view key) {
  RawStmt st(db, "SELECT value FROM main.app_settings WHERE key = ?1");
  if (!st.ok()) return std::unexpected(db_failure(db, st.rc()));
  st.bind_text(1, key);
  const int rc = st.step();
  // A missing key is a successful empty result, kept apart from a failure.
  if (rc == SQLITE_DONE) return std::optional<std::string>();
  if (rc != SQLITE_ROW) return std::unexpected(st.failure(rc));
  return std::optional<std::string>(st.text(0));
}

Result<void> set_setting(sqlite3* db, std::string_view key, std::string_view value) {
  RawStmt st(db,
             "INSERT INTO main.app_settings (key, value, updated_at) VALUES (?1, ?2, ?3) "
             "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = "
             "excluded.updated_at");
  if (!st.ok()) return std::unexpected(db_failure(db, st.rc()));
  st.bind_text(1, key);
  st.bind_text(2, value);
  st.bind_text(3, now_iso_utc());
  if (const int rc = st.step(); rc != SQLITE_DONE) return std::unexpected(st.failure(rc));
  return {};
}

TxGuard::~TxGuard() {
  // The autocommit test skips the ROLLBACK when SQLite already ended the transaction or none was
  // begun.
  if (!done_ && sqlite3_get_autocommit(db_) == 0) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

Result<void> TxGuard::commit() {
  TRY_VOID(exec(db_, "COMMIT"));
  // done_ is set only after a successful COMMIT; after a failed one the destructor still rolls
  // back whatever remains open.
  done_ = true;
  return {};
}

}  // namespace tavvik::db
