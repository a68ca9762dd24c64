// Start-up of the journal's storage: folders, the pre-migrate snapshots and
// their pruning, the default settings, and refusing a database it cannot own.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tavvik/db/helpers.h"
#include "tavvik/state.h"
#include "tavvik/util/clock.h"

#include "db/migrations.h"
#include "support/fake_clock.h"
#include "support/test_server.h"

namespace tavvik::db {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kStart = 1738311330123;  // 2025-01-31T08:15:30.123Z
// The migration bookkeeping table's name, as a std::string so it can be joined into SQL text.
const std::string kTable(kMigrationTable);

// Sorting makes the comparisons independent of directory order. Folders are listed along with
// files.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Creates or truncates the file and writes content to it, "x" by default.
void touch(const fs::path& path, const std::string& content = "x") {
  std::ofstream(path, std::ios::binary) << content;
}

// Each test runs under a fake clock whose time is kStart until it is advanced. clock_ is declared
// before scope_, so it is built first and scope_ can install it for the fixture's whole life.
class InitPoolTest : public ::testing::Test {
 protected:
  InitPoolTest() : clock_(std::make_shared<util::FakeClock>(kStart)), scope_(clock_) {}

  // One start of the core; the pool is dropped again, as at process end.
  Result<void> start() {
    // The returned pool is dropped as start() returns, so the next start opens the database
    // afresh.
    auto pool = init_pool(data_dir());
    if (!pool) return std::unexpected(pool.error());
    return {};
  }
  void start_ok() {
    auto r = start();
    ASSERT_TRUE(r) << r.error().debug_text();
  }

  // The journal sits two levels below the temp root, so the first start has to create the missing
  // parents too.
  fs::path data_dir() const { return root_.path() / "nested" / "journal"; }
  fs::path backups() const { return data_dir() / "backups"; }

  // Everything a failed start must leave alone: schema, bookkeeping, settings.
  std::string fingerprint() {
    test::DirectDb db(data_dir());
    return db.scalar(
               "SELECT group_concat(type || ':' || name || ':' || coalesce(sql, ''), '|') "
               "FROM (SELECT * FROM sqlite_master ORDER BY name)") +
           "#" +
           db.scalar(
               "SELECT group_concat(version || ':' || hex(checksum), '|') FROM (SELECT * FROM " +
               kTable + " ORDER BY version)") +
           "#" +
           db.scalar(
               "SELECT group_concat(key || '=' || value || '@' || updated_at, '|') FROM "
               "(SELECT * FROM app_settings ORDER BY key)");
  }

  test::TempDir root_;
  std::shared_ptr<util::FakeClock> clock_;
  util::ScopedClock scope_;
};

TEST_F(InitPoolTest, NewDirectoryGetsFoldersDatabaseAndTheFourDefaults) {
  ASSERT_FALSE(fs::exists(data_dir()));
  start_ok();
  EXPECT_TRUE(fs::is_directory(data_dir() / "uploads"));
  EXPECT_TRUE(fs::is_directory(backups()));
  EXPECT_TRUE(fs::is_regular_file(data_dir() / "tavvik.db"));
  EXPECT_TRUE(names_in(backups()).empty());

  test::DirectDb db(data_dir());
  // Ordering by rowid shows the order in which the defaults were inserted.
  EXPECT_EQ(db.scalar("SELECT group_concat(key || '=' || value, ',') FROM "
                      "(SELECT * FROM app_settings ORDER BY rowid)"),
            "base_currency=TWD,locale=zh-TW,timezone=Asia/Taipei,backup_reminder_days=30");
  // DISTINCT collapses the four timestamps to one, showing all defaults were stamped with the fake
  // clock's start.
  EXPECT_EQ(db.scalar("SELECT group_concat(DISTINCT updated_at) FROM app_settings"),
            "2025-01-31T08:15:30.123Z");
  // Every known migration must be recorded as successful.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM " + kTable + " WHERE success = 1"),
            static_cast<long long>(migrations().size()));
  EXPECT_EQ(db.scalar("PRAGMA journal_mode"), "wal");
}

TEST_F(InitPoolTest, SecondStartSnapshotsOnceAndChangesNoSetting) {
  start_ok();
  const std::string before = fingerprint();
  // The first start made no snapshot. The second runs at kStart + 5000 ms, 08:15:35, which names
  // its snapshot ...-081535.db.
  clock_->advance_ms(5'000);
  start_ok();
  EXPECT_EQ(names_in(backups()), (std::vector<std::string>{"pre-migrate-20250131-081535.db"}));
  // An equal fingerprint means no migration re-ran and no default was written again.
  EXPECT_EQ(fingerprint(), before);

  // The snapshot is a whole database holding the journal as it was.
  fs::path snapshot = root_.path() / "snap";
  fs::create_directories(snapshot);
  // The snapshot is copied in as tavvik.db because DirectDb opens that file in the folder it is
  // given.
  fs::copy_file(backups() / "pre-migrate-20250131-081535.db", snapshot / "tavvik.db");
  test::DirectDb copy(snapshot);
  EXPECT_EQ(copy.count("SELECT COUNT(*) FROM app_settings"), 4);
}

TEST_F(InitPoolTest, UserLocaleSurvivesEveryStart) {
  start_ok();
  {
    // The block closes the pool before the following starts open the database again.
    auto pool = init_pool(data_dir());
    ASSERT_TRUE(pool);
    ASSERT_TRUE(set_setting(**pool, "locale", "en-US"));
    ASSERT_TRUE(set_setting(**pool, "base_currency", "JPY"));
  }
  for (int i = 0; i < 3; ++i) {
    clock_->advance_ms(1'000);
    start_ok();
    test::DirectDb db(data_dir());
    EXPECT_EQ(db.scalar("SELECT value FROM app_settings WHERE key = 'locale'"), "en-US");
    EXPECT_EQ(db.scalar("SELECT value FROM app_settings WHERE key = 'base_currency'"), "JPY");
    // Still four rows: no start adds a default next to a value the user set.
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM app_settings"), 4);
  }
}

TEST_F(InitPoolTest, FiveStartsKeepTheThreeNewestSnapshotsAndTouchNoOtherFile) {
  start_ok();
  // None of these match: pre-import has another prefix, .txt and .db.bak have other suffixes, and
  // the upper-case name differs by case. So pruning must leave every one of them.
  const std::vector<std::string> others = {
      "pre-import-20240101-000000.db", "pre-import-20240102-000000.db",
      "pre-import-20240103-000000.db", "pre-import-20240104-000000.db",
      "pre-migrate-notes.txt",         "pre-migrate-20250131-081529.db.bak",
      "PRE-MIGRATE-20250131-081529.db"};
  for (const auto& n : others) touch(backups() / n);

  // These starts run at 08:15:31 through 08:15:34. Keeping three removes only 081531.
  for (int i = 0; i < 4; ++i) {  // starts two to five, one second apart
    clock_->advance_ms(1'000);
    start_ok();
  }
  std::vector<std::string> expected = others;
  expected.insert(expected.end(),
                  {"pre-migrate-20250131-081532.db", "pre-migrate-20250131-081533.db",
                   "pre-migrate-20250131-081534.db"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(backups()), expected);
}

TEST_F(InitPoolTest, ANameSortingAboveTheTimestampsCountsAmongTheKept) {
  start_ok();
  // "zzz" sorts above every digit, so it counts as the newest snapshot and keeps one of the three
  // places. After start five the kept set is zzz, 081534 and 081533.
  touch(backups() / "pre-migrate-zzz.db");
  touch(backups() / "pre-migrate-notes.txt");
  for (int i = 0; i < 4; ++i) {
    clock_->advance_ms(1'000);
    start_ok();
  }
  EXPECT_EQ(
      names_in(backups()),
      (std::vector<std::string>{"pre-migrate-20250131-081533.db", "pre-migrate-20250131-081534.db",
                                "pre-migrate-notes.txt", "pre-migrate-zzz.db"}));
}

// The caller's recovery (the backup layer's, from init_state) runs once the
// pool is open, with the journal's user_version, before this start's snapshot.
TEST_F(InitPoolTest, RecoveryRunsWithTheJournalMarkBeforeTheSnapshot) {
  start_ok();
  // Sets a mark by hand that the recovery callback must then receive.
  test::DirectDb(data_dir()).exec("PRAGMA user_version = 42");
  clock_->advance_ms(1'000);
  std::vector<std::int64_t> marks;
  std::vector<std::string> backups_then;
  auto pool = init_pool(data_dir(), [&](const fs::path& dir, std::int64_t mark) {
    EXPECT_EQ(dir, data_dir());
    marks.push_back(mark);
    backups_then = names_in(backups());
  });
  ASSERT_TRUE(pool) << pool.error().debug_text();
  EXPECT_EQ(marks, std::vector<std::int64_t>{42});
  // Empty at the time of the callback, which shows this start's snapshot is taken only after
  // recovery has run.
  EXPECT_TRUE(backups_then.empty());
  EXPECT_EQ(names_in(backups()), (std::vector<std::string>{"pre-migrate-20250131-081531.db"}));
}

TEST_F(InitPoolTest, PruneMatchesPrefixAndSuffixExactly) {
  test::TempDir dir;
  // Only names that start with "p-" and end in ".db" take part. "p.db" lacks the dash, "p-9.DB"
  // and "p-0.db.x" have other endings, and "q-9.db" has another prefix.
  const std::vector<std::string> files = {"p-1.db", "p-2.db", "p-3.db",   "p.db",
                                          "p-9.DB", "q-9.db", "p-0.db.x", "p-\xff.db"};
  for (const auto& f : files) touch(dir.path() / f);
  fs::create_directory(dir.path() / "p-8.db");  // the kind of entry is not looked at
  prune_old_snapshots(dir.path(), "p-", 2);
  // Kept by name, descending: the invalid byte reads as U+FFFD and sorts
  // first, the folder second; the three numbered files go.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"p-0.db.x", "p-8.db", "p-9.DB",
                                                            "p-\xff.db", "p.db", "q-9.db"}));
  // A missing folder is no failure.
  prune_old_snapshots(dir.path() / "missing", "p-", 1);
}

// Starts two and three fall in the same second, 08:15:31, so both want the same snapshot name. The
// third start still succeeds and one file remains.
TEST_F(InitPoolTest, TwoStartsInOneSecondKeepOneSnapshotAndStillStart) {
  start_ok();
  clock_->advance_ms(1'000);
  start_ok();
  clock_->advance_ms(200);  // same second
  start_ok();
  EXPECT_EQ(names_in(backups()), (std::vector<std::string>{"pre-migrate-20250131-081531.db"}));
}

TEST_F(InitPoolTest, DeletedFoldersAreRecreated) {
  start_ok();
  fs::remove_all(data_dir() / "uploads");
  fs::remove_all(backups());
  clock_->advance_ms(1'000);
  start_ok();
  EXPECT_TRUE(fs::is_directory(data_dir() / "uploads"));
  EXPECT_TRUE(fs::is_directory(backups()));
  // The one file is the snapshot the second start wrote into the recreated folder.
  EXPECT_EQ(names_in(backups()).size(), 1u);
}

// A journal from before the hot-path indexes gets them at its next start,
// its rows untouched.
TEST_F(InitPoolTest, JournalWithoutTheHotPathIndexesGainsThemOnStart) {
  start_ok();
  // Lists the eight hot-path indexes by name. With none present, group_concat yields NULL, which
  // DirectDb reads back as "NULL".
  const std::string indexes =
      "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE name IN "
      "('idx_care_logs_schedule_day', 'idx_expense_date_created', 'idx_expense_summed', "
      "'idx_expense_unsummed', 'idx_intake_pet_day_time', 'idx_care_logs_schedule_unreverted', "
      "'idx_weight_pet_date_created', 'idx_care_logs_latest') ORDER BY name)";
  {
    test::DirectDb db(data_dir());
    // Turns the journal into an older one: drops the indexes and a column, deletes the bookkeeping
    // rows from version 8 up so those migrations run again, and adds an expense row to show data
    // survives.
    db.exec(
        "DROP INDEX idx_care_logs_schedule_day; DROP INDEX idx_expense_date_created;"
        "DROP INDEX idx_expense_summed; DROP INDEX idx_expense_unsummed;"
        "DROP INDEX idx_intake_pet_day_time; DROP INDEX idx_care_logs_schedule_unreverted;"
        "DROP INDEX idx_weight_pet_date_created; DROP INDEX idx_care_logs_latest;"
        "ALTER TABLE care_logs DROP COLUMN switched_schedule_off;"
        "DELETE FROM " +
        kTable +
        " WHERE version >= 8;"
        "INSERT INTO expenses (id, expense_date, category, item_name, original_amount_minor, "
        "net_amount_minor, created_at, updated_at) "
        "VALUES ('E1', '2025-01-01', 'other', 'Bowl', 100, 100, 't', 't')");
    ASSERT_EQ(db.scalar(indexes), "NULL");
  }
  clock_->advance_ms(1'000);
  start_ok();
  test::DirectDb db(data_dir());
  EXPECT_EQ(db.scalar(indexes),
            "idx_care_logs_latest,idx_care_logs_schedule_day,idx_care_logs_schedule_unreverted,"
            "idx_expense_date_created,idx_expense_summed,idx_expense_unsummed,"
            "idx_intake_pet_day_time,idx_weight_pet_date_created");
  // Migrations from version 8 up ran again, through version 15.
  EXPECT_EQ(db.scalar("SELECT max(version) FROM " + kTable), "15");
  EXPECT_EQ(db.scalar("SELECT item_name FROM expenses"), "Bowl");
}

TEST_F(InitPoolTest, UnknownOrChangedMigrationFailsStartAndLeavesTheDatabase) {
  struct Case {
    const char* name;
    std::string tamper;
  };
  // Each case tampers with the bookkeeping in one way the start must refuse.
  const Case cases[] = {
      {"unknown version", "INSERT INTO " + kTable +
                              " (version, description, success, checksum, execution_time) "
                              "VALUES (99, 'from a newer program', 1, x'00', 1)"},
      {"changed checksum", "UPDATE " + kTable + " SET checksum = x'0102' WHERE version = 3"},
      {"recorded as failed", "UPDATE " + kTable + " SET success = 0 WHERE version = 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh journal, because the tampering is not undone.
    fs::remove_all(data_dir());
    start_ok();
    {
      test::DirectDb db(data_dir());
      db.exec(c.tamper);
      // Removing a default lets the fingerprint show that the failed start did not seed it again.
      db.exec("DELETE FROM app_settings WHERE key = 'timezone'");
    }
    const std::string before = fingerprint();
    clock_->advance_ms(1'000);
    auto r = start();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), AppError::Kind::Internal);
    // rfind(prefix, 0) == 0 is a starts-with test, and the size check below requires some detail
    // after the prefix.
    EXPECT_EQ(r.error().message().rfind("資料庫遷移失敗: ", 0), 0u) << r.error().message();
    EXPECT_GT(r.error().message().size(), std::string("資料庫遷移失敗: ").size());
    EXPECT_EQ(fingerprint(), before);           // no default re-seeded, nothing migrated
    // The snapshot is taken before the migrations are checked, so a refused start still leaves
    // one.
    EXPECT_EQ(names_in(backups()).size(), 1u);  // this start's snapshot exists

    // init_state hands the same failure back.
    AppConfig config;
    config.data_dir = data_dir();
    // init_state opens the same journal and must fail with the same message.
    auto state = init_state(config);
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().message().rfind("資料庫遷移失敗: ", 0), 0u);
  }
}

TEST_F(InitPoolTest, FolderAndFileFailuresNameTheirStep) {
  struct Case {
    const char* blocker;  // a plain file where a folder must go
    AppError::Kind kind;
    const char* prefix;
  };
  const Case cases[] = {
      {"", AppError::Kind::Internal, "無法建立資料目錄: "},
      {"uploads", AppError::Kind::Internal, "無法建立 uploads 目錄: "},
      {"backups", AppError::Kind::Internal, "無法建立 backups 目錄: "},
      {"tavvik.db", AppError::Kind::Database, "資料庫操作發生錯誤"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocker);
    fs::remove_all(root_.path() / "nested");
    fs::create_directories(data_dir().parent_path());
    // An empty blocker makes the data folder itself a plain file, so creating the data folder is
    // the step that fails.
    if (std::string(c.blocker).empty()) {
      touch(data_dir());
    } else {
      fs::create_directories(data_dir());
      if (std::string(c.blocker) == "tavvik.db") {
        // 4096 bytes of 'z' are not read as a SQLite database, so this failure is of the Database
        // kind, not Internal.
        touch(data_dir() / c.blocker, std::string(4096, 'z'));  // not a database
      } else {
        touch(data_dir() / c.blocker);
      }
    }
    auto r = start();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), c.kind);
    EXPECT_EQ(r.error().message().rfind(c.prefix, 0), 0u) << r.error().message();
  }
}

TEST_F(InitPoolTest, StateSharesOnePoolAcrossCopies) {
  AppConfig config;
  config.data_dir = data_dir();
  config.session_token = "tok";
  config.is_mobile = true;
  auto state = init_state(config);
  ASSERT_TRUE(state) << state.error().debug_text();
  AppState copy = *state;
  // Copies of the state share the same db and lan_sync objects, not separate ones.
  EXPECT_EQ(copy.db.get(), state->db.get());
  EXPECT_EQ(copy.lan_sync.get(), state->lan_sync.get());
  EXPECT_EQ(copy.session_token, "tok");
  EXPECT_TRUE(copy.is_mobile);
  EXPECT_EQ(copy.data_dir, data_dir());
  // No web folder was configured, so web_dist_dir is empty.
  EXPECT_FALSE(copy.web_dist_dir);
}

}  // namespace
}  // namespace tavvik::db
