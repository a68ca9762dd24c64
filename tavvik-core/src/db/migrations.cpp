/*
 * Turns the embedded SQL files into a version-sorted list and applies the pending ones to a SQLite
 * connection. Each applied migration gets a bookkeeping row holding the SHA-384 of its text.
 * run_migrations first checks that the list is strictly ascending and hashes every entry. It then
 * keeps foreign keys off for its whole run and creates the bookkeeping table if needed. It stops
 * when a row has success 0, when an applied version is absent from the list, or when an applied
 * text's hash differs; otherwise it runs each missing version in list order through apply.
 */
#include "db/migrations.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include <openssl/evp.h>

namespace tavvik::db {
namespace {

// "0004_v3_all_species.sql" gives version 4 and "v3 all species". A name that
// does not follow the pattern gives version 0, which the runner refuses.
Migration from_file(const EmbeddedMigrationFile& file) {
  std::string_view name = file.file_name;
  std::int64_t version = 0;
  std::size_t i = 0;
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
    // Stops before version * 10 + digit could pass INT64_MAX; the bound assumes the largest digit,
    // so an overlong digit run yields version 0 like any other malformed name.
    if (version > (INT64_MAX - 9) / 10) return {0, std::string(name), file.sql};
    version = version * 10 + (name[i] - '0');
  }
  constexpr std::string_view kSuffix = ".sql";
  // Needs at least one digit, then '_', then a ".sql" ending; the size test keeps the description
  // length below from going negative.
  if (i == 0 || i >= name.size() || name[i] != '_' || !name.ends_with(kSuffix) ||
      name.size() < i + 1 + kSuffix.size()) {
    return {0, std::string(name), file.sql};
  }
  // For "0012_add_weight.sql" the digits end at i = 4, so this takes 19 - 4 - 1 - 4 = 10
  // characters, "add_weight", shown as "add weight"; "0007_.sql" gives an empty description.
  std::string description(name.substr(i + 1, name.size() - i - 1 - kSuffix.size()));
  std::replace(description.begin(), description.end(), '_', ' ');
  return {version, std::move(description), file.sql};
}

// Splices kMigrationTable, unquoted, between the two pieces so every statement here names the same
// table.
std::string table_sql(std::string_view before, std::string_view after = {}) {
  std::string sql(before);
  sql += kMigrationTable;
  sql += after;
  return sql;
}

// The one owner of a prepared statement.
class Statement {
 public:
  // A failed prepare is kept in rc_ and leaves stmt_ null; finalizing a null statement does
  // nothing, so the destructor needs no check.
  Statement(sqlite3* conn, const std::string& sql) {
    rc_ = sqlite3_prepare_v2(conn, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return rc_ == SQLITE_OK; }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

// Prefers the text sqlite3_exec hands back and falls back to the connection's last error; the text
// may cover several statements in one call.
bool exec(sqlite3* conn, const std::string& sql, std::string& message) {
  char* err = nullptr;
  if (sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK) return true;
  message = err != nullptr ? err : sqlite3_errmsg(conn);
  sqlite3_free(err);
  return false;
}

// Checks autocommit because a ROLLBACK with no transaction open would itself fail.
void rollback(sqlite3* conn) {
  // Some errors end the transaction on their own.
  if (sqlite3_get_autocommit(conn) == 0) {
    sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

// The rebuilds of pets and food_items drop a table that others reference with
// ON DELETE CASCADE; with enforcement on, the drop would empty those tables.
class ForeignKeysOff {
 public:
  explicit ForeignKeysOff(sqlite3* conn) : conn_(conn) {
    Statement query(conn, "PRAGMA foreign_keys");
    if (query.ok() && sqlite3_step(query.get()) == SQLITE_ROW) {
      was_on_ = sqlite3_column_int(query.get(), 0) != 0;
    }
    if (was_on_) sqlite3_exec(conn, "PRAGMA foreign_keys = OFF", nullptr, nullptr, nullptr);
  }
  ~ForeignKeysOff() {
    if (was_on_) sqlite3_exec(conn_, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  }
  ForeignKeysOff(const ForeignKeysOff&) = delete;
  ForeignKeysOff& operator=(const ForeignKeysOff&) = delete;

  // False when the setting could not be changed (an open transaction ignores it).
  bool off() const {
    Statement query(conn_, "PRAGMA foreign_keys");
    return query.ok() && sqlite3_step(query.get()) == SQLITE_ROW &&
           sqlite3_column_int(query.get(), 0) == 0;
  }

 private:
  sqlite3* conn_;
  bool was_on_ = false;
};

// The stored checksum bytes; a null blob becomes an empty string, which then fails the size
// comparison in run_migrations.
struct AppliedRow {
  std::int64_t version;
  std::string checksum;
};

std::string label(std::int64_t version) { return "migration " + std::to_string(version); }

// The migration's SQL and its bookkeeping row share one transaction, so either both stay or
// neither does. BEGIN IMMEDIATE takes the write lock up front. The run time is written in a second
// step after the commit.
bool apply(sqlite3* conn, const Migration& migration, const MigrationChecksum& checksum,
           std::string& error) {
  const auto started = std::chrono::steady_clock::now();
  std::string message;
  if (!exec(conn, "BEGIN IMMEDIATE", message)) {
    error = label(migration.version) + " failed: " + message;
    return false;
  }
  if (!exec(conn, std::string(migration.sql), message)) {
    rollback(conn);
    error = label(migration.version) + " failed: " + message;
    return false;
  }
  {
    // success is written as 1 and execution_time as -1 until the update below fills it in.
    Statement insert(conn, table_sql("INSERT INTO ",
                                     " (version, description, success, checksum, execution_time)"
                                     " VALUES (?1, ?2, 1, ?3, -1)"));
    bool ok = insert.ok();
    if (ok) {
      sqlite3_bind_int64(insert.get(), 1, migration.version);
      sqlite3_bind_text(insert.get(), 2, migration.description.data(),
                        static_cast<int>(migration.description.size()), SQLITE_TRANSIENT);
      sqlite3_bind_blob(insert.get(), 3, checksum.data(), static_cast<int>(checksum.size()),
                        SQLITE_TRANSIENT);
      ok = sqlite3_step(insert.get()) == SQLITE_DONE;
    }
    if (!ok) {
      message = sqlite3_errmsg(conn);
      rollback(conn);
      error = label(migration.version) + " failed: cannot record it: " + message;
      return false;
    }
  }
  // If COMMIT fails, rollback undoes both the schema change and the row, so the next run sees the
  // version as pending again.
  if (!exec(conn, "COMMIT", message)) {
    rollback(conn);
    error = label(migration.version) + " failed: " + message;
    return false;
  }

  // Nanoseconds from before BEGIN to after COMMIT, so any wait for the write lock is counted too.
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now() - started)
                           .count();
  // Runs on its own outside the transaction. If it fails, the version is already committed with
  // success 1, so a later run treats it as applied even though this call returned false.
  Statement update(conn, table_sql("UPDATE ", " SET execution_time = ?1 WHERE version = ?2"));
  bool ok = update.ok();
  if (ok) {
    sqlite3_bind_int64(update.get(), 1, static_cast<sqlite3_int64>(elapsed));
    sqlite3_bind_int64(update.get(), 2, migration.version);
    ok = sqlite3_step(update.get()) == SQLITE_DONE;
  }
  if (!ok) {
    error = label(migration.version) +
            " was applied but its run time could not be recorded: " + sqlite3_errmsg(conn);
    return false;
  }
  return true;
}

}  // namespace

const std::vector<Migration>& migrations() {
  // Built once on the first call. stable_sort keeps file order among equal versions, and
  // run_migrations rejects such pairs. Malformed names, all version 0, sort first and are rejected
  // too.
  static const std::vector<Migration> list = [] {
    std::vector<Migration> out;
    for (const auto& file : embedded_migration_files()) out.push_back(from_file(file));
    std::stable_sort(out.begin(), out.end(),
                     [](const Migration& a, const Migration& b) { return a.version < b.version; });
    return out;
  }();
  return list;
}

std::optional<MigrationChecksum> migration_checksum(std::string_view sql) {
  MigrationChecksum digest{};
  unsigned int size = 0;
  // The digest length is checked against the array's 48 bytes, so a short digest never leaves
  // zeroed bytes in the result.
  if (EVP_Digest(sql.data(), sql.size(), digest.data(), &size, EVP_sha384(), nullptr) != 1 ||
      size != digest.size()) {
    return std::nullopt;
  }
  return digest;
}

bool run_migrations(sqlite3* conn, std::span<const Migration> list, std::string& error) {
  std::vector<MigrationChecksum> checksums;
  checksums.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    // version <= 0 catches every malformed file name, and then description holds the whole file
    // name, so the error names it.
    if (list[i].version <= 0 || (i > 0 && list[i].version <= list[i - 1].version)) {
      error = "the program's migrations are not numbered in ascending order (" +
              list[i].description + ")";
      return false;
    }
    auto checksum = migration_checksum(list[i].sql);
    if (!checksum) {
      error = "cannot compute the checksum of " + label(list[i].version);
      return false;
    }
    checksums.push_back(*checksum);
  }

  // Lives until return, so the previous foreign-key setting comes back on every exit path below.
  ForeignKeysOff foreign_keys_off(conn);
  if (!foreign_keys_off.off()) {
    error = "cannot switch foreign keys off for the migrations";
    return false;
  }

  std::string message;
  // IF NOT EXISTS makes this harmless on every run after the first.
  if (!exec(conn,
            table_sql("CREATE TABLE IF NOT EXISTS ",
                      " (\n"
                      "    version INTEGER PRIMARY KEY,\n"
                      "    description TEXT NOT NULL,\n"
                      "    installed_on TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
                      "    success INTEGER NOT NULL,\n"
                      "    checksum BLOB NOT NULL,\n"
                      "    execution_time INTEGER NOT NULL\n"
                      ")"),
            message)) {
    error = "cannot create the migration table: " + message;
    return false;
  }

  {
    // Any row with success 0 blocks the whole run; the lowest such version is named.
    Statement failed(conn,
                     table_sql("SELECT version FROM ", " WHERE success = 0 ORDER BY version LIMIT 1"));
    int rc = failed.ok() ? sqlite3_step(failed.get()) : SQLITE_ERROR;
    if (rc == SQLITE_ROW) {
      error = label(sqlite3_column_int64(failed.get(), 0)) +
              " is partially applied; fix and remove the row";
      return false;
    }
    if (rc != SQLITE_DONE) {
      error = std::string("cannot read the migration table: ") + sqlite3_errmsg(conn);
      return false;
    }
  }

  std::vector<AppliedRow> applied;
  {
    Statement rows(conn, table_sql("SELECT version, checksum FROM ", " ORDER BY version"));
    int rc = rows.ok() ? sqlite3_step(rows.get()) : SQLITE_ERROR;
    for (; rc == SQLITE_ROW; rc = sqlite3_step(rows.get())) {
      const void* blob = sqlite3_column_blob(rows.get(), 1);
      const int size = sqlite3_column_bytes(rows.get(), 1);
      // Rows are read in full before anything is applied, so the checks below compare against the
      // table as it was at the start.
      applied.push_back({sqlite3_column_int64(rows.get(), 0),
                         blob != nullptr ? std::string(static_cast<const char*>(blob),
                                                       static_cast<std::size_t>(size))
                                         : std::string()});
    }
    if (rc != SQLITE_DONE) {
      error = std::string("cannot read the migration table: ") + sqlite3_errmsg(conn);
      return false;
    }
  }

  const auto find = [&](std::int64_t version) {
    return std::find_if(list.begin(), list.end(),
                        [&](const Migration& m) { return m.version == version; });
  };
  // Refuses to run when the database holds a version this program does not know, whatever order it
  // sits in.
  for (const auto& row : applied) {
    if (find(row.version) == list.end()) {
      error = label(row.version) + " was applied but is missing from this program";
      return false;
    }
  }

  // Walks the list in ascending order, so a gap is filled. With {1, 3} applied and {1, 2, 3}
  // listed, 1 is verified, 2 is applied, then 3 is verified.
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto row = std::find_if(applied.begin(), applied.end(), [&](const AppliedRow& r) {
      return r.version == list[i].version;
    });
    if (row != applied.end()) {
      // The size check comes first because a stored blob may have any length, and memcmp reads
      // checksums[i].size() bytes from both.
      if (row->checksum.size() != checksums[i].size() ||
          std::memcmp(row->checksum.data(), checksums[i].data(), checksums[i].size()) != 0) {
        error = label(list[i].version) + " was previously applied but has been modified";
        return false;
      }
      continue;
    }
    if (!apply(conn, list[i], checksums[i], error)) return false;
  }
  return true;
}

}  // namespace tavvik::db
