#pragma once
// Identifiers, timestamps, the settings store and consistent database copies.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

namespace tavvik::db {

// A 26-character ULID: 48 bits of milliseconds, then 80 random bits.
std::string new_ulid();
// Current UTC time as "2025-01-31T08:15:30.123Z" (through the injectable clock).
std::string now_iso_utc();
// The stamp of a write that replaces or takes back rows stamped `replaced`:
// now, or, where one of them sorts at or after now (written on a clock ahead
// of this one), just after the latest of them, so that the write wins
// wherever newer stamps win. A stamp nothing of now's form sorts after is
// passed over.
std::string now_iso_utc_after(std::span<const std::string> replaced);
// The same for a write stamped `now` over one row stamped `replaced`. Every
// connection offers it to SQL as stamp_after(replaced, now), so that an
// update stamps the row after the stamp it replaces, read in the same
// statement (a NULL `replaced` gives `now`).
std::string stamp_after(std::string_view now, std::string_view replaced);

Result<std::optional<std::string>> get_setting(Pool& pool, std::string_view key);
Result<std::optional<std::string>> get_setting(Connection& conn, std::string_view key);
Result<void> set_setting(Pool& pool, std::string_view key, std::string_view value);
Result<void> set_setting(Connection& conn, std::string_view key, std::string_view value);

// Writes a consistent copy of the live database to `target` (which must not
// exist or be empty).
Result<void> vacuum_into(Pool& pool, const std::filesystem::path& target);

// Name prefix of a snapshot's file while it is written.
inline constexpr std::string_view kSnapshotTempPrefix = "snapshot-tmp-";

// A snapshot: the copy is written under a temporary name, synced, and only
// then given the name `target`, so that a name of a snapshot always holds a
// whole one. Fails when `target` exists.
Result<void> write_snapshot(Pool& pool, const std::filesystem::path& target);

// The bytes a journal without rows takes: a page for each of its tables and
// indexes, and the pages its schema is written in.
Result<std::uint64_t> empty_journal_bytes(Pool& pool);

// Keeps the newest `keep` files named prefix*.db in `folder`; never fails.
void prune_old_snapshots(const std::filesystem::path& folder, std::string_view prefix,
                         std::size_t keep);

// Work a start does on the data folder once the pool is open and before the
// pre-migrate snapshot; `journal_mark` is the journal's user_version. The
// backup layer finishes an interrupted import here.
using StartRecovery =
    std::function<void(const std::filesystem::path& data_dir, std::int64_t journal_mark)>;

// Creates the data folders, opens the pool, runs `recover`, snapshots and
// migrates an existing journal, and seeds the default settings.
Result<PoolPtr> init_pool(const std::filesystem::path& data_dir, const StartRecovery& recover = {});

}  // namespace tavvik::db
