#include "tavvik/db/helpers.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <openssl/rand.h>
#include <sqlite3.h>

#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"
#include "tavvik/util/text.h"

#include "db/migrations.h"
#include "db/raw.h"
#include "util/files.h"

namespace tavvik::db {

namespace {

// Random bytes drawn a batch at a time: one draw serves 64 ids, where a draw
// per id cost a write request as much as its insert.
void ulid_random(unsigned char* out, std::size_t n) {
  thread_local std::array<unsigned char, 640> batch{};
  thread_local std::size_t used = batch.size();
  if (used + n > batch.size()) {
    if (RAND_bytes(batch.data(), static_cast<int>(batch.size())) != 1) {
      // The OS source failed; SQLite's generator is cryptographically seeded too.
      sqlite3_randomness(static_cast<int>(batch.size()), batch.data());
    }
    used = 0;
  }
  std::memcpy(out, batch.data() + used, n);
  used += n;
}

}  // namespace

std::string new_ulid() {
  static constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  const auto ms = static_cast<std::uint64_t>(util::now_ms()) & ((std::uint64_t{1} << 48) - 1);
  std::array<unsigned char, 10> rnd{};
  ulid_random(rnd.data(), rnd.size());
  std::string out(26, '0');
  std::uint64_t t = ms;
  for (int i = 9; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kAlphabet[t & 31];
    t >>= 5;
  }
  // 80 random bits as 16 base-32 digits, five bits at a time from the top.
  for (std::size_t digit = 0; digit < 16; ++digit) {
    unsigned v = 0;
    for (std::size_t b = 0; b < 5; ++b) {
      const std::size_t bit = digit * 5 + b;
      v = (v << 1) | ((rnd[bit / 8] >> (7 - bit % 8)) & 1u);
    }
    out[10 + digit] = kAlphabet[v];
  }
  return out;
}

std::string now_iso_utc() { return util::format_iso_utc_ms(util::now_ms()); }

std::string now_iso_utc_after(std::span<const std::string> replaced) {
  std::string stamp = now_iso_utc();
  for (const auto& s : replaced) stamp = stamp_after(stamp, s);
  return stamp;
}

std::string stamp_after(std::string_view now, std::string_view replaced) {
  if (replaced < now) return std::string(now);
  if (auto after = util::iso_utc_ms_after(replaced)) return std::move(*after);
  return std::string(now);
}

Result<std::optional<std::string>> get_setting(Connection& conn, std::string_view key) {
  auto st = TRY(conn.prepare("SELECT value FROM app_settings WHERE key = ?1"));
  st.bind(1, key);
  if (!TRY(st.step())) return std::optional<std::string>();
  return std::optional<std::string>(st.text("value"));
}

Result<std::optional<std::string>> get_setting(Pool& pool, std::string_view key) {
  auto conn = TRY(pool.acquire());
  return get_setting(conn, key);
}

Result<void> set_setting(Connection& conn, std::string_view key, std::string_view value) {
  const std::string now = now_iso_utc();
  TRY(conn.execute(
      "INSERT INTO app_settings (key, value, updated_at) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
      key, value, now));
  return {};
}

Result<void> set_setting(Pool& pool, std::string_view key, std::string_view value) {
  auto conn = TRY(pool.acquire());
  return set_setting(conn, key, value);
}

Result<void> vacuum_into(Pool& pool, const std::filesystem::path& target) {
  const std::string& path = target.native();
  if (!util::is_valid_utf8(path)) return std::unexpected(AppError::internal("備份目標路徑無效"));
  // VACUUM INTO syncs the copy as its connection syncs the journal. Every
  // caller writes a temporary name that either needs no sync (the export's
  // copy) or is synced once it is whole (the snapshot), so a connection of
  // its own writes it unsynced; the pooled ones keep their setting.
  RawDb conn(TRY(open_connection(pool.options().path, false)));
  TRY_VOID(exec(conn.get(), "PRAGMA synchronous = OFF"));
  // Bound, never spliced into the statement text.
  RawStmt vacuum(conn.get(), "VACUUM INTO ?1");
  if (!vacuum.ok()) return std::unexpected(db_failure(conn.get(), vacuum.rc()));
  vacuum.bind_text(1, path);
  if (const int rc = vacuum.step(); rc != SQLITE_DONE) {
    return std::unexpected(db_failure(conn.get(), rc));
  }
  return {};
}

Result<void> write_snapshot(Pool& pool, const std::filesystem::path& target) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(target, ec))) {
    // What VACUUM INTO itself answers for a taken name.
    return std::unexpected(
        AppError(DbError{SQLITE_ERROR, SQLITE_ERROR, "output file already exists"}));
  }
  util::TempPath temp(target.parent_path() /
                      (std::string(kSnapshotTempPrefix) + new_ulid() + ".db"));
  TRY_VOID(vacuum_into(pool, temp.path()));
  if (!util::sync_path(temp.path())) {
    return std::unexpected(
        AppError::internal("寫入快照失敗: " + std::string(std::strerror(errno))));
  }
  if (auto mv = util::rename_no_replace(temp.path(), target); mv) {
    return std::unexpected(AppError::internal("寫入快照失敗: " + mv.message()));
  }
  temp.release();
  (void)util::sync_path(target.parent_path());
  return {};
}

Result<std::uint64_t> empty_journal_bytes(Pool& pool) {
  // The journal's schema written into an empty database of the same page
  // size: a count from the schema's text alone misses the pages that text
  // takes as rows, and an exported journal without rows takes every one.
  std::vector<std::string> schema;
  std::int64_t page = 0;
  std::int64_t auto_vacuum = 0;
  {
    auto conn = TRY(pool.acquire());
    auto st = TRY(conn.prepare(
        "SELECT sql FROM sqlite_schema WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite\\_%' "
        "ESCAPE '\\' ORDER BY type <> 'table', type <> 'index', rowid"));
    while (TRY(st.step())) schema.push_back(column_text(st.handle(), 0));
    auto pragmas =
        TRY(conn.prepare("SELECT (SELECT page_size FROM pragma_page_size()), "
                         "(SELECT auto_vacuum FROM pragma_auto_vacuum())"));
    if (TRY(pragmas.step())) {
      page = sqlite3_column_int64(pragmas.handle(), 0);
      auto_vacuum = sqlite3_column_int64(pragmas.handle(), 1);
    }
  }
  // A connection as the journal's, with its functions, should an index use
  // one.
  RawDb empty(TRY(open_connection(":memory:", false)));
  TRY_VOID(exec(empty.get(), ("PRAGMA page_size = " + std::to_string(page)).c_str()));
  TRY_VOID(exec(empty.get(), ("PRAGMA auto_vacuum = " + std::to_string(auto_vacuum)).c_str()));
  for (const auto& sql : schema) TRY_VOID(exec(empty.get(), sql.c_str()));
  RawStmt count(empty.get(),
                "SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()");
  if (!count.ok()) return std::unexpected(db_failure(empty.get(), count.rc()));
  if (const int step = count.step(); step != SQLITE_ROW) {
    return std::unexpected(db_failure(empty.get(), step));
  }
  return static_cast<std::uint64_t>(
      std::max<sqlite3_int64>(0, sqlite3_column_int64(count.get(), 0)));
}

namespace {

// Folds the log a stopped server left into the database file and cuts it
// back, then tells whether a snapshot of the journal would still leave the
// room its own writes need: util::kJournalRoom, or what a checkpoint has yet
// to add to the database file, whichever is larger. A start skips the
// snapshot otherwise, as it goes on past a failed one; what cannot be
// measured bounds nothing.
Result<bool> measured_room_for_snapshot(Pool& pool, const std::filesystem::path& backups) {
  auto conn = TRY(pool.acquire());
  (void)sqlite3_wal_checkpoint_v2(conn.handle(), "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                  nullptr);
  auto number = [&](const char* sql) -> Result<std::uint64_t> {
    auto st = TRY(conn.prepare(sql));
    if (!TRY(st.step())) return std::uint64_t{0};
    return static_cast<std::uint64_t>(
        std::max<sqlite3_int64>(0, sqlite3_column_int64(st.handle(), 0)));
  };
  const std::uint64_t size = TRY(number("PRAGMA page_count")) * TRY(number("PRAGMA page_size"));
  std::error_code ec;
  const std::uint64_t on_disk = std::filesystem::file_size(pool.options().path, ec);
  const std::uint64_t pending = !ec && size > on_disk ? size - on_disk : 0;
  const auto space = util::disk_space(backups);
  if (!space) return true;
  return space->available >= size + std::max(util::kJournalRoom, pending);
}

bool snapshot_leaves_journal_room(Pool& pool, const std::filesystem::path& backups) {
  return measured_room_for_snapshot(pool, backups).value_or(true);
}

}  // namespace

Result<PoolPtr> init_pool(const std::filesystem::path& data_dir, const StartRecovery& recover) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec) return std::unexpected(AppError::internal("無法建立資料目錄: " + ec.message()));
  fs::create_directories(data_dir / "uploads", ec);
  if (ec) return std::unexpected(AppError::internal("無法建立 uploads 目錄: " + ec.message()));
  const fs::path backups = data_dir / "backups";
  fs::create_directories(backups, ec);
  if (ec) return std::unexpected(AppError::internal("無法建立 backups 目錄: " + ec.message()));

  PoolOptions options;
  options.path = data_dir / "tavvik.db";
  PoolPtr pool = TRY(Pool::open(options));

  if (recover) {
    std::int64_t mark = 0;
    {
      auto conn = TRY(pool->acquire());
      auto st = TRY(conn.prepare("PRAGMA user_version"));
      mark = TRY(st.step()) ? sqlite3_column_int64(st.handle(), 0) : 0;
    }
    recover(data_dir, mark);
  }

  bool existed = false;
  {
    auto conn = TRY(pool->acquire());
    auto st = TRY(conn.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name = '" +
                               std::string(kMigrationTable) + "'"));
    existed = TRY(st.step());
  }

  if (existed && snapshot_leaves_journal_room(*pool, backups)) {
    // A failed snapshot (same second, full disk) never stops start-up.
    const std::string name = "pre-migrate-" + util::format_compact_utc(util::now_ms()) + ".db";
    (void)write_snapshot(*pool, backups / name);
    prune_old_snapshots(backups, "pre-migrate-", 3);
  }

  {
    // Migrations rebuild referenced tables, so they run with foreign keys off
    // on a connection of their own.
    sqlite3* mconn = TRY(open_connection(options.path, false));
    std::string error;
    bool ok = run_migrations(mconn, migrations(), error);
    sqlite3_close_v2(mconn);
    if (!ok) return std::unexpected(AppError::internal("資料庫遷移失敗: " + error));
  }

  const std::string now = now_iso_utc();
  static constexpr std::array<std::pair<const char*, const char*>, 4> kDefaults{{
      {"base_currency", "TWD"},
      {"locale", "zh-TW"},
      {"timezone", "Asia/Taipei"},
      {"backup_reminder_days", "30"},
  }};
  {
    auto conn = TRY(pool->acquire());
    for (const auto& [key, value] : kDefaults) {
      TRY(conn.execute(
          "INSERT OR IGNORE INTO app_settings (key, value, updated_at) VALUES (?1, ?2, ?3)", key,
          value, now));
    }
  }
  return pool;
}

namespace {

// Invalid bytes become U+FFFD so odd names still sort and compare as text.
std::string to_valid_utf8(const std::string& in) {
  std::string out;
  std::size_t i = 0;
  while (i < in.size()) {
    std::size_t len = 1;
    const auto c = static_cast<unsigned char>(in[i]);
    if (c >= 0xF0)
      len = 4;
    else if (c >= 0xE0)
      len = 3;
    else if (c >= 0xC0)
      len = 2;
    std::string_view piece(in.data() + i, std::min(len, in.size() - i));
    if ((c < 0x80) ||
        (c >= 0xC2 && c <= 0xF4 && piece.size() == len && util::is_valid_utf8(piece))) {
      out.append(piece);
      i += piece.size();
    } else {
      out += "\xEF\xBF\xBD";
      i += 1;
    }
  }
  return out;
}

}  // namespace

void prune_old_snapshots(const std::filesystem::path& folder, std::string_view prefix,
                         std::size_t keep) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  std::vector<std::pair<std::string, fs::path>> kept;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = to_valid_utf8(it->path().filename().native());
    if (name.size() >= prefix.size() && name.starts_with(prefix) && name.ends_with(".db")) {
      kept.emplace_back(std::move(name), it->path());
    }
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = keep; i < kept.size(); ++i) {
    std::error_code rm;
    fs::remove(kept[i].second, rm);
  }
}

}  // namespace tavvik::db
