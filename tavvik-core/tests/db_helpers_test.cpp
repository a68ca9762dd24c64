// Identifiers, timestamps, the settings store and consistent copies.

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <iterator>
#include <sqlite3.h>

#include "tavvik/db/helpers.h"
#include "tavvik/util/clock.h"

#include "support/fake_clock.h"
#include "support/files.h"
#include "support/test_server.h"

namespace tavvik::db {
namespace {

namespace fs = std::filesystem;
using tavvik::test::read_file;

// The position of each character in this alphabet is its 5-bit digit value, which is how
// decode_time turns characters back into numbers.
constexpr std::string_view kCrockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr std::int64_t kJan31 = 1738311330123;  // 2025-01-31T08:15:30.123Z

// Reads the first ten characters as a big-endian base-32 number, the millisecond time of the id.
// For example, "000000001Z" gives 1 × 32 + 31 = 63.
std::int64_t decode_time(std::string_view ulid) {
  std::int64_t ms = 0;
  for (char c : ulid.substr(0, 10)) ms = ms * 32 + static_cast<std::int64_t>(kCrockford.find(c));
  return ms;
}

TEST(DbHelpersTest, UlidIsTwentySixCrockfordCharactersWithTheTimeInFront) {
  // 31 and 32 sit on either side of the carry out of the last time character, and 2^48 − 1 is the
  // largest 48-bit time, so each ten-character prefix must round-trip exactly.
  const std::vector<std::int64_t> times = {
      0, 1, 31, 32, kJan31, kJan31 + 1, (std::int64_t{1} << 48) - 1};
  for (std::int64_t t : times) {
    SCOPED_TRACE(t);
    // While this guard lives, new_ulid reads t as the current time, which the decode_time check
    // below depends on.
    util::ScopedClock clock(std::make_shared<util::FakeClock>(t));
    const std::string id = new_ulid();
    ASSERT_EQ(id.size(), 26u);
    for (char c : id) EXPECT_NE(kCrockford.find(c), std::string_view::npos) << c;
    EXPECT_EQ(decode_time(id), t);
    EXPECT_LE(id[0], '7');  // 48 bits leave three for the first character
  }
}

TEST(DbHelpersTest, UlidsDifferAndSortByMillisecond) {
  auto fake = std::make_shared<util::FakeClock>(kJan31);
  util::ScopedClock clock(fake);
  std::vector<std::string> ids;
  std::set<std::string> distinct;
  // One set per random position (characters 10 to 25), collecting which of the 32 digits appeared
  // there over all 300 ids.
  std::vector<std::set<char>> seen(16);
  for (int i = 0; i < 300; ++i) {
    // Three ids per millisecond, then the clock moves on; crossing 32 ms
    // carries into the next time character.
    if (i % 3 == 0) fake->advance_ms(i % 2 == 0 ? 1 : 31);
    ids.push_back(new_ulid());
    distinct.insert(ids.back());
    for (std::size_t d = 0; d < 16; ++d) seen[d].insert(ids.back()[10 + d]);
  }
  // All 300 must differ, including the three made within the same millisecond.
  EXPECT_EQ(distinct.size(), ids.size());
  // Ids within one millisecond only have to differ, not sort. At each boundary the last id of the
  // old millisecond must sort below the first of the new one. ids[i − 3] is always from an earlier
  // millisecond, so it must sort lower for every i.
  for (std::size_t i = 3; i < ids.size(); ++i) {
    if (i % 3 == 0) {
      EXPECT_LT(ids[i - 1], ids[i]) << i;  // a later millisecond
    }
    EXPECT_LT(ids[i - 3], ids[i]);
  }
  // Every random digit varies: no stuck bits in the 80-bit tail.
  for (std::size_t d = 0; d < 16; ++d) EXPECT_GT(seen[d].size(), 8u) << d;
}

TEST(DbHelpersTest, NowIsoUtcHasFixedWidthMilliseconds) {
  struct Case {
    std::int64_t ms;
    const char* text;
  };
  // The cases cover zero-padded milliseconds (000, 007), the epoch, a leap day and a year's last
  // millisecond.
  const Case cases[] = {
      {kJan31, "2025-01-31T08:15:30.123Z"},        {1738311330000, "2025-01-31T08:15:30.000Z"},
      {1738311330007, "2025-01-31T08:15:30.007Z"}, {0, "1970-01-01T00:00:00.000Z"},
      {951868799999, "2000-02-29T23:59:59.999Z"},  {1735689599999, "2024-12-31T23:59:59.999Z"},
  };
  for (const Case& c : cases) {
    util::ScopedClock clock(std::make_shared<util::FakeClock>(c.ms));
    const std::string now = now_iso_utc();
    EXPECT_EQ(now, c.text);
    // "YYYY-MM-DDTHH:MM:SS.mmmZ" is 10 + 1 + 8 + 1 + 3 + 1 = 24 characters whatever the time.
    EXPECT_EQ(now.size(), 24u);
  }
}

// An update's stamp_after(replaced, now), as every connection offers it:
// now, or just after a replaced stamp that sorts at or after now.
TEST(DbHelpersTest, StampAfterInSqlSortsAfterTheReplacedStamp) {
  test::TempDir dir;
  auto pool = init_pool(dir.path());
  ASSERT_TRUE(pool) << pool.error().debug_text();
  auto conn = (*pool)->acquire();
  ASSERT_TRUE(conn);
  // A fixed now, passed as an argument, so these cases do not depend on the clock.
  const std::string now = "2025-01-31T08:15:30.123Z";
  const struct {
    std::optional<std::string> replaced;
    const char* stamp;
  } cases[] = {
      {std::nullopt, "2025-01-31T08:15:30.123Z"},
      {"2025-01-31T08:15:30.122Z", "2025-01-31T08:15:30.123Z"},
      {"2025-01-31T08:15:30.123Z", "2025-01-31T08:15:30.124Z"},
      {"2025-01-31T08:25:30.000Z", "2025-01-31T08:25:30.001Z"},
      {"2025-01-31T08:25:30Z", "2025-01-31T08:25:31.000Z"},
      // Text no stamp of now's form sorts after is passed over.
      {"soon", "2025-01-31T08:15:30.123Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.replaced.value_or("NULL"));
    auto st = conn->prepare("SELECT stamp_after(?1, ?2) AS s");
    ASSERT_TRUE(st);
    st->bind(1, c.replaced);
    st->bind(2, now);
    ASSERT_TRUE(st->step().value_or(false));
    EXPECT_EQ(st->text("s"), c.stamp);
    // The C++ overload takes now first and the replaced stamp second, the reverse of the SQL
    // order. A NULL replaced stamp is passed to it as "", and both forms must agree.
    EXPECT_EQ(stamp_after(now, c.replaced.value_or("")), c.stamp);
  }
}

// Each test gets a fresh directory and pool. The helpers query app_settings directly, so the
// checks do not go through get_setting.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pool = init_pool(dir_.path());
    ASSERT_TRUE(pool) << pool.error().debug_text();
    pool_ = *pool;
  }

  std::string updated_at(const std::string& key) {
    auto conn = pool_->acquire();
    EXPECT_TRUE(conn);
    auto st = conn->prepare("SELECT updated_at FROM app_settings WHERE key = ?1");
    EXPECT_TRUE(st);
    st->bind(1, key);
    return st->step().value_or(false) ? st->text("updated_at") : std::string("<none>");
  }

  // Counting rows shows that a second set_setting updates the existing row rather than adding
  // another.
  std::int64_t rows(const std::string& key) {
    auto conn = pool_->acquire();
    EXPECT_TRUE(conn);
    auto st = conn->prepare("SELECT COUNT(*) AS n FROM app_settings WHERE key = ?1");
    EXPECT_TRUE(st);
    st->bind(1, key);
    EXPECT_TRUE(st->step().value_or(false));
    return st->integer("n");
  }

  test::TempDir dir_;
  PoolPtr pool_;
};

TEST_F(SettingsTest, MissingKeyIsNothingAndEmptyValueIsEmptyText) {
  // The outer result says whether the query worked; the inner optional says whether the key
  // exists.
  auto missing = get_setting(*pool_, "no_such_key");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, std::nullopt);

  // An empty value is stored as a present value, not treated as absent.
  ASSERT_TRUE(set_setting(*pool_, "note", ""));
  auto empty = get_setting(*pool_, "note");
  ASSERT_TRUE(empty);
  ASSERT_TRUE(empty->has_value());
  EXPECT_EQ(**empty, "");
}

TEST_F(SettingsTest, SetInsertsOnceThenUpdatesValueAndTimeTogether) {
  auto fake = std::make_shared<util::FakeClock>(kJan31);
  util::ScopedClock clock(fake);

  ASSERT_TRUE(set_setting(*pool_, "theme", "dark"));
  EXPECT_EQ(rows("theme"), 1);
  EXPECT_EQ(updated_at("theme"), "2025-01-31T08:15:30.123Z");

  // 61,000 ms moves 08:15:30.123 to 08:16:31.123, the stamp expected below.
  fake->advance_ms(61'000);
  ASSERT_TRUE(set_setting(*pool_, "theme", "light"));
  EXPECT_EQ(rows("theme"), 1);
  EXPECT_EQ(get_setting(*pool_, "theme").value(), "light");
  EXPECT_EQ(updated_at("theme"), "2025-01-31T08:16:31.123Z");

  // The connection overloads share the statements.
  auto conn = pool_->acquire();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(set_setting(*conn, "locale", "en-US"));
  EXPECT_EQ(get_setting(*conn, "locale").value(), "en-US");
}

TEST_F(SettingsTest, ValuesAreStoredVerbatim) {
  // Each value overwrites key k. Surrounding spaces (including ideographic ones) must not be
  // trimmed, and the SQL-like text must come back as text, which shows values are bound.
  const std::vector<std::string> values = {"  padded  ", "\u3000全形空白\u3000", "line\nbreak",
                                           "'; DROP TABLE app_settings; --", "null"};
  for (const auto& v : values) {
    ASSERT_TRUE(set_setting(*pool_, "k", v));
    EXPECT_EQ(get_setting(*pool_, "k").value(), v);
  }
  EXPECT_EQ(rows("k"), 1);
}

TEST_F(SettingsTest, VacuumIntoWritesAConsistentCopyUnderTheExactName) {
  ASSERT_TRUE(set_setting(*pool_, "marker", "copied"));
  // These names hold single quotes, spaces and non-ASCII characters, which the copy's file name
  // must keep unchanged.
  const fs::path targets[] = {dir_.path() / "it's a 'copy'.db", dir_.path() / "plain.db",
                              dir_.path() / "空白 名.db"};
  for (const auto& target : targets) {
    SCOPED_TRACE(target.string());
    auto r = vacuum_into(*pool_, target);
    ASSERT_TRUE(r) << r.error().debug_text();
    ASSERT_TRUE(fs::exists(target));
    sqlite3* db = nullptr;
    // Opened read-only with plain SQLite so the check does not depend on the pool.
    ASSERT_EQ(sqlite3_open_v2(target.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT value FROM app_settings WHERE key = 'marker'", -1, &st,
                                 nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "copied");
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  // Nothing but the named files appeared (no name cut at the quote).
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "it's a 'copy'.db" || name == "plain.db" || name == "空白 名.db" ||
                name.starts_with("tavvik.db") || name == "uploads" || name == "backups")
        << name;
  }
}

TEST_F(SettingsTest, VacuumIntoRefusesANonEmptyTargetAndKeepsIt) {
  const fs::path existing = dir_.path() / "existing.db";
  { std::ofstream(existing) << "keep me"; }
  auto r = vacuum_into(*pool_, existing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Database);
  EXPECT_EQ(read_file(existing), "keep me");

  // An empty file is no obstacle.
  const fs::path empty = dir_.path() / "empty.db";
  { std::ofstream touch(empty); }
  // An empty file is accepted and filled, so its size grows above zero.
  EXPECT_TRUE(vacuum_into(*pool_, empty));
  EXPECT_GT(fs::file_size(empty), 0u);
}

// What a restore counts for an archive's database before reading it: never
// less than a copy of a journal without rows takes, also when an index of
// the journal uses one of its own functions.
TEST_F(SettingsTest, AnEmptyJournalIsMeasuredAtLeastAsLargeAsItsCopy) {
  const fs::path copy = dir_.path() / "empty-copy.db";
  // The copy is taken before the index exists, from a journal that has no rows.
  ASSERT_TRUE(vacuum_into(*pool_, copy));
  const auto bytes = empty_journal_bytes(*pool_);
  ASSERT_TRUE(bytes) << bytes.error().debug_text();
  EXPECT_GE(*bytes, fs::file_size(copy));
  {
    auto conn = pool_->acquire();
    ASSERT_TRUE(conn);
    // unicode_lower is a function every pooled connection provides, so an index on it must still
    // be measured.
    ASSERT_TRUE(conn->execute("CREATE INDEX folded_titles ON wiki_notes (unicode_lower(title))"));
  }
  const auto indexed = empty_journal_bytes(*pool_);
  ASSERT_TRUE(indexed) << indexed.error().debug_text();
  EXPECT_GT(*indexed, *bytes);
}

TEST_F(SettingsTest, VacuumIntoRefusesAPathThatIsNotUtf8) {
  // These path bytes are not valid UTF-8. The call must fail as Internal with its fixed message
  // and create no file.
  const fs::path target = dir_.path() / "bad\xff\xfe.db";
  auto r = vacuum_into(*pool_, target);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Internal);
  EXPECT_EQ(r.error().message(), "備份目標路徑無效");
  EXPECT_FALSE(fs::exists(target));
}

// A write that meets a full disk is told so (507, in the journal's
// language), not answered as a broken journal; the database cannot grow
// here, as it could not on a full disk.
TEST_F(SettingsTest, AWriteThatMeetsAFullDiskSaysSo) {
  auto conn = pool_->acquire();
  ASSERT_TRUE(conn);
  // One page cannot hold a 1 MiB value, so the insert meets the same full-database error a full
  // disk gives.
  ASSERT_TRUE(conn->exec_script("PRAGMA max_page_count = 1"));
  auto r = conn->execute("INSERT INTO app_settings (key, value, updated_at) VALUES (?1, ?2, ?3)",
                         std::string("filler"), std::string(1 << 20, 'f'), std::string("t"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().http_status(), 507);
  EXPECT_EQ(r.error().message(), AppError::kDiskFullMessage);
  EXPECT_EQ(r.error().code(), std::string("DATABASE_ERROR"));

  // A write the file system refused for room, as SQLite reports it.
  const AppError io(DbError{10, 778, "disk I/O error", ENOSPC});
  EXPECT_EQ(io.http_status(), 507);
  const AppError other_io(DbError{10, 778, "disk I/O error", EIO});
  EXPECT_EQ(other_io.http_status(), 500);
  EXPECT_EQ(other_io.message(), "資料庫操作發生錯誤");
}

TEST_F(SettingsTest, DatabaseAnswerHidesTheEngineMessageThatTheLogKeeps) {
  const fs::path existing = dir_.path() / "existing.db";
  { std::ofstream(existing) << "not empty"; }
  // A non-empty target gives a real engine error whose text can be traced below.
  auto r = vacuum_into(*pool_, existing);
  ASSERT_FALSE(r);
  const AppError& e = r.error();
  ASSERT_TRUE(e.db_error());
  const std::string engine = e.db_error()->message;
  ASSERT_FALSE(engine.empty());

  EXPECT_EQ(e.http_status(), 500);
  // The client envelope holds only the generic code and message; the engine's text must not appear
  // in it.
  EXPECT_EQ(e.envelope_json(),
            R"({"error":{"code":"DATABASE_ERROR","message":"資料庫操作發生錯誤","details":null}})");
  EXPECT_EQ(e.envelope_json().find(engine), std::string::npos);
  // rfind at position 0 is a prefix test: the debug text starts with the kind and carries the
  // engine message.
  EXPECT_EQ(e.debug_text().rfind("Database(", 0), 0u);
  EXPECT_NE(e.debug_text().find(engine), std::string::npos);

  ::testing::internal::CaptureStdout();
  e.log_if_needed();
  const std::string logged = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(logged.find("Database error: "), std::string::npos) << logged;
  EXPECT_NE(logged.find(engine), std::string::npos) << logged;
}

TEST_F(SettingsTest, SettingsWithoutTheirTableFailAsDatabase) {
  // A table the statements expect is gone: every helper answers Database.
  ASSERT_TRUE(pool_->execute("ALTER TABLE app_settings RENAME TO app_settings_gone"));
  // Both get_setting and set_setting are checked, because each prepares its own statement against
  // the renamed table.
  auto got = get_setting(*pool_, "locale");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), AppError::Kind::Database);
  auto set = set_setting(*pool_, "locale", "en-US");
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().kind(), AppError::Kind::Database);
}

}  // namespace
}  // namespace tavvik::db
