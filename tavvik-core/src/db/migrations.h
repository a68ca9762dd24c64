#pragma once
// Schema migrations: embedded SQL files applied in order on a connection with
// foreign keys off, recorded with their SHA-384 in a bookkeeping table.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

namespace tavvik::db {

// One embedded file, exactly as it is on disk (generated at build time).
struct EmbeddedMigrationFile {
  std::string_view file_name;  // e.g. "0001_init.sql"
  std::string_view sql;
};
const std::vector<EmbeddedMigrationFile>& embedded_migration_files();

struct Migration {
  std::int64_t version;
  std::string description;
  std::string_view sql;
};

// The program's migrations in ascending version order.
const std::vector<Migration>& migrations();

inline constexpr std::string_view kMigrationTable = "_tavvik_migrations";

// SHA-384 of the SQL text exactly as embedded; what the bookkeeping row keeps.
using MigrationChecksum = std::array<unsigned char, 48>;
std::optional<MigrationChecksum> migration_checksum(std::string_view sql);

// Applies the pending ones of `list` on `conn`. On failure returns false and
// sets `error` to a description naming the version. Foreign keys are switched
// off for the run (and restored after): the table rebuilds would otherwise
// cascade deletes into every referencing table.
bool run_migrations(sqlite3* conn, std::span<const Migration> list, std::string& error);

}  // namespace tavvik::db
