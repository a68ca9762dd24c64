// The embedded migrations, their pinned digests, the runner's bookkeeping and
// refusals, and bringing an older journal forward without losing a row.

#include "db/migrations.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <iterator>
#include <ostream>
#include <sqlite3.h>

#include "support/files.h"

namespace {

using tavvik::db::Migration;
using tavvik::db::migrations;
using tavvik::db::run_migrations;

// Held as a std::string so the tests can splice the journal table's name into SQL text with +.
const std::string kTable(tavvik::db::kMigrationTable);

// One expected migration: the file name on disk, the version and description the runner records,
// and the lowercase hex form of migration_checksum over the file's bytes. The 96 hex characters
// are the 48-byte blob that the journal stores.
struct PinnedMigration {
  std::string file_name;
  std::int64_t version;
  std::string description;
  std::string sha384;
};

// Released migrations never change: a new digest here means an edited file.
// clang-format off
const std::vector<PinnedMigration> kPinned = {
    {"0001_init.sql", 1, "init",
     "49b578387f97b5ae79f33ac1ba67e510e143bc9fc4d0544c12dbf8fde299b8867ea9a33bafe8c73a5f0f77423dc41f07"},
    {"0002_v3_upgrade.sql", 2, "v3 upgrade",
     "47798e495f40adcb77248e91883b22ebee81ce1c487d578b3c636e7bdfb941aa0725337b8b90e125534cb70c332c443f"},
    {"0003_v3_clinics_docs.sql", 3, "v3 clinics docs",
     "9f5dcb622264c010a9b5e0595ef92a82e19f93856eb03edc11920bfe778f784334eb08766239956727695829c17cbe80"},
    {"0004_v3_all_species.sql", 4, "v3 all species",
     "fa1ccec33b3e1ac8bb0d42bb753c4982992397aca72f70112af9fcf09a74391ac6f66e307a9b9c13514cbf2864b1e717"},
    {"0005_v3_all_species_foods.sql", 5, "v3 all species foods",
     "04a4f34e85efda38324ce2d2cd5d01520e0b6b36caea24550001a606af1129c5866a895ed0fee089794b9ae4a009225f"},
    {"0006_v3_adoption_date.sql", 6, "v3 adoption date",
     "19c031281bf1fd925c8bc18ca956113483effe6cdcf1e16c2af699bf88574aec7a44116a4ec2e56009284045523aeec7"},
    {"0007_v3_food_nutrition.sql", 7, "v3 food nutrition",
     "3c54e1dd54864cebac182a9a92ee233704f7c38fbb995dd573cd23d7e91cafc04ff75389ba468463f2022505e8f18608"},
    {"0008_hot_path_indexes.sql", 8, "hot path indexes",
     "0b637d4f3daa1936d49f65489416329436e0420027c3073a711866ca917efa5a74c60de7f2b63841e4242794fa7a07bd"},
    {"0009_ledger_totals_index.sql", 9, "ledger totals index",
     "8e0bbc06c2916b9a21e2ce2b3e37097107c0d90655be7e3cc231667234c8d277f239c73cd6d2d28e4276a5a0fc44265b"},
    {"0010_ledger_split_totals_indexes.sql", 10, "ledger split totals indexes",
     "66713a815c801e8efb0ac9654653e0232102949e0692b9c1150bf567e2196cbb3be66002e45370dbbb42e1746dc48e7a"},
    {"0011_intake_day_time_index.sql", 11, "intake day time index",
     "1d899496a2b950352f258d2eb834f1782bfb999dfec98fd2930930709d5cce8edfa51bce4d3a59ccd1bbd2029437c2e2"},
    {"0012_care_log_unreverted_index.sql", 12, "care log unreverted index",
     "e07695af196394826362a19a23127c75d6915ef9f3bdded93ec86def1605d2a653a57347d0c23902b156db1be8bf22ec"},
    {"0013_care_log_switched_off.sql", 13, "care log switched off",
     "40eea14474a5f25b537b8368030612b63c39f478586dbc63654c5cb0a593aeda303542148ad2120e1517ed849e761a77"},
    {"0014_weight_latest_index.sql", 14, "weight latest index",
     "8c80e23a4e658fe78e8bef1312f683045857345ca19bfdc1b016bb43c665e3356542cca0372fa0d8fac477a819b1c2a6"},
    {"0015_care_log_latest_index.sql", 15, "care log latest index",
     "fcd60978e63443ad02ad540f5beaf7e5ec429ef8100f65cabe73e66e5b426f9740c9a68c9182423a4a1fe833d0faab66"},
};
// clang-format on

std::string hex(const void* data, std::size_t size) {
  // Indexed by a nibble's value, 0 to 15, to give its lowercase hex digit.
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // Each byte becomes two characters, high nibble first: the byte 0xA7 gives "a" then "7", so a
  // 48-byte digest gives 96 characters. A size of zero gives an empty string.
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xf];
  }
  return out;
}

using tavvik::test::read_file;

using Row = std::vector<std::optional<std::string>>;

// Owns one private in-memory SQLite database. Every instance starts empty and shares nothing with
// the others, so each test builds its own journal from scratch.
class Database {
 public:
  // A failed open is reported as a non-fatal failure, so the test carries on and later checks fail
  // as well.
  Database() { EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK); }
  ~Database() { sqlite3_close(db_); }
  // The destructor closes the handle, so copying is forbidden to keep it from being closed twice.
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* get() const { return db_; }

  // sqlite3_exec runs every semicolon-separated statement in the text, which the multi-statement
  // seed blocks and tamper strings rely on. The ASSERT only returns from exec, but it still fails
  // the test and prints the SQL with the engine's message.
  void exec(const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db_);
  }

  // Blobs come back as lowercase hex.
  std::vector<Row> query(const std::string& sql) {
    // Every value comes back as text, or as nullopt for NULL, so integers compare as "1" or "48"
    // and reals as "4.25". Only the first statement in sql is prepared.
    std::vector<Row> rows;
    sqlite3_stmt* stmt = nullptr;
    // If preparing fails, stmt stays null: the loop below never runs, the result is empty, and
    // finalizing a null statement does nothing.
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db_);
    // Stepping stops at the end of the rows or at any step error, and a step error is not reported
    // here.
    while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
      Row row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        switch (sqlite3_column_type(stmt, i)) {
          case SQLITE_NULL:
            row.push_back(std::nullopt);
            break;
          case SQLITE_BLOB:
            // Blobs are turned into hex so that stored checksums can be compared directly with the
            // pinned digest strings.
            row.push_back(hex(sqlite3_column_blob(stmt, i),
                              static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))));
            break;
          default:
            // This covers INTEGER, FLOAT and TEXT; the engine's own text rendering of numbers is
            // what tests compare against.
            row.push_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
        }
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return rows;
  }

  // The first column of the first row, or nullopt when there are no rows, which also happens when
  // the query fails to prepare.
  std::optional<std::string> scalar(const std::string& sql) {
    auto rows = query(sql);
    return rows.empty() ? std::nullopt : rows[0][0];
  }

  // User tables in name order, including the migration journal. Engine-internal tables whose names
  // start with "sqlite_" are left out.
  std::vector<std::string> tables() {
    std::vector<std::string> names;
    for (const auto& row : query("SELECT name FROM sqlite_master WHERE type = 'table' "
                                 "AND name NOT LIKE 'sqlite_%' ORDER BY name")) {
      names.push_back(*row[0]);
    }
    return names;
  }

  // The schema text and every row of every table, for "nothing changed" checks.
  std::vector<Row> dump() {
    // Starts with the schema text. Then each table adds a marker row holding only its name,
    // followed by its rows in rowid order, so two dumps differ if any definition or any value
    // changes.
    auto out = query("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name");
    for (const auto& table : tables()) {
      out.push_back({table});
      for (auto& row : query("SELECT * FROM " + table + " ORDER BY rowid")) out.push_back(row);
    }
    return out;
  }

  // Returns the runner's verdict and leaves its message in error, for tests that expect a refusal.
  bool migrate(std::span<const Migration> list, std::string& error) {
    return run_migrations(db_, list, error);
  }

  // For runs that must succeed; a failure prints the runner's own error text.
  void migrate(std::span<const Migration> list) {
    std::string error;
    ASSERT_TRUE(migrate(list, error)) << error;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Compares three sources: the .sql files in TAVVIK_MIGRATIONS_DIR, the embedded copies, and the
// parsed list. Each must match kPinned by index, in name, version, description, digest and exact
// bytes.
TEST(MigrationFiles, AreThePinnedOnesAndEmbeddedByteForByte) {
  std::set<std::string> on_disk;
  // Only files ending in .sql count. A set is used because directory_iterator gives no particular
  // order, and the comparison catches both extra and missing files.
  for (const auto& entry : std::filesystem::directory_iterator(TAVVIK_MIGRATIONS_DIR)) {
    if (entry.path().extension() == ".sql") on_disk.insert(entry.path().filename().string());
  }
  std::set<std::string> pinned;
  for (const auto& m : kPinned) pinned.insert(m.file_name);
  EXPECT_EQ(on_disk, pinned);

  const auto& embedded = tavvik::db::embedded_migration_files();
  const auto& list = migrations();
  // These are fatal so that the indexed loop below cannot read past the end of either list.
  ASSERT_EQ(embedded.size(), kPinned.size());
  ASSERT_EQ(list.size(), kPinned.size());
  for (std::size_t i = 0; i < kPinned.size(); ++i) {
    const auto& expected = kPinned[i];
    SCOPED_TRACE(expected.file_name);
    const std::string bytes =
        read_file(std::filesystem::path(TAVVIK_MIGRATIONS_DIR) / expected.file_name);
    // An empty read is fatal and stops the whole test before the digest comparison.
    ASSERT_FALSE(bytes.empty());
    // A carriage return would mean the checkout rewrote line endings, which would also change the
    // digest and break matching with already applied journals.
    EXPECT_EQ(bytes.find('\r'), std::string::npos) << "line endings were converted";

    const auto digest = tavvik::db::migration_checksum(bytes);
    // migration_checksum can come back empty, so it is checked before it is dereferenced.
    ASSERT_TRUE(digest);
    EXPECT_EQ(hex(digest->data(), digest->size()), expected.sha384);

    EXPECT_EQ(embedded[i].file_name, expected.file_name);
    EXPECT_EQ(embedded[i].sql, bytes);
    EXPECT_EQ(list[i].version, expected.version);
    EXPECT_EQ(list[i].description, expected.description);
    EXPECT_EQ(list[i].sql, bytes);
  }
}

TEST(MigrationRunner, FreshDatabaseRecordsEveryMigrationAndIsThenUpToDate) {
  Database db;
  db.migrate(migrations());

  // cid, name, type, notnull, dflt_value, pk
  EXPECT_EQ(db.query("PRAGMA table_info(" + kTable + ")"),
            (std::vector<Row>{{"0", "version", "INTEGER", "0", std::nullopt, "1"},
                              {"1", "description", "TEXT", "1", std::nullopt, "0"},
                              {"2", "installed_on", "TEXT", "1", "CURRENT_TIMESTAMP", "0"},
                              {"3", "success", "INTEGER", "1", std::nullopt, "0"},
                              {"4", "checksum", "BLOB", "1", std::nullopt, "0"},
                              {"5", "execution_time", "INTEGER", "1", std::nullopt, "0"}}));

  // typeof and length confirm that the checksum is stored as a 48-byte blob. The comparison
  // execution_time >= 0 reads back as "1" when it holds.
  const auto rows = db.query(
      "SELECT version, description, success, typeof(checksum), "
      "length(checksum), checksum, execution_time >= 0, installed_on FROM " +
      kTable + " ORDER BY version");
  // Ordering by version lines row i up with kPinned[i], whose versions run 1 to 15 in order.
  ASSERT_EQ(rows.size(), kPinned.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& expected = kPinned[i];
    EXPECT_EQ(rows[i][0], std::to_string(expected.version));
    EXPECT_EQ(rows[i][1], expected.description);
    EXPECT_EQ(rows[i][2], "1");
    EXPECT_EQ(rows[i][3], "blob");
    EXPECT_EQ(rows[i][4], "48");
    EXPECT_EQ(rows[i][5], expected.sha384);
    EXPECT_EQ(rows[i][6], "1") << "execution time measured";
    // The engine's UTC time, YYYY-MM-DD HH:MM:SS.
    const std::string installed = rows[i][7].value_or("");
    ASSERT_EQ(installed.size(), 19u) << installed;
    // In the 19-character form, index 4 and 7 hold dashes, 10 a space, and 13 and 16 colons.
    // Joined together these give exactly "-- ::".
    EXPECT_EQ(installed.substr(4, 1) + installed.substr(7, 1) + installed.substr(10, 1) +
                  installed.substr(13, 1) + installed.substr(16, 1),
              "-- ::")
        << installed;
  }

  // A second run over an up-to-date journal must run nothing and rewrite no bookkeeping, so even
  // installed_on and execution_time stay as they were.
  const auto before = db.dump();
  db.migrate(migrations());
  EXPECT_EQ(db.dump(), before);
}

struct RefusalCase {
  // Also used as the generated test name.
  std::string name;
  std::string tamper;                               // SQL run after the first three migrations
  std::optional<std::int64_t> edited_version = {};  // migration whose text the program changes
  // The exact message expected from the runner.
  std::string error;
};

// Makes googletest print the case's name, not the raw bytes of the struct, when a case fails.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class MigrationRefusal : public ::testing::TestWithParam<RefusalCase> {};

// A journal that has the first three migrations and pending 4 onwards, tampered
// with; the run must stop before applying anything and change nothing.
TEST_P(MigrationRefusal, StopsBeforeAnyMigrationAndChangesNothing) {
  // Each case applies versions 1 to 3, adds one pet so the dump holds data, damages the journal or
  // the program's list, snapshots, and then expects a refusal that leaves the dump identical, so
  // version 4 onward must never have run.
  const auto& param = GetParam();
  Database db;
  db.migrate(std::span(migrations()).first(3));
  db.exec(
      "INSERT INTO pets (id, name, species, created_at, updated_at) "
      "VALUES ('p1', 'Mochi', 'cat', '2024-01-01', '2024-01-01')");
  // An empty tamper means only the program's list is changed, as in AppliedTextChanged.
  if (!param.tamper.empty()) db.exec(param.tamper);
  const auto before = db.dump();

  std::vector<Migration> list = migrations();
  std::string edited;  // outlives the run: Migration holds a view
  if (param.edited_version) {
    // Indexing by version minus one relies on the list holding versions 1 to n in order, as the
    // pinned test checks.
    auto& migration = list[static_cast<std::size_t>(*param.edited_version - 1)];
    // A trailing space leaves the SQL meaning the same but changes its bytes and so its checksum,
    // so only the checksum comparison can notice it.
    edited = std::string(migration.sql) + " ";
    migration.sql = edited;
  }
  std::string error;
  EXPECT_FALSE(db.migrate(list, error));
  EXPECT_EQ(error, param.error);
  EXPECT_EQ(db.dump(), before);
}

// In RowMarkedFailed, rows 2 and 3 are both marked failed and the message names 2. In
// FailedRowBeforeUnknownVersion, version 1 is renumbered to 98 and row 3 is marked failed, and the
// message reports row 3 rather than the unknown 98. The zeroblob(48) rows carry checksums of the
// right length that match no file. The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, MigrationRefusal,
    ::testing::Values(RefusalCase{"RowMarkedFailed",
                                  "UPDATE " + kTable + " SET success = 0 WHERE version >= 2",
                                  {},
                                  "migration 2 is partially applied; fix and remove the row"},
                      RefusalCase{"UnknownVersion",
                                  "INSERT INTO " + kTable +
                                      " (version, description, success, checksum, execution_time) "
                                      "VALUES (99, 'from a newer program', 1, zeroblob(48), 10)",
                                  {},
                                  "migration 99 was applied but is missing from this program"},
                      RefusalCase{"FailedRowBeforeUnknownVersion",
                                  "UPDATE " + kTable +
                                      " SET version = 98 WHERE version = 1;"
                                      "UPDATE " +
                                      kTable + " SET success = 0 WHERE version = 3",
                                  {},
                                  "migration 3 is partially applied; fix and remove the row"},
                      RefusalCase{
                          "RecordedChecksumChanged",
                          "UPDATE " + kTable + " SET checksum = zeroblob(48) WHERE version = 3",
                          {},
                          "migration 3 was previously applied but has been modified"},
                      RefusalCase{"AppliedTextChanged", "", 2,
                                  "migration 2 was previously applied but has been modified"}),
    [](const auto& info) { return info.param.name; });

// Version 2 creates a table and then fails. The expectations show that its partial work is gone,
// no journal row is written for it, version 3 never starts, and version 1's tables stay.
TEST(MigrationRunner, FailingMigrationLeavesNoTraceAndLaterOnesWait) {
  Database db;
  const std::vector<Migration> broken = {
      migrations()[0],
      {2, "broken", "CREATE TABLE half_done (a);\nINSERT INTO missing VALUES (1);\n"},
      {3, "later", "CREATE TABLE later (a);\n"},
  };
  std::string error;
  EXPECT_FALSE(db.migrate(broken, error));
  EXPECT_EQ(error, "migration 2 failed: no such table: missing");
  EXPECT_EQ(db.query("SELECT version FROM " + kTable), (std::vector<Row>{{"1"}}));
  EXPECT_EQ(db.scalar("SELECT count(*) FROM sqlite_master WHERE name IN ('half_done', 'later')"),
            "0");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'pets'"), "1");

  // Once the program carries a sound version 2, the next run goes on from there.
  const std::vector<Migration> fixed = {broken[0], {2, "fixed", "CREATE TABLE t2 (a);"}, broken[2]};
  // No row was ever recorded for version 2, so a changed version 2 is not a checksum mismatch. The
  // run applies 2 and 3 after the existing 1.
  db.migrate(fixed);
  EXPECT_EQ(db.query("SELECT version, description FROM " + kTable + " ORDER BY version"),
            (std::vector<Row>{{"1", "init"}, {"2", "fixed"}, {"3", "later"}}));
}

// An out-of-order list is refused, with a message mentioning "ascending".
TEST(MigrationRunner, RefusesABadListAndAnOpenTransaction) {
  Database db;
  std::string error;
  const std::vector<Migration> unordered = {{2, "two", ""}, {1, "one", ""}};
  EXPECT_FALSE(db.migrate(unordered, error));
  EXPECT_NE(error.find("ascending"), std::string::npos) << error;

  // Inside a transaction enforcement cannot be switched off, so nothing may run.
  db.exec("PRAGMA foreign_keys = ON");
  db.exec("BEGIN");
  EXPECT_FALSE(db.migrate(migrations(), error));
  EXPECT_EQ(error, "cannot switch foreign keys off for the migrations");
  // Ends the transaction the test opened before it inspects the schema.
  db.exec("ROLLBACK");
  // An empty schema shows that neither refusal created anything, not even the journal table.
  EXPECT_EQ(db.scalar("SELECT count(*) FROM sqlite_master"), "0");
}

// Rows written by a program that knew only the first migrations. The caller
// opens the migration connection with enforcement off; the runner must keep
// every row even when a caller forgets (the parameter).
class MigrationUpgrade : public ::testing::TestWithParam<bool> {};

// Seed rows are inserted positionally, so each VALUES list must match that version's column order
// exactly. Every table needs at least one row, because the check below requires each snapshot to
// be non-empty.
TEST_P(MigrationUpgrade, OlderJournalGainsTheLaterMigrationsAndKeepsEveryRow) {
  const bool foreign_keys_on = GetParam();
  Database db;
  const auto list = std::span(migrations());
  db.migrate(list.first(1));
  db.exec(R"sql(
    INSERT INTO app_settings VALUES ('locale', 'en-US', '2023-01-01T00:00:00.000Z');
    INSERT INTO pets VALUES
      ('p1', 'Mochi', 'cat', 'Ragdoll', 'female', '2020-05-01', 1, '2021-01-10', '900123',
       '/uploads/a.jpg', 'lb', 'active', NULL, 'shy', '2023-01-01T00:00:00.000Z',
       '2023-01-02T00:00:00.000Z'),
      ('p2', 'Rex', 'dog', NULL, 'male', NULL, 0, NULL, NULL, NULL, 'kg', 'archived',
       '2023-06-01', NULL, '2023-01-01T00:00:00.000Z', '2023-06-01T00:00:00.000Z');
    INSERT INTO weight_logs VALUES
      ('w1', 'p1', 4.25, '2023-01-01', 'home', NULL, 5, NULL, 't', 't'),
      ('w2', 'p1', 4.5, '2023-02-01', 'clinic', 'Dr. Lin', NULL, 'after lunch', 't', 't'),
      ('w3', 'p2', 30.0, '2023-02-01', 'other', NULL, 9, NULL, 't', 't');
    INSERT INTO weight_alerts VALUES
      ('a1', 'p1', 'fixed_gte', 5.5, 90, 'too heavy', 1, 0, NULL, 't', 't'),
      ('a2', 'p2', 'trend_drop_pct', 10.0, 30, 'losing', 0, 1, '2023-03-01', 't', 't');
    INSERT INTO health_records VALUES
      ('h1', 'p1', 'vaccine', 'FVRCP', '2023-01-05', '1 ml', 'Happy Paws', 1,
       '["/uploads/v.pdf"]', NULL, 't', 't');
    INSERT INTO inventory_items VALUES
      ('i1', 'Dewormer', 'medicine', 3, 'tablet', 1, '2025-01-01', NULL, 't', 't');
    INSERT INTO care_schedules VALUES
      ('s1', 'p1', 'Deworm', 'deworming', 'fixed', 90, '2023-01-01', '2023-04-01', 2, '20:00',
       'i1', 1, 1, 3, 1, NULL, 't', 't');
    INSERT INTO care_logs VALUES
      ('c1', 's1', 'p1', '2023-01-01', 'web', 'Ann', '2022-12-30', NULL, 'i1', 1, 'h1', NULL,
       NULL, 't');
    INSERT INTO expenses VALUES
      ('e1', 'p1', 'paid', '2023-01-05', 'medical', 'Vaccine', 1, 'JPY', 500000, 0, 500000,
       0.21, 105000, 'Happy Paws', NULL, NULL, 't', 't');
    INSERT INTO price_comparisons VALUES
      ('pc1', 'litter', 'Tofu litter', 'Brand', 6, NULL, 7.0, 'TWD', 129900, NULL, 'Shop',
       '2023-01-01', NULL, 't', 't');
    INSERT INTO food_items VALUES
      ('f1', 'both', 'Acme', 'Chicken pate', 'wet_main', '["chicken"]', 'pate', 'adult',
       NULL, 't', 't'),
      ('f2', 'cat', 'Acme', 'Kidney care', 'prescription', '[]', NULL, 'senior', 'vet only',
       't', 't');
    INSERT INTO pet_food_reviews VALUES
      ('r1', 'p1', 'f1', 'T2', 4, 'firm', 0, NULL, 't'),
      ('r2', 'p1', 'f2', 'blacklist', NULL, NULL, 1, 'itchy', 't');
    INSERT INTO wiki_notes VALUES ('n1', 'p1', 'Diet', '# Notes', '["food"]', 1, 't', 't');
    INSERT INTO notification_channels VALUES ('ch1', 'webhook', 'Hook', '{}', 1, 't', 't');
    INSERT INTO notification_logs VALUES
      ('l1', 'tok', 'due:s1', 'ch1', 'care_due', '{}', 'sent', NULL, NULL, 't');
  )sql");

  // Versions 2 and 3 are applied first so that their new tables can be seeded before the remaining
  // migrations run.
  db.migrate(list.first(3));
  // Version 2 gives an existing task the one default reminder, whatever its remind_time.
  EXPECT_EQ(db.query("SELECT remind_time, remind_times_json, is_one_time FROM care_schedules"),
            (std::vector<Row>{{"20:00", "[\"09:00\"]", "0"}}));
  // Includes soft-deleted rows, such as w2 and p3, and rows in the tables that versions 2 and 3
  // added, so the later migrations have to carry these across too.
  db.exec(R"sql(
    UPDATE weight_logs SET deleted_at = '2023-03-01T00:00:00.000Z' WHERE id = 'w2';
    UPDATE health_records SET vet_name = 'Dr. Lin', linked_expense_id = 'e1' WHERE id = 'h1';
    INSERT INTO pets (id, name, species, created_at, updated_at, deleted_at)
      VALUES ('p3', 'Ghost', 'other', 't', 't', '2023-05-05T00:00:00.000Z');
    INSERT INTO daily_intake_logs VALUES
      ('d1', 'p1', '2023-03-01', '08:30', 'food', 'f1', 'Chicken pate', 85, NULL, 90.5, NULL,
       't', 't', NULL);
    INSERT INTO vital_symptom_logs VALUES
      ('v1', 'p1', '2023-03-01', NULL, 'symptom', 'Vomiting', 3, NULL, NULL, 'd1', '[]', NULL,
       't', 't', NULL);
    INSERT INTO lab_results VALUES
      ('lr1', 'p1', 'h1', '2023-03-02', 'CREA', 'Creatinine', 1.6, 'mg/dL', 0.8, 2.4, NULL,
       NULL, 't', 't', NULL);
    INSERT INTO recurring_expenses VALUES
      ('re1', NULL, 'litter', 'Litter box', 'TWD', 39900, 30, '2023-04-01', NULL, 1, NULL,
       't', 't', NULL);
    INSERT INTO photo_diary_entries VALUES
      ('ph1', 'p1', '2023-03-03', 'Nap', NULL, '["/uploads/n.jpg"]', '[]', 't', 't', NULL);
    INSERT INTO vet_clinics VALUES
      ('vc1', 'Happy Paws', '02-1234', NULL, NULL, NULL, 'Dr. Lin', NULL, 't', 't', NULL);
    INSERT INTO pet_documents VALUES
      ('pd1', 'p1', 'microchip', 'Chip', '/uploads/c.pdf', '2020-06-01', NULL, NULL, 't', 't',
       NULL);
  )sql");

  // Each snapshot query fixes today's column list, so columns added later do not change what is
  // selected.
  std::vector<std::pair<std::string, std::vector<Row>>> before;
  for (const auto& table : db.tables()) {
    // The journal gains rows during the upgrade, so it is left out of the comparison.
    if (table == kTable) continue;
    std::string columns;
    for (const auto& row : db.query("SELECT name FROM pragma_table_info('" + table + "')")) {
      columns += (columns.empty() ? "" : ", ") + *row[0];
    }
    // ORDER BY 1 sorts by the first column rather than rowid, so row order does not depend on
    // rowids surviving.
    const std::string select = "SELECT " + columns + " FROM " + table + " ORDER BY 1";
    before.emplace_back(select, db.query(select));
  }

  // The parameter sets enforcement before the run. Afterwards the runner is expected to put the
  // setting back as it found it.
  db.exec(foreign_keys_on ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF");
  db.migrate(list);
  EXPECT_EQ(db.scalar("PRAGMA foreign_keys"), foreign_keys_on ? "1" : "0") << "restored";

  // The ordered subquery makes group_concat list each applied version once, in order:
  // "1,2,...,15".
  EXPECT_EQ(db.query("SELECT group_concat(version) FROM (SELECT version FROM " + kTable +
                     " ORDER BY version)"),
            (std::vector<Row>{{"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15"}}));
  for (const auto& [select, rows] : before) {
    EXPECT_EQ(db.query(select), rows) << select;
    // An empty snapshot would make the comparison above pass vacuously.
    EXPECT_FALSE(rows.empty()) << select;
  }
  // All three pets, p1, p2 and p3, have a NULL adoption_date, so the column was added without a
  // backfill.
  EXPECT_EQ(db.query("SELECT count(*) FROM pets WHERE adoption_date IS NULL"),
            (std::vector<Row>{{"3"}}));
  // coalesce is NULL only if every listed column is NULL, which both f1 and f2 must satisfy.
  EXPECT_EQ(db.query("SELECT count(*) FROM food_items WHERE coalesce(barcode, origin, "
                     "moisture_pct, protein_pct, fat_pct, fiber_pct, ash_pct, carb_pct, "
                     "kcal_per_100g, calcium_pct, phosphorus_pct, sodium_pct, data_source, "
                     "data_updated_at) IS NULL"),
            (std::vector<Row>{{"2"}}));
  // Nothing recorded whether an older check-in switched its task off.
  EXPECT_EQ(db.query("SELECT switched_schedule_off FROM care_logs"), (std::vector<Row>{{"0"}}));

  // The same schema as a journal created by this program.
  Database fresh;
  fresh.migrate(migrations());
  const std::string schema = "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name";
  // Compares the stored CREATE text itself, so an upgraded journal must end up textually identical
  // to a fresh one, indexes included.
  EXPECT_EQ(db.query(schema), fresh.query(schema));

  // The wider lists now hold, and the references follow the rebuilt tables.
  db.exec("PRAGMA foreign_keys = ON");
  // An empty foreign_key_check means no row points at a missing parent after the upgrade.
  EXPECT_TRUE(db.query("PRAGMA foreign_key_check").empty());
  // exec asserts SQLITE_OK, so these writes with rabbit, g, all and hay must all be accepted.
  db.exec("UPDATE pets SET species = 'rabbit', weight_unit = 'g' WHERE id = 'p1'");
  db.exec(
      "INSERT INTO pets (id, name, species, weight_unit, created_at, updated_at) "
      "VALUES ('p4', 'Bun', 'rabbit', 'g', 't', 't')");
  db.exec(
      "INSERT INTO food_items (id, species, brand, product_name, food_type, created_at, "
      "updated_at) VALUES ('f3', 'all', 'Farm', 'Timothy', 'hay', 't', 't')");
  // Deleting p2 with enforcement on must also remove its weight log w3.
  db.exec("DELETE FROM pets WHERE id = 'p2'");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM weight_logs WHERE pet_id = 'p2'"), "0");
  // Deleting f1 is expected to remove review r1 and to set intake d1's food_id to NULL.
  db.exec("DELETE FROM food_items WHERE id = 'f1'");
  EXPECT_EQ(db.query("SELECT id FROM pet_food_reviews"), (std::vector<Row>{{"r2"}}));
  EXPECT_EQ(db.query("SELECT food_id FROM daily_intake_logs"), (std::vector<Row>{{std::nullopt}}));
}

// Names the two instances Off and On after the foreign-key setting used before the upgrade.
INSTANTIATE_TEST_SUITE_P(ForeignKeys, MigrationUpgrade, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

}  // namespace
