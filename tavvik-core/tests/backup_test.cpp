// Full-backup export and import, spoken to over HTTP and checked with the
// tests' own ZIP reader and plain SQLite.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <future>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tavvik/backup/archive.h"
#include "tavvik/http/request.h"
#include "tavvik/util/clock.h"

#include "backup/import_plan.h"
#include "backup/support.h"
#include "db/migrations.h"
#include "db/raw.h"
#include "support/fake_clock.h"
#include "support/fake_disk.h"
#include "support/files.h"
#include "support/journal_fixture.h"
#include "support/step_hold.h"
#include "support/test_server.h"
#include "support/zip_tools.h"

namespace tavvik::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNotAJournal = "備份檔中的 tavvik.db 不是可辨識的日誌資料庫";
constexpr const char* kDigestMismatch = "備份檔 SHA-256 完整性校驗失敗，檔案可能已損毀";
constexpr const char* kBrokenConstraint = "備份檔中的 tavvik.db 有資料列違反資料表的約束: ";
// A restore refused for room before it unpacks anything, whichever entry
// did not fit.
constexpr const char* kNoSpace = "讀取備份內容失敗: 磁碟可用空間不足，尚缺 *";

// 2025-03-01T23:30:00.000Z
constexpr std::int64_t kMarch1Late = 1740871800000;

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

std::map<std::string, std::string> folder_files(const fs::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    out[e.path().filename().string()] = e.is_regular_file() ? read_file(e.path()) : "<dir>";
  }
  return out;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& [name, _] : folder_files(dir)) out.insert(name);
  return out;
}

const ZipEntry* find_entry(const ZipArchiveView& zip, const std::string& name) {
  for (const auto& e : zip.entries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// A manifest in the export's pretty form.
std::string manifest_text(const std::string& digest, int uploads = 0) {
  return "{\n  \"format\": \"tavvik-archive-v1\",\n  \"exported_at\": "
         "\"2025-03-01T23:30:00.000Z\",\n"
         "  \"app_version\": \"1.0.0\",\n  \"schema_version\": 3,\n  \"db_sha256\": \"" +
         digest + "\",\n  \"uploads_count\": " + std::to_string(uploads) + "\n}";
}

// Runs `sql` on a copy of a database file's bytes and gives the new bytes.
std::string altered_db(const std::string& db_bytes, const std::string& sql) {
  TempDir dir;
  const fs::path p = dir.path() / "x.db";
  write_file(p, db_bytes);
  sqlite3* db = nullptr;
  sqlite3_open(p.c_str(), &db);
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    ADD_FAILURE() << "fixture sql failed: " << (err ? err : "");
    sqlite3_free(err);
  }
  sqlite3_close_v2(db);
  return read_file(p);
}

// The same database with its text stored as UTF-16: the schema is run again
// on a UTF-16 database and every row copied value by value.
std::string utf16_copy(const std::string& db_bytes) {
  TempDir dir;
  write_file(dir.path() / "in.db", db_bytes);
  sqlite3* in = nullptr;
  sqlite3* out = nullptr;
  sqlite3_open((dir.path() / "in.db").c_str(), &in);
  sqlite3_open((dir.path() / "out.db").c_str(), &out);
  auto run = [&](sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      ADD_FAILURE() << "fixture sql failed: " << (err ? err : "") << " in " << sql;
      sqlite3_free(err);
    }
  };
  run(out, "PRAGMA encoding = 'UTF-16le'; BEGIN");
  std::vector<std::pair<std::string, std::string>> tables;
  std::vector<std::string> others;
  sqlite3_stmt* schema = nullptr;
  sqlite3_prepare_v2(in,
                     "SELECT type, name, sql FROM sqlite_master "
                     "WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%'",
                     -1, &schema, nullptr);
  while (sqlite3_step(schema) == SQLITE_ROW) {
    const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(schema, 0));
    const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(schema, 1));
    const std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(schema, 2));
    if (type == "table") {
      tables.emplace_back(name, sql);
    } else {
      others.push_back(sql);
    }
  }
  sqlite3_finalize(schema);
  for (const auto& [name, sql] : tables) {
    run(out, sql);
    sqlite3_stmt* read = nullptr;
    sqlite3_prepare_v2(in, ("SELECT * FROM \"" + name + "\"").c_str(), -1, &read, nullptr);
    const int n = sqlite3_column_count(read);
    std::string params;
    for (int i = 1; i <= n; ++i) params += (i > 1 ? ",?" : "?");
    sqlite3_stmt* write = nullptr;
    sqlite3_prepare_v2(out, ("INSERT INTO \"" + name + "\" VALUES (" + params + ")").c_str(), -1,
                       &write, nullptr);
    while (sqlite3_step(read) == SQLITE_ROW) {
      for (int i = 0; i < n; ++i) sqlite3_bind_value(write, i + 1, sqlite3_column_value(read, i));
      EXPECT_EQ(sqlite3_step(write), SQLITE_DONE) << sqlite3_errmsg(out);
      sqlite3_reset(write);
    }
    sqlite3_finalize(read);
    sqlite3_finalize(write);
  }
  for (const auto& sql : others) run(out, sql);
  run(out, "COMMIT");
  sqlite3_close_v2(in);
  sqlite3_close_v2(out);
  return read_file(dir.path() / "out.db");
}

// Removes a test hook however the test ends.
struct StopAfterCommit {
  StopAfterCommit() {
    backup::detail::set_stop_after_commit_for_tests([] { return true; });
  }
  ~StopAfterCommit() { backup::detail::set_stop_after_commit_for_tests(nullptr); }
};
struct SyncEachMax {
  explicit SyncEachMax(std::optional<std::size_t> files) {
    backup::detail::set_sync_each_max_for_tests(files);
  }
  ~SyncEachMax() { backup::detail::set_sync_each_max_for_tests(std::nullopt); }
};
struct ArchiveCaps {
  ArchiveCaps(std::uint64_t entries, std::uint64_t directory_bytes) {
    backup::detail::set_archive_caps_for_tests(
        backup::detail::ArchiveCaps{entries, directory_bytes});
  }
  ~ArchiveCaps() { backup::detail::set_archive_caps_for_tests(std::nullopt); }
};

// Names of the temporary files the server writes in `backups`.
std::set<std::string> temporary_files(const fs::path& backups) {
  std::set<std::string> out;
  for (const auto& name : names_in(backups)) {
    if (!name.starts_with("pre-import-") && !name.starts_with("pre-migrate-")) out.insert(name);
  }
  return out;
}

// The database entry of a fresh export of a seeded journal.
struct Exported {
  std::string archive;
  std::string db;
};
Exported export_seeded() {
  TestServer src;
  {
    DirectDb db(src.data_dir());
    seed_journal(db);
  }
  auto r = src.get("/api/v1/backup/export");
  EXPECT_EQ(r.status, 200);
  auto zip = read_zip(r.body);
  EXPECT_TRUE(zip);
  return {r.body, zip ? find_entry(*zip, "tavvik.db")->data : std::string()};
}

// `db`, `attachments` empty attachments stored as uploads/e0, e1, ... and
// the manifest.
std::string archive_of(const std::string& db, std::size_t attachments) {
  ZipBuilder zip;
  zip.add("tavvik.db", db);
  ZipBuilder::Options stored;
  stored.deflate = false;
  for (std::size_t i = 0; i < attachments; ++i)
    zip.add("uploads/e" + std::to_string(i), "", stored);
  zip.add("manifest.json", manifest_text(sha256_hex(db), static_cast<int>(attachments)));
  return zip.finish();
}

// ---------------------------------------------------------------- export

TEST(BackupExport, ArchiveHoldsDatabaseAttachmentsAndManifestInOrder) {
  util::ScopedClock clock(std::make_shared<util::FakeClock>(kMarch1Late));
  TestServer srv;
  {
    DirectDb db(srv.data_dir());
    seed_journal(db);
  }
  const fs::path uploads = srv.data_dir() / "uploads";
  write_file(uploads / "a.jpg", std::string("\xff\xd8\xff\xe0 jpeg bytes", 15));
  write_file(uploads / "b.pdf", "%PDF-1.4 document");
  fs::create_directories(uploads / "sub");
  write_file(uploads / "sub" / "hidden.jpg", "not archived");
  write_file(uploads / std::string("bad\xff.jpg"), "name is not UTF-8");

  auto r = srv.get("/api/v1/backup/export");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("Content-Type"), "application/zip");
  EXPECT_EQ(r.header("Content-Disposition"),
            "attachment; filename=\"fernwhist-backup-2025-03-01.fernwhist\"");

  std::string error;
  auto zip = read_zip(r.body, &error);
  ASSERT_TRUE(zip) << error;
  EXPECT_EQ(zip->comment_length, 0);
  EXPECT_FALSE(zip->zip64);
  ASSERT_EQ(zip->entries.size(), 4u);
  EXPECT_EQ(zip->entries.front().name, "tavvik.db");
  EXPECT_EQ(zip->entries.back().name, "manifest.json");
  std::set<std::string> attachments{zip->entries[1].name, zip->entries[2].name};
  EXPECT_EQ(attachments, (std::set<std::string>{"uploads/a.jpg", "uploads/b.pdf"}));
  for (const auto& e : zip->entries) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.method, 8);
    EXPECT_EQ(e.made_by >> 8, 3);
    EXPECT_EQ(e.external_attributes, 0100644u << 16);
    EXPECT_EQ(e.dos_date, 0x21);  // 1980-01-01
    EXPECT_EQ(e.dos_time, 0);
    EXPECT_EQ(e.extra_length, 0);
    EXPECT_EQ(e.local_extra_length, 0);
  }
  EXPECT_EQ(find_entry(*zip, "uploads/a.jpg")->data, read_file(uploads / "a.jpg"));
  EXPECT_EQ(find_entry(*zip, "uploads/b.pdf")->data, "%PDF-1.4 document");

  const std::string& db_bytes = zip->entries.front().data;
  EXPECT_EQ(zip->entries.back().data, manifest_text(sha256_hex(db_bytes), 2));

  DirectDb live(srv.data_dir());
  EXPECT_EQ(live.scalar("SELECT value FROM app_settings WHERE key = 'last_backup_at'"),
            "2025-03-01T23:30:00.000Z");

  // The copy is a whole journal that plain SQLite opens.
  TempDir dir;
  write_file(dir.path() / "tavvik.db", db_bytes);
  DirectDb opened(dir.path());
  EXPECT_EQ(opened.scalar("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(opened.scalar("SELECT name FROM pets WHERE id = 'P1'"), "Mochi");
  EXPECT_EQ(opened.count("SELECT count(*) FROM _tavvik_migrations"),
            static_cast<long long>(db::migrations().size()));
  EXPECT_EQ(opened.scalar("SELECT value FROM app_settings WHERE key = 'locale'"), "en-US");

  // Nothing of the export stays behind.
  EXPECT_EQ(names_in(srv.data_dir() / "backups"), std::set<std::string>{});
}

// An upload's temporary file never sits in `uploads`, a start removes those
// a crash left there, and no archive carries a dot file of that folder.
TEST(BackupExport, CarriesNoTemporaryFileOfTheUploads) {
  TestServer srv;
  const fs::path uploads = srv.data_dir() / "uploads";
  const std::string boundary = "tavvik-test-boundary-upload";
  httplib::Client client(srv.base_url());
  const auto res = client.Post("/api/v1/uploads", srv.auth_headers(),
                               "--" + boundary +
                                   "\r\nContent-Disposition: form-data; name=\"file\"; "
                                   "filename=\"p.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n"
                                   "jpeg\r\n--" +
                                   boundary + "--\r\n",
                               "multipart/form-data; boundary=" + boundary);
  ASSERT_TRUE(res);
  HttpResult stored;
  stored.status = res->status;
  stored.body = res->body;
  ASSERT_EQ(stored.status, 201) << stored.body;
  // Staged outside `uploads`, and gone from where it was staged.
  EXPECT_EQ(names_in(srv.data_dir() / "backups"), std::set<std::string>{});
  const std::string photo = stored.json()["filename"];
  srv.stop();
  const std::string leftover = ".01ABCDEFGHJKMNPQRSTVWXYZ00.jpg.partial";
  write_file(uploads / leftover, "cut off by a crash");
  write_file(uploads / ".keep", "no attachment");
  srv.restart();
  EXPECT_EQ(names_in(uploads), (std::set<std::string>{photo, ".keep"}));

  auto r = srv.get("/api/v1/backup/export");
  ASSERT_EQ(r.status, 200) << r.body;
  auto zip = read_zip(r.body);
  ASSERT_TRUE(zip);
  std::set<std::string> names;
  for (const auto& e : zip->entries) names.insert(e.name);
  EXPECT_EQ(names, (std::set<std::string>{"tavvik.db", "uploads/" + photo, "manifest.json"}));
}

TEST(BackupExport, MissingOrEmptyUploadsGiveTwoEntries) {
  TestServer srv;
  for (bool remove : {false, true}) {
    if (remove) fs::remove_all(srv.data_dir() / "uploads");
    auto r = srv.get("/api/v1/backup/export");
    ASSERT_EQ(r.status, 200) << r.body;
    auto zip = read_zip(r.body);
    ASSERT_TRUE(zip);
    ASSERT_EQ(zip->entries.size(), 2u);
    EXPECT_EQ(zip->entries[0].name, "tavvik.db");
    EXPECT_EQ(zip->entries[1].name, "manifest.json");
    EXPECT_NE(zip->entries[1].data.find("\"uploads_count\": 0\n}"), std::string::npos);
  }
}

// The archive opens in the standard tools: unzip tests every entry and the
// sqlite3 shell reads the database.
TEST(BackupExport, StandardToolsReadTheArchive) {
  if (std::system("command -v unzip >/dev/null 2>&1 && command -v sqlite3 >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "unzip or sqlite3 not installed";
  }
  TestServer srv;
  {
    DirectDb db(srv.data_dir());
    seed_journal(db);
  }
  write_file(srv.data_dir() / "uploads" / "a.jpg", "jpeg");
  auto r = srv.get("/api/v1/backup/export");
  ASSERT_EQ(r.status, 200);
  TempDir dir;
  write_file(dir.path() / "journal.fernwhist", r.body);
  const std::string d = dir.path().string();
  EXPECT_EQ(std::system(("unzip -tq '" + d + "/journal.fernwhist' >/dev/null").c_str()), 0);
  ASSERT_EQ(std::system(("cd '" + d + "' && unzip -q journal.fernwhist").c_str()), 0);
  EXPECT_EQ(read_file(dir.path() / "uploads" / "a.jpg"), "jpeg");
  EXPECT_EQ(
      std::system(
          ("sqlite3 '" + d + "/tavvik.db' 'SELECT name FROM pets' > '" + d + "/out.txt'").c_str()),
      0);
  EXPECT_EQ(read_file(dir.path() / "out.txt"), "Mochi\n");
}

// ---------------------------------------------------------------- import

TEST(BackupImport, OverwriteGivesBackEveryRowAndAttachment) {
  util::ScopedClock clock(std::make_shared<util::FakeClock>(kMarch1Late));
  TestServer srv;
  const fs::path uploads = srv.data_dir() / "uploads";
  {
    DirectDb db(srv.data_dir());
    seed_journal(db);
  }
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 131) & 0xFF);
  write_file(uploads / "a.jpg", binary);
  write_file(uploads / "b.pdf", "%PDF-1.4");
  auto exported = srv.get("/api/v1/backup/export");
  ASSERT_EQ(exported.status, 200);
  auto zip = read_zip(exported.body);
  ASSERT_TRUE(zip);
  TempDir copy_dir;
  write_file(copy_dir.path() / "tavvik.db", find_entry(*zip, "tavvik.db")->data);
  const Dump at_export = dump_journal(copy_dir.path() / "tavvik.db");

  // Change the journal in every way the import must undo.
  {
    DirectDb db(srv.data_dir());
    db.exec(R"sql(
      UPDATE pets SET name = 'Changed', updated_at = '2030-01-01T00:00:00.000Z';
      DELETE FROM lab_results;
      INSERT INTO vet_clinics (id,name,created_at,updated_at) VALUES ('V2','New','x','2030-01-01T00:00:00.000Z');
      UPDATE app_settings SET value = 'zh-CN' WHERE key = 'locale';
    )sql");
  }
  write_file(uploads / "a.jpg", "overwritten locally");
  write_file(uploads / "local-only.png", "stays");
  const Dump before_import = dump_journal(srv.data_dir() / "tavvik.db");

  auto r = import_archive(srv, "overwrite", exported.body);
  ASSERT_EQ(r.status, 200) << r.body;
  std::size_t rows = 0;
  for (const auto& [_, v] : at_export) rows += v.size();
  EXPECT_EQ(r.body, "{\"mode\":\"overwrite\",\"tables_processed\":22,\"rows_applied\":" +
                        std::to_string(rows) +
                        ",\"uploads_restored\":2,\"exported_at\":\"2025-03-01T23:30:00.000Z\"}");

  // Every table holds exactly the archive's rows, settings included, but for
  // the last backup's time: the copy was taken before the export stored it,
  // and the restored journal counts from that export.
  const Dump after = dump_journal(srv.data_dir() / "tavvik.db");
  auto but_last_backup = [](std::vector<std::string> rows) {
    std::erase_if(rows, [](const std::string& row) {
      return row.find("'last_backup_at'") != std::string::npos;
    });
    return rows;
  };
  for (const auto& table : kCopiedTables) {
    EXPECT_EQ(but_last_backup(after.at(table)), but_last_backup(at_export.at(table))) << table;
  }
  DirectDb db(srv.data_dir());
  EXPECT_EQ(db.scalar("SELECT value FROM app_settings WHERE key = 'locale'"), "en-US");
  EXPECT_EQ(db.scalar("SELECT value FROM app_settings WHERE key = 'last_backup_at'"),
            "2025-03-01T23:30:00.000Z");
  EXPECT_EQ(db.scalar("PRAGMA foreign_key_check"), "");
  EXPECT_EQ(read_file(uploads / "a.jpg"), binary);
  EXPECT_EQ(read_file(uploads / "b.pdf"), "%PDF-1.4");
  EXPECT_EQ(read_file(uploads / "local-only.png"), "stays");
  // The snapshot holds the journal as it was just before the import.
  EXPECT_EQ(dump_journal(srv.data_dir() / "backups" / "pre-import-20250301-233000.db"),
            before_import);

  // One snapshot per import, even within the same second, pruned to three;
  // no temporary file stays behind.
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(import_archive(srv, "overwrite", exported.body).status, 200);
  srv.state().background->drain();  // replaced files go after the reply
  auto backups = names_in(srv.data_dir() / "backups");
  EXPECT_EQ(backups, (std::set<std::string>{"pre-import-20250301-233000_1.db",
                                            "pre-import-20250301-233000_2.db",
                                            "pre-import-20250301-233000_3.db"}));
  EXPECT_EQ(names_in(uploads), (std::set<std::string>{"a.jpg", "b.pdf", "local-only.png"}));

  // Merged into an empty journal, the archive gives the same rows (the
  // settings of both journals were seeded at the same moment and tie).
  TestServer fresh;
  auto merged = import_archive(fresh, "merge", exported.body);
  ASSERT_EQ(merged.status, 200) << merged.body;
  const Dump merged_dump = dump_journal(fresh.data_dir() / "tavvik.db");
  for (const auto& table : kCopiedTables) {
    if (table == "app_settings") continue;
    EXPECT_EQ(merged_dump.at(table), at_export.at(table)) << table;
  }
  EXPECT_EQ(read_file(fresh.data_dir() / "uploads" / "a.jpg"), binary);
}

// The archive's settings were copied before its export stored its own time:
// a journal restored from it counts its last backup from that export at the
// earliest (by time, not text), so a fresh restore is neither "never backed
// up" nor due. A merge never moves this journal's own time back.
TEST(BackupImport, RestoredJournalCountsItsLastBackupFromTheArchive) {
  auto clock = std::make_shared<util::FakeClock>(kMarch1Late);
  util::ScopedClock scoped(clock);
  TestServer src;
  DirectDb(src.data_dir()).insert_pet("P1");
  auto never = src.get("/api/v1/backup/export");  // stores nothing, made at 23:30
  ASSERT_EQ(never.status, 200);
  clock->advance_ms(60'000);
  auto again = src.get("/api/v1/backup/export");  // stores 23:30, made at 23:31
  ASSERT_EQ(again.status, 200);
  const std::string db = find_entry(*read_zip(never.body), "tavvik.db")->data;
  // Archives whose stored time is set by hand; their manifest says 23:30.
  auto stored = [&](const std::string& value, const std::string& exported_at = "") {
    std::string bytes = altered_db(
        db, "INSERT INTO app_settings (key, value, updated_at) VALUES ('last_backup_at', '" +
                value + "', '2025-03-01T00:00:00.000Z')");
    std::string manifest = manifest_text(sha256_hex(bytes));
    if (!exported_at.empty()) {
      manifest.replace(manifest.find("2025-03-01T23:30:00.000Z"), 24, exported_at);
    }
    return ZipBuilder().add("tavvik.db", bytes).add("manifest.json", manifest).finish();
  };
  struct Case {
    const char* name;
    std::string archive;
    std::string last_backup_at;
  };
  const std::vector<Case> cases = {
      {"first backup", never.body, "2025-03-01T23:30:00.000Z"},
      {"backed up before", again.body, "2025-03-01T23:31:00.000Z"},
      {"stored earlier, though its text sorts later", stored("2025-03-02T07:00:00+08:00"),
       "2025-03-01T23:30:00.000Z"},
      {"stored later than the export", stored("2025-03-02T00:00:00.000Z"),
       "2025-03-02T00:00:00.000Z"},
      {"stored unreadable", stored("garbled"), "2025-03-01T23:30:00.000Z"},
      {"export time unreadable", stored("2025-02-01T00:00:00.000Z", "yesterday!!!!!!!!!!!!!!!"),
       "2025-02-01T00:00:00.000Z"},
  };
  clock->advance_ms(60'000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer dst;
    ASSERT_EQ(import_archive(dst, "overwrite", c.archive).status, 200);
    auto status = dst.get("/api/v1/backup/reminder-status").json();
    EXPECT_EQ(status["last_backup_at"], c.last_backup_at);
    EXPECT_EQ(status["is_due"], false);
  }

  // A merge: this journal's later backup stays, even against an archive row
  // stamped newer that holds an earlier time.
  TestServer dst;
  clock->advance_ms(60'000);
  ASSERT_EQ(dst.get("/api/v1/backup/export").status, 200);  // 23:33
  for (const auto& archive : {again.body, stored("2025-02-01T00:00:00.000Z")}) {
    DirectDb(dst.data_dir())
        .exec(
            "UPDATE app_settings SET updated_at = '2025-01-01T00:00:00.000Z' WHERE key = "
            "'last_backup_at'");
    ASSERT_EQ(import_archive(dst, "merge", archive).status, 200);
    EXPECT_EQ(dst.get("/api/v1/backup/reminder-status").json()["last_backup_at"],
              "2025-03-01T23:33:00.000Z");
  }
}

TEST(BackupImport, MergeKeepsTheNewerRow) {
  // Both journals seed their settings at the same moment: those rows tie.
  util::ScopedClock clock(std::make_shared<util::FakeClock>(kMarch1Late));
  // The archive: pets P1..P4 at T, P2 a newer tombstone, a review FR-A of
  // P1/F1 older than the local one and FR-B of P1/F2 newer than the local one.
  TestServer src;
  {
    DirectDb db(src.data_dir());
    db.exec(R"sql(
      INSERT INTO pets (id,name,species,created_at,updated_at,deleted_at) VALUES
        ('P1','Archive same','cat','2025-01-01T00:00:00.000Z','2025-03-01T10:00:00.000Z',NULL),
        ('P2','Archive newer','cat','2025-01-01T00:00:00.000Z','2025-03-01T10:00:00.001Z','2025-03-01T10:00:00.001Z'),
        ('P3','Archive older','cat','2025-01-01T00:00:00.000Z','2025-02-01T00:00:00.000Z',NULL),
        ('P4','Archive only','dog','2025-01-01T00:00:00.000Z','2025-01-01T00:00:00.000Z',NULL);
      INSERT INTO food_items (id,species,brand,product_name,food_type,created_at,updated_at) VALUES
        ('F1','cat','b','one','dry','2025-01-01T00:00:00.000Z','2025-01-01T00:00:00.000Z'),
        ('F2','cat','b','two','dry','2025-01-01T00:00:00.000Z','2025-01-01T00:00:00.000Z');
      INSERT INTO pet_food_reviews (id,pet_id,food_id,tier,updated_at) VALUES
        ('FR-A','P1','F1','blacklist','2025-04-01T00:00:00.000Z'),
        ('FR-B','P1','F2','T1','2025-06-01T00:00:00.000Z');
      INSERT INTO care_schedules (id,title,category,interval_days,next_due_date,created_at,updated_at) VALUES
        ('S1','Litter','litter',1,'2025-01-02','2025-01-01T00:00:00.000Z','2025-01-01T00:00:00.000Z');
      INSERT INTO care_logs (id,schedule_id,completed_at,prev_due_date,created_at,notes) VALUES
        ('C1','S1','2025-01-01','2025-01-01','2025-01-01T00:00:00.000Z','archive');
    )sql");
  }
  write_file(src.data_dir() / "uploads" / "same.jpg", "archive version");
  write_file(src.data_dir() / "uploads" / "new.jpg", "new file");
  auto exported = src.get("/api/v1/backup/export");
  ASSERT_EQ(exported.status, 200);

  TestServer dst;
  {
    DirectDb db(dst.data_dir());
    db.exec(R"sql(
      INSERT INTO pets (id,name,species,created_at,updated_at) VALUES
        ('P1','Local same','cat','2025-01-01T00:00:00.000Z','2025-03-01T10:00:00.000Z'),
        ('P2','Local older','cat','2025-01-01T00:00:00.000Z','2025-03-01T10:00:00.000Z'),
        ('P3','Local newer','cat','2025-01-01T00:00:00.000Z','2025-03-01T00:00:00.000Z'),
        ('P9','Local only','cat','2025-01-01T00:00:00.000Z','2025-03-01T00:00:00.000Z');
      INSERT INTO weight_logs (id,pet_id,weight_kg,recorded_at,created_at,updated_at) VALUES
        ('W2','P2',3.5,'2025-03-01','2025-01-01T00:00:00.000Z','2099-01-01T00:00:00.000Z');
      INSERT INTO food_items (id,species,brand,product_name,food_type,created_at,updated_at) VALUES
        ('F1','cat','b','one','dry','2025-01-01T00:00:00.000Z','2025-01-01T00:00:00.000Z'),
        ('F2','cat','b','two','dry','2025-01-01T00:00:00.000Z','2025-01-01T00:00:00.000Z');
      INSERT INTO pet_food_reviews (id,pet_id,food_id,tier,updated_at) VALUES
        ('FR-L1','P1','F1','T1','2025-05-01T00:00:00.000Z'),
        ('FR-L2','P1','F2','T3','2025-05-01T00:00:00.000Z');
      INSERT INTO care_schedules (id,title,category,interval_days,next_due_date,created_at,updated_at) VALUES
        ('S1','Litter','litter',1,'2025-01-02','2025-01-01T00:00:00.000Z','2025-01-01T00:00:00.000Z');
      INSERT INTO care_logs (id,schedule_id,completed_at,prev_due_date,created_at,notes) VALUES
        ('C1','S1','2025-01-01','2025-01-01','2025-01-01T00:00:00.000Z','local');
    )sql");
  }
  write_file(dst.data_dir() / "uploads" / "same.jpg", "local version");

  auto r = import_archive(dst, "merge", exported.body);
  ASSERT_EQ(r.status, 200) << r.body;
  auto j = r.json();
  EXPECT_EQ(j["mode"], "merge");
  EXPECT_EQ(j["tables_processed"], 22);
  EXPECT_EQ(j["uploads_restored"], 1);
  // Inserts run: P2, P4 and FR-B (the check-ins C1 are made at the same
  // moment, so the local one stays).
  EXPECT_EQ(j["rows_applied"], 3);

  DirectDb db(dst.data_dir());
  EXPECT_EQ(db.scalar("SELECT name FROM pets WHERE id = 'P1'"), "Local same");
  EXPECT_EQ(db.scalar("SELECT name || '/' || deleted_at FROM pets WHERE id = 'P2'"),
            "Archive newer/2025-03-01T10:00:00.001Z");
  EXPECT_EQ(db.scalar("SELECT name FROM pets WHERE id = 'P3'"), "Local newer");
  EXPECT_EQ(db.scalar("SELECT name FROM pets WHERE id = 'P4'"), "Archive only");
  EXPECT_EQ(db.scalar("SELECT name FROM pets WHERE id = 'P9'"), "Local only");
  // Replacing a parent leaves its children alone.
  EXPECT_EQ(db.count("SELECT count(*) FROM weight_logs WHERE id = 'W2' AND pet_id = 'P2'"), 1);
  // The newer local review stays although the archive's has another id.
  EXPECT_EQ(db.scalar("SELECT id || '/' || tier FROM pet_food_reviews WHERE food_id = 'F1'"),
            "FR-L1/T1");
  EXPECT_EQ(db.scalar("SELECT id || '/' || tier FROM pet_food_reviews WHERE food_id = 'F2'"),
            "FR-B/T1");
  EXPECT_EQ(db.scalar("SELECT notes FROM care_logs WHERE id = 'C1'"), "local");
  EXPECT_EQ(read_file(dst.data_dir() / "uploads" / "same.jpg"), "local version");
  EXPECT_EQ(read_file(dst.data_dir() / "uploads" / "new.jpg"), "new file");

  // Importing the same archive again writes nothing.
  auto again = import_archive(dst, "merge", exported.body);
  ASSERT_EQ(again.status, 200);
  EXPECT_EQ(again.json()["rows_applied"], 0);
  EXPECT_EQ(again.json()["uploads_restored"], 0);
}

// Refusals, in both modes: the message of the step and nothing changed.
TEST(BackupImport, RefusedArchivesChangeNothing) {
  const Exported good = export_seeded();
  const std::string& db = good.db;
  const std::string digest = sha256_hex(db);
  auto archive_with = [](const std::string& db_bytes, const std::string& manifest) {
    return ZipBuilder().add("tavvik.db", db_bytes).add("manifest.json", manifest).finish();
  };
  auto journal_with = [&](const std::string& sql) {
    std::string bytes = altered_db(db, sql);
    return archive_with(bytes, manifest_text(sha256_hex(bytes)));
  };
  std::string upper = digest;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string flipped = db;
  flipped[flipped.size() / 2] ^= 0x01;
  std::string plain_sqlite;
  {
    TempDir dir;
    sqlite3* raw = nullptr;
    sqlite3_open((dir.path() / "p.db").c_str(), &raw);
    sqlite3_exec(raw, "CREATE TABLE pets (id TEXT PRIMARY KEY, name TEXT)", nullptr, nullptr,
                 nullptr);
    sqlite3_close_v2(raw);
    plain_sqlite = read_file(dir.path() / "p.db");
  }
  ZipBuilder::Options short_size;
  short_size.declared_size = static_cast<std::uint32_t>(db.size() - 512);
  ZipBuilder::Options short_attachment;
  short_attachment.declared_size = 4;
  // Far past any disk: refused before a byte is inflated.
  ZipBuilder::Options vast;
  vast.declared_size = std::uint64_t{1} << 52;

  struct Case {
    const char* what;
    std::string bytes;
    std::string message;  // a trailing '*' matches any rest
  };
  const std::vector<Case> cases = {
      {"not a ZIP", "PK not really", "無效的 .fernwhist / .tavvik 備份檔格式: *"},
      {"no manifest", ZipBuilder().add("tavvik.db", db).finish(), "備份檔缺少 manifest.json"},
      {"manifest lacks a key",
       archive_with(
           db,
           R"({"format":"x","exported_at":"t","app_version":"1","schema_version":3,"uploads_count":0})"),
       "manifest.json 格式錯誤: missing field `db_sha256`"},
      {"manifest repeats a key", archive_with(db, "{\"format\":\"a\",\"format\":\"b\"}"),
       "manifest.json 格式錯誤: *"},
      {"manifest negative count",
       archive_with(
           db,
           R"({"format":"x","exported_at":"t","app_version":"1","schema_version":3,"db_sha256":")" +
               digest + R"(","uploads_count":-1})"),
       "manifest.json 格式錯誤: uploads_count: invalid value: integer `-1`, expected u64"},
      {"no database", ZipBuilder().add("manifest.json", manifest_text(digest)).finish(),
       "備份檔缺少 tavvik.db"},
      {"upper-case digest", archive_with(db, manifest_text(upper)), kDigestMismatch},
      {"database bytes changed", archive_with(flipped, manifest_text(digest)), kDigestMismatch},
      {"database inflates past its size",
       ZipBuilder()
           .add("tavvik.db", db, short_size)
           .add("manifest.json", manifest_text(digest))
           .finish(),
       "讀取 tavvik.db 失敗: *"},
      {"attachment inflates past its size",
       ZipBuilder()
           .add("tavvik.db", db)
           .add("uploads/y.jpg", std::string(100000, 'y'), short_attachment)
           .add("manifest.json", manifest_text(digest))
           .finish(),
       "讀取附件 y.jpg 失敗: *"},
      {"database larger than the free disk space",
       ZipBuilder().add("tavvik.db", db, vast).add("manifest.json", manifest_text(digest)).finish(),
       kNoSpace},
      {"attachments larger than the free disk space",
       ZipBuilder()
           .add("tavvik.db", db)
           .add("uploads/y.jpg", "small", vast)
           .add("manifest.json", manifest_text(digest))
           .finish(),
       kNoSpace},
      {"the same with ZIP64 end records",
       ZipBuilder()
           .add("tavvik.db", db)
           .add("uploads/y.jpg", "small", vast)
           .add("manifest.json", manifest_text(digest))
           .zip64_end()
           .finish(),
       kNoSpace},
      {"plain SQLite database", archive_with(plain_sqlite, manifest_text(sha256_hex(plain_sqlite))),
       kNotAJournal},
      {"not a database at all", archive_with("just text", manifest_text(sha256_hex("just text"))),
       kNotAJournal},
      {"no bookkeeping table", journal_with("DROP TABLE _tavvik_migrations"), kNotAJournal},
      {"unknown migration",
       journal_with("INSERT INTO _tavvik_migrations (version, description, success, checksum, "
                    "execution_time) "
                    "VALUES (99, 'future', 1, x'00', 0)"),
       kNotAJournal},
      {"a table missing", journal_with("DROP TABLE vet_clinics"), kNotAJournal},
      {"a view in place of a table",
       journal_with("DROP TABLE wiki_notes; CREATE VIEW wiki_notes AS SELECT * FROM pets"),
       kNotAJournal},
      {"a column this program lacks",
       journal_with("ALTER TABLE pets ADD COLUMN \"x\"\") VALUES (1); DROP TABLE pets; --\" TEXT"),
       kNotAJournal},
      {"a row breaks a CHECK constraint",
       // Newer than the live row, so that the merge writes it too.
       journal_with("PRAGMA ignore_check_constraints = ON; UPDATE pets SET species = 'robot', "
                    "updated_at = '2030-01-01T00:00:00.000Z'"),
       std::string(kBrokenConstraint) + "CHECK constraint failed: *"},
      {"text stored as UTF-16",
       [&] {
         const std::string utf16 = utf16_copy(db);
         return archive_with(utf16, manifest_text(sha256_hex(utf16)));
       }(),
       "備份檔中的 tavvik.db 使用不支援的文字編碼: UTF-16le"},
  };

  TestServer srv;
  {
    DirectDb live(srv.data_dir());
    seed_journal(live);
    live.exec("UPDATE pets SET name = 'Live'");
  }
  write_file(srv.data_dir() / "uploads" / "x.jpg", "live file");
  const Dump before = dump_journal(srv.data_dir() / "tavvik.db");
  const auto uploads_before = folder_files(srv.data_dir() / "uploads");

  for (const auto& c : cases) {
    for (const char* mode : {"overwrite", "merge"}) {
      SCOPED_TRACE(std::string(c.what) + " / " + mode);
      auto r = import_archive(srv, mode, c.bytes);
      EXPECT_EQ(r.status, 400) << r.body;
      const std::string got = message_of(r);
      if (c.message.ends_with('*')) {
        EXPECT_TRUE(got.starts_with(c.message.substr(0, c.message.size() - 1))) << got;
      } else {
        EXPECT_EQ(got, c.message);
      }
      EXPECT_EQ(dump_journal(srv.data_dir() / "tavvik.db"), before);
      EXPECT_EQ(folder_files(srv.data_dir() / "uploads"), uploads_before);
      EXPECT_EQ(names_in(srv.data_dir() / "backups"), std::set<std::string>{});
    }
  }
}

TEST(BackupImport, UploadAndModeErrors) {
  TestServer srv;
  const Exported good = export_seeded();
  struct Case {
    const char* what;
    std::string query;
    std::string body;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"mode in capitals", "?mode=Merge", good.archive, "匯入模式必須為 overwrite 或 merge"},
      {"unknown mode", "?mode=replace", good.archive, "匯入模式必須為 overwrite 或 merge"},
      {"empty upload before a bad mode", "?mode=bad", "", "備份檔不可為空"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = srv.upload("/api/v1/backup/import" + c.query, "file", "x.fernwhist", c.body,
                        "application/octet-stream");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(message_of(r), c.message);
  }

  auto headers = srv.auth_headers();
  headers.emplace("Content-Type", "multipart/form-data; boundary=XyZ");
  auto none = srv.raw("POST", "/api/v1/backup/import", "--XyZ--\r\n", headers);
  EXPECT_EQ(none.status, 400);
  EXPECT_EQ(message_of(none), "請上傳 .fernwhist 備份檔");

  // The first part is the archive whatever its field name; later parts are
  // not read. Without a mode the import overwrites.
  httplib::Client client(srv.base_url());
  httplib::MultipartFormDataItems items = {{"anything", good.archive, "a.zip", "application/zip"},
                                           {"file", "ignored", "b.zip", "application/zip"}};
  auto two = client.Post("/api/v1/backup/import", srv.auth_headers(), items);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->status, 200) << two->body;
  EXPECT_NE(two->body.find("\"mode\":\"overwrite\""), std::string::npos);

  srv.state().background->drain();  // the upload and its database copy go after the reply
  EXPECT_EQ(names_in(srv.data_dir() / "backups").size(), 1u);  // the snapshot only
}

// Attachment entries restore only as plain names directly under uploads/.
TEST(BackupImport, AttachmentNamesThatEscapeAreNotRestored) {
  const Exported good = export_seeded();
  TestServer srv;
  const std::string archive = ZipBuilder()
                                  .add("tavvik.db", good.db)
                                  .add("uploads/../escape.jpg", "1")
                                  .add("uploads/a..b.jpg", "2")
                                  .add("uploads/sub/x.jpg", "3")
                                  .add("uploads/", "4")
                                  .add("uploads/.", "5")
                                  .add("uploads/back\\slash.jpg", "6")
                                  .add("other/y.jpg", "7")
                                  .add(std::string("uploads/nul\0.jpg", 16), "8")
                                  .add("uploads/ok.jpg", "fine")
                                  .add("manifest.json", manifest_text(sha256_hex(good.db)))
                                  .finish();
  auto r = import_archive(srv, "overwrite", archive);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["uploads_restored"], 1);
  EXPECT_EQ(names_in(srv.data_dir() / "uploads"), std::set<std::string>{"ok.jpg"});
  EXPECT_EQ(read_file(srv.data_dir() / "uploads" / "ok.jpg"), "fine");
  EXPECT_FALSE(fs::exists(srv.data_dir() / "escape.jpg"));
  srv.state().background->drain();  // the upload and its database copy go after the reply
  EXPECT_EQ(names_in(srv.data_dir() / "backups").size(), 1u);
}

// An archive larger than the API's 16 MiB body limit still imports.
TEST(BackupImport, LargeArchiveImports) {
  TestServer src;
  std::string big(20 * 1024 * 1024, '\0');
  std::uint64_t x = 88172645463325252ull;
  for (auto& c : big) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x);
  }
  write_file(src.data_dir() / "uploads" / "video.gif", big);
  auto exported = src.get("/api/v1/backup/export");
  ASSERT_EQ(exported.status, 200);
  ASSERT_GT(exported.body.size(), std::size_t{16} * 1024 * 1024);

  TestServer dst;
  auto r = import_archive(dst, "merge", exported.body);
  ASSERT_EQ(r.status, 200) << r.body.substr(0, 300);
  EXPECT_EQ(read_file(dst.data_dir() / "uploads" / "video.gif"), big);
}

// Without a copy of the live journal, overwrite does not start.
TEST(BackupImport, OverwriteStopsWhenTheSnapshotCannotBeWritten) {
  util::ScopedClock clock(std::make_shared<util::FakeClock>(kMarch1Late));
  const Exported good = export_seeded();
  TestServer srv;
  {
    DirectDb live(srv.data_dir());
    live.exec(
        "INSERT INTO vet_clinics (id,name,created_at,updated_at) VALUES ('LOCAL','Mine','c','u')");
  }
  // Every name this second could take is already there.
  const fs::path backups = srv.data_dir() / "backups";
  write_file(backups / "pre-import-20250301-233000.db", "taken");
  for (int n = 1; n < 1000; ++n) {
    write_file(backups / ("pre-import-20250301-233000_" + std::to_string(n) + ".db"), "taken");
  }
  const Dump before = dump_journal(srv.data_dir() / "tavvik.db");
  auto r = import_archive(srv, "overwrite", good.archive);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.json()["error"]["code"], "DATABASE_ERROR");
  EXPECT_EQ(dump_journal(srv.data_dir() / "tavvik.db"), before);
  EXPECT_EQ(names_in(backups).size(), 1000u);
}

// An archive of a journal from before the hot-path indexes (its schema lacks
// them and its bookkeeping stops at 7), or from the build before the care-log
// list's index (it stops at 14), still imports in both modes, and the live
// journal keeps its indexes.
TEST(BackupImport, ArchiveFromBeforeTheHotPathIndexesImports) {
  util::ScopedClock clock(std::make_shared<util::FakeClock>(kMarch1Late));
  const Exported current = export_seeded();
  const struct {
    const char* what;
    std::string older_sql;
  } cases[] = {
      {"before the hot-path indexes",
       "DROP INDEX idx_care_logs_schedule_day;"
       "DROP INDEX idx_expense_date_created;"
       "DROP INDEX idx_expense_summed;"
       "DROP INDEX idx_expense_unsummed;"
       "DROP INDEX idx_intake_pet_day_time;"
       "DROP INDEX idx_care_logs_schedule_unreverted;"
       "DROP INDEX idx_weight_pet_date_created;"
       "DROP INDEX idx_care_logs_latest;"
       "DELETE FROM _tavvik_migrations WHERE version >= 8;"},
      {"before the care-log list's index",
       "DROP INDEX idx_care_logs_latest;"
       "DELETE FROM _tavvik_migrations WHERE version >= 15;"},
  };
  for (const auto& c : cases) {
    const std::string older = altered_db(current.db, c.older_sql);
    const std::string archive = ZipBuilder()
                                    .add("tavvik.db", older)
                                    .add("manifest.json", manifest_text(sha256_hex(older)))
                                    .finish();
    TempDir copy_dir;
    write_file(copy_dir.path() / "tavvik.db", older);
    const Dump in_archive = dump_journal(copy_dir.path() / "tavvik.db");

    for (const std::string mode : {"overwrite", "merge"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + mode);
      TestServer srv;
      auto r = import_archive(srv, mode, archive);
      ASSERT_EQ(r.status, 200) << r.body;
      const Dump after = dump_journal(srv.data_dir() / "tavvik.db");
      for (const auto& table : kCopiedTables) {
        if (table == "app_settings") continue;
        EXPECT_EQ(after.at(table), in_archive.at(table)) << table;
      }
      DirectDb db(srv.data_dir());
      EXPECT_EQ(db.count("SELECT count(*) FROM sqlite_master WHERE name IN "
                         "('idx_care_logs_schedule_day', 'idx_expense_date_created', "
                         "'idx_expense_summed', 'idx_expense_unsummed', 'idx_intake_pet_day_time', "
                         "'idx_care_logs_schedule_unreverted', 'idx_weight_pet_date_created', "
                         "'idx_care_logs_latest')"),
                8);
      EXPECT_EQ(db.count("SELECT max(version) FROM _tavvik_migrations"),
                static_cast<long long>(db::migrations().size()));
    }
  }
}

// A check-in that switched its one-time task off says so in the archive, so
// its undo after an import switches the task back on. An archive from before
// check-ins said so still imports; its check-ins say no, and their undo leaves
// the switch as it is.
TEST(BackupImport, CheckinsKeepWhetherTheySwitchedTheirTaskOff) {
  TestServer src;
  DirectDb(src.data_dir()).insert_pet("P1");
  auto created = src.post("/api/v1/schedules",
                          R"({"pet_id":"P1","title":"狂犬病疫苗","category":"vaccine",)"
                          R"("interval_days":1,"is_one_time":true,"next_due_date":"2027-02-20"})");
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string schedule = created.json()["id"];
  auto done =
      src.post("/api/v1/schedules/" + schedule + "/complete", R"({"completed_at":"2027-02-20"})");
  ASSERT_EQ(done.status, 200) << done.body;
  const std::string log = done.json()["log"]["id"];
  auto exported = src.get("/api/v1/backup/export");
  ASSERT_EQ(exported.status, 200);
  const auto zip = read_zip(exported.body);
  ASSERT_TRUE(zip);
  const std::string older = altered_db(find_entry(*zip, "tavvik.db")->data,
                                       "ALTER TABLE care_logs DROP COLUMN switched_schedule_off;"
                                       "DELETE FROM _tavvik_migrations WHERE version >= 13;");

  const struct {
    const char* what;
    std::string archive;
    int enabled_after_undo;
  } cases[] = {
      {"this build's archive", exported.body, 1},
      {"an archive from before the mark",
       ZipBuilder()
           .add("tavvik.db", older)
           .add("manifest.json", manifest_text(sha256_hex(older)))
           .finish(),
       0},
  };
  for (const auto& c : cases) {
    for (const std::string mode : {"overwrite", "merge"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + mode);
      TestServer srv;
      auto r = import_archive(srv, mode, c.archive);
      ASSERT_EQ(r.status, 200) << r.body;
      DirectDb db(srv.data_dir());
      ASSERT_EQ(db.scalar("SELECT enabled FROM care_schedules WHERE id = '" + schedule + "'"), "0");
      auto undone = srv.post_empty("/api/v1/care-logs/" + log + "/undo");
      ASSERT_EQ(undone.status, 200) << undone.body;
      EXPECT_EQ(db.scalar("SELECT enabled FROM care_schedules WHERE id = '" + schedule + "'"),
                std::to_string(c.enabled_after_undo));
      EXPECT_EQ(db.scalar("SELECT next_due_date FROM care_schedules WHERE id = '" + schedule + "'"),
                "2027-02-20");
    }
  }
}

// Of two copies of one check-in, a merge keeps the one changed last (made,
// undone or deleted), as the schedule, the stock and the health record that
// the change wrote are kept, and it carries the undo and the deletion of
// either copy, which no later change takes back: restoring an older archive
// and merging a newer one leaves an undone check-in undone, also when it was
// deleted before it was undone (both copies then carry the same stamp). The
// later copy brings whether the check-in switched its task off; one from an
// archive that cannot say leaves this journal's word on it.
TEST(BackupImport, MergeKeepsTheLaterCopyOfACheckin) {
  const auto clock = std::make_shared<util::FakeClock>(kMarch1Late);
  util::ScopedClock scoped(clock);
  enum class Change { Undo, Delete };
  const struct {
    const char* what;
    std::vector<Change> before;  // before the older archive
    std::vector<Change> after;   // between the two archives
    bool archive_without_mark;
  } cases[] = {
      {"undone", {}, {Change::Undo}, false},
      {"deleted", {}, {Change::Delete}, false},
      {"deleted, in an archive from before the mark", {}, {Change::Delete}, true},
      {"deleted, then undone", {Change::Delete}, {Change::Undo}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestServer srv;
    DirectDb db(srv.data_dir());
    db.insert_pet("P1");
    auto item = srv.post("/api/v1/inventory",
                         R"({"name":"驅蟲藥","category":"medicine","quantity":10,"unit":"顆"})");
    ASSERT_EQ(item.status, 201) << item.body;
    auto task =
        srv.post("/api/v1/schedules",
                 R"({"pet_id":"P1","title":"驅蟲","category":"deworming","interval_days":1,)"
                 R"("is_one_time":true,"next_due_date":"2025-03-01","consume_quantity":1,)"
                 R"("sync_to_health_record":true,"linked_inventory_id":")" +
                     item.json()["id"].get<std::string>() + R"("})");
    ASSERT_EQ(task.status, 201) << task.body;
    const std::string id = task.json()["id"];
    auto done = srv.post("/api/v1/schedules/" + id + "/complete", "{}");
    ASSERT_EQ(done.status, 200) << done.body;
    const std::string log = done.json()["log"]["id"];
    auto change = [&](Change what) {
      clock->advance_ms(1);
      const auto r = what == Change::Undo ? srv.post_empty("/api/v1/care-logs/" + log + "/undo")
                                          : srv.del("/api/v1/care-logs/" + log);
      EXPECT_EQ(r.status, what == Change::Undo ? 200 : 204) << r.body;
    };
    for (const auto what : c.before) change(what);
    auto older = srv.get("/api/v1/backup/export");
    ASSERT_EQ(older.status, 200);

    for (const auto what : c.after) change(what);
    const std::string log_sql =
        "SELECT quote(reverted_at) || quote(deleted_at) FROM care_logs "
        "WHERE id = '" +
        log + "'";
    const std::string later_log = db.scalar(log_sql);
    const std::string stock_sql = "SELECT quantity FROM inventory_items";
    const std::string later_stock = db.scalar(stock_sql);
    auto later = srv.get("/api/v1/backup/export");
    ASSERT_EQ(later.status, 200);
    std::string later_archive = later.body;
    if (c.archive_without_mark) {
      const auto zip = read_zip(later.body);
      ASSERT_TRUE(zip);
      const std::string without =
          altered_db(find_entry(*zip, "tavvik.db")->data,
                     "ALTER TABLE care_logs DROP COLUMN switched_schedule_off;"
                     "DELETE FROM _tavvik_migrations WHERE version >= 13;");
      later_archive = archive_of(without, 0);
    }

    clock->advance_ms(1);
    ASSERT_EQ(import_archive(srv, "overwrite", older.body).status, 200);
    auto merged = import_archive(srv, "merge", later_archive);
    ASSERT_EQ(merged.status, 200) << merged.body;
    EXPECT_EQ(db.scalar(log_sql), later_log);
    EXPECT_EQ(db.scalar(stock_sql), later_stock);
    const auto listed = srv.get("/api/v1/schedules").json();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["today_completed_count"], 0);
    EXPECT_EQ(listed[0]["streak_days"], 0);

    clock->advance_ms(1);
    auto undo = srv.post_empty("/api/v1/care-logs/" + log + "/undo");
    if (c.after.back() == Change::Undo) {
      EXPECT_EQ(undo.status, 400) << undo.body;
      EXPECT_EQ(message_of(undo), "該筆打卡紀錄已經撤銷過了");
      EXPECT_EQ(db.scalar(stock_sql), "10.0");
    } else {
      // The deleted check-in is still the newest: its undo gives back the
      // stock and switches the task it finished back on.
      ASSERT_EQ(undo.status, 200) << undo.body;
      EXPECT_EQ(db.scalar(stock_sql), "10.0");
      EXPECT_EQ(db.scalar("SELECT enabled FROM care_schedules WHERE id = '" + id + "'"), "1");
    }
  }
}

// A number past a double's range in an archive (an edited one, or the backup
// of a journal whose undo overflowed its stock in an earlier build) has no
// form the replies or a peer take: it arrives as the largest finite number
// of its sign, in either mode, so such a backup still restores.
TEST(BackupImport, NumbersPastTheRangeArriveAsTheLargestOfTheirSign) {
  const Exported seeded = export_seeded();
  const std::string changed = altered_db(seeded.db,
                                         "UPDATE inventory_items SET quantity = 9e999, "
                                         "updated_at = '2099-01-01T00:00:00.000Z';"
                                         "UPDATE weight_logs SET weight_kg = -9e999, "
                                         "updated_at = '2099-01-01T00:00:00.000Z';");
  // The same numbers written as text in columns an edited archive declares
  // without a type: the journal's column reads them as numbers.
  const std::string untyped = altered_db(
      altered_db(seeded.db,
                 "PRAGMA writable_schema = ON;"
                 "UPDATE sqlite_master SET sql = replace(replace(sql, 'quantity REAL', "
                 "'quantity'), 'weight_kg REAL', 'weight_kg') "
                 "WHERE name IN ('inventory_items', 'weight_logs');"),
      "UPDATE inventory_items SET quantity = '1e999', updated_at = '2099-01-01T00:00:00.000Z';"
      "UPDATE weight_logs SET weight_kg = '-1e999', updated_at = '2099-01-01T00:00:00.000Z';");
  const struct {
    const char* mode;
    bool over_seeded;  // else into an empty journal
  } cases[] = {{"overwrite", true}, {"merge", false}, {"merge", true}};
  for (const auto& [what, archive] : {std::pair{"as numbers", archive_of(changed, 0)},
                                      std::pair{"as text", archive_of(untyped, 0)}})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(what) + ", " + c.mode +
                   (c.over_seeded ? " over older copies" : " into nothing"));
      TestServer srv;
      if (c.over_seeded) {
        DirectDb db(srv.data_dir());
        seed_journal(db);
      }
      auto r = import_archive(srv, c.mode, archive);
      ASSERT_EQ(r.status, 200) << r.body;
      const auto items = srv.get("/api/v1/inventory").json();
      ASSERT_EQ(items.size(), 1u);
      EXPECT_EQ(items[0]["quantity"], std::numeric_limits<double>::max());
      const auto weights = srv.get("/api/v1/pets/P1/weights").json();
      ASSERT_EQ(weights.size(), 1u);
      EXPECT_EQ(weights[0]["weight_kg"], std::numeric_limits<double>::lowest());
    }
}

// A journal's LAN session, spoken to as a peer would.
struct LanSession {
  explicit LanSession(TestServer& srv) {
    const auto started = srv.post_empty("/api/v1/sync/lan/start").json();
    url = started["lan_url"].get<std::string>();
    token = started["pair_token"].get<std::string>();
  }
  HttpResult exchange(const std::string& body) const {
    httplib::Client c(url);
    c.set_read_timeout(60, 0);
    auto res = c.Post("/lan-sync/exchange", {{"X-Pair-Token", token}}, body, "application/json");
    return res ? HttpResult{res->status, res->body, res->headers} : HttpResult{};
  }
  std::string url;
  std::string token;
};

// Hands `journal`'s rows to `peer` as an exchange does; both answer 200.
void expect_exchange_goes_through(const LanSession& journal, const LanSession& peer) {
  const auto own =
      journal.exchange(R"({"device_id":"peer","generated_at":)"
                       R"("2026-01-01T00:00:00.000Z","tables":{},"media_manifest":[]})");
  EXPECT_EQ(own.status, 200) << own.body.substr(0, 300);
  const auto taken = peer.exchange(own.json()["server_delta"].dump());
  EXPECT_EQ(taken.status, 200) << taken.body.substr(0, 300);
}

// The import takes in only values the journal's columns carry, as the LAN
// exchange does: a value the export could not hand to a peer (a fraction or
// infinity in an INTEGER column, a text in a REAL one, a row stamp that is
// no time of ours) refuses the archive in either mode, naming the table and
// column, and the journal stays as it was. Archives of what this program
// writes go on importing, and the exchange with a peer still goes through.
TEST(BackupImport, ValuesTheirColumnsCannotCarryRefuseTheArchive) {
  constexpr const char* kWrongValue = "備份檔中的 tavvik.db 有欄位的值不合該欄的型別: ";
  const Exported seeded = export_seeded();
  // The seeded archive after `sql`, with the rows it changes made newer than
  // the journal's, so that the merge writes them (a check-in stays when it
  // is older, and takes in the archive's undo and deletion).
  const auto edited = [&](const std::string& db, const std::string& sql) {
    const bool stamped = !sql.starts_with("UPDATE care_logs");
    return altered_db(db, sql + (stamped ? ", updated_at = '2099-01-01T00:00:00.000Z'" : ""));
  };
  // The same table with `column` declared without a type, as an edited
  // archive may: the journal's column stores its values as it would any.
  const auto untyped = [&](const std::string& table, const std::string& column) {
    return altered_db(seeded.db,
                      "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = "
                      "replace(sql, '" +
                          column + " REAL', '" + column + "') WHERE name = '" + table + "';");
  };
  const struct {
    std::string what;
    std::string db;
    std::string column;  // "" when the archive imports
  } cases[] = {
      {"a fraction in an INTEGER column",
       edited(seeded.db, "UPDATE care_schedules SET interval_days = 1.5"),
       "care_schedules.interval_days"},
      {"infinity in an INTEGER column",
       edited(seeded.db, "UPDATE care_schedules SET interval_days = 9e999"),
       "care_schedules.interval_days"},
      {"a text in a REAL column", edited(seeded.db, "UPDATE inventory_items SET quantity = 'abc'"),
       "inventory_items.quantity"},
      {"'Infinity' in a REAL column",
       edited(seeded.db, "UPDATE inventory_items SET quantity = 'Infinity'"),
       "inventory_items.quantity"},
      {"a text in an untyped column the journal has as REAL",
       edited(untyped("inventory_items", "quantity"),
              "UPDATE inventory_items SET quantity = 'abc'"),
       "inventory_items.quantity"},
      {"a created_at that is no time", edited(seeded.db, "UPDATE pets SET created_at = 'c'"),
       "pets.created_at"},
      {"an empty undo stamp", edited(seeded.db, "UPDATE care_logs SET reverted_at = ''"),
       "care_logs.reverted_at"},
      {"a deletion stamp without milliseconds",
       edited(seeded.db, "UPDATE care_logs SET deleted_at = '2099-01-01T00:00:00Z'"),
       "care_logs.deleted_at"},
      {"a list column that holds no list", edited(seeded.db, "UPDATE wiki_notes SET tags = 'a,b'"),
       "wiki_notes.tags"},
      {"a blob in a TEXT column", edited(seeded.db, "UPDATE app_settings SET value = x'00'"),
       "app_settings.value"},
      // The LAN export would hand a peer U+FFFD in its place, and the two
      // journals would never hold the same name again.
      // The LAN export sends it with a null id, which every peer passes over.
      {"a row without an id",
       altered_db(seeded.db,
                  "INSERT INTO vet_clinics (id, name, created_at, updated_at) VALUES (NULL, 'x', "
                  "'2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z')"),
       "vet_clinics.id"},
      {"a text that is not UTF-8",
       edited(seeded.db, "UPDATE pets SET name = CAST(x'41C3' AS TEXT)"), "pets.name"},
      // What this program writes, and what an earlier build could: whole
      // numbers in REAL columns, numbers past a double's range there (they
      // come in as the largest), a number as text in an untyped column.
      {"a whole number in a REAL column",
       edited(seeded.db, "UPDATE inventory_items SET quantity = 3"), ""},
      {"minus infinity in a REAL column",
       edited(seeded.db, "UPDATE inventory_items SET quantity = -9e999"), ""},
      {"a number as text in an untyped column",
       edited(untyped("inventory_items", "quantity"), "UPDATE inventory_items SET quantity = '7'"),
       ""},
      {"an undo stamped as the journal does",
       edited(seeded.db, "UPDATE care_logs SET reverted_at = '2025-01-02T00:00:00.000Z'"), ""},
      // A null where the archive's column allows it and the journal's has a
      // default: the copy stores the default, as it always did.
      {"a null in a column with a default",
       edited(altered_db(seeded.db,
                         "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = "
                         "replace(sql, 'tags TEXT NOT NULL', 'tags TEXT') "
                         "WHERE name = 'wiki_notes';"),
              "UPDATE wiki_notes SET tags = NULL"),
       ""},
  };
  TestServer peer;
  const LanSession to_peer(peer);
  for (const char* mode : {"overwrite", "merge"}) {
    // A refusal leaves the journal as it was: one journal takes them all.
    TestServer srv;
    {
      DirectDb db(srv.data_dir());
      seed_journal(db);
    }
    const Dump before = dump_journal(srv.data_dir() / "tavvik.db");
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what + " / " + mode);
      if (c.column.empty()) {
        TestServer other;
        {
          DirectDb db(other.data_dir());
          seed_journal(db);
        }
        auto r = import_archive(other, mode, archive_of(c.db, 0));
        EXPECT_EQ(r.status, 200) << r.body;
        expect_exchange_goes_through(LanSession(other), to_peer);
        continue;
      }
      auto r = import_archive(srv, mode, archive_of(c.db, 0));
      EXPECT_EQ(r.status, 400) << r.body;
      EXPECT_EQ(message_of(r), kWrongValue + c.column);
      EXPECT_TRUE(dump_journal(srv.data_dir() / "tavvik.db") == before) << "the journal changed";
    }
    expect_exchange_goes_through(LanSession(srv), to_peer);
  }
}

// The overwrite may copy the archive's stored records and index entries as
// they are; an archive whose database breaks its own schema is copied value
// by value instead, so the journal never takes in what SQLite would refuse.
TEST(BackupImport, OverwriteOfADamagedArchiveKeepsTheJournalSound) {
  const Exported good = export_seeded();
  auto archive_of = [](const std::string& db) {
    return ZipBuilder()
        .add("tavvik.db", db)
        .add("manifest.json", manifest_text(sha256_hex(db)))
        .finish();
  };
  const std::string weights_index = "idx_weight_pet_date";
  // An index whose entries were built for other columns than it declares.
  const std::string bad_index = altered_db(
      good.db, "DROP INDEX " + weights_index + "; CREATE INDEX " + weights_index +
                   " ON weight_logs (recorded_at, pet_id); PRAGMA writable_schema = ON; "
                   "UPDATE sqlite_master SET sql = 'CREATE INDEX " +
                   weights_index + " ON weight_logs (pet_id, recorded_at)' WHERE name = '" +
                   weights_index + "';");
  // A pet without a name, although the table says a name is required.
  auto required_name = [](bool required) {
    return std::string(
               "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, ") +
           (required ? "'name TEXT,', 'name TEXT NOT NULL,'"
                     : "'name TEXT NOT NULL,', 'name TEXT,'") +
           ") WHERE name = 'pets';";
  };
  const std::string nameless = altered_db(
      altered_db(altered_db(good.db, required_name(false)),
                 "UPDATE pets SET name = NULL WHERE rowid = (SELECT min(rowid) FROM pets);"),
      required_name(true));
  ASSERT_NE(nameless, good.db);

  {
    TestServer srv;
    auto r = import_archive(srv, "overwrite", archive_of(bad_index));
    ASSERT_EQ(r.status, 200) << r.body;
    DirectDb db(srv.data_dir());
    EXPECT_EQ(db.scalar("PRAGMA integrity_check"), "ok");
    EXPECT_GT(db.count("SELECT count(*) FROM weight_logs INDEXED BY " + weights_index +
                       " WHERE pet_id > ''"),
              0);
  }
  {
    TestServer srv;
    const Dump before = dump_journal(srv.data_dir() / "tavvik.db");
    auto r = import_archive(srv, "overwrite", archive_of(nameless));
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(message_of(r),
              std::string(kBrokenConstraint) + "NOT NULL constraint failed: pets.name");
    EXPECT_EQ(dump_journal(srv.data_dir() / "tavvik.db"), before);
    DirectDb db(srv.data_dir());
    EXPECT_EQ(db.scalar("PRAGMA integrity_check"), "ok");
  }
}

// What a crash in the middle of an import leaves in `backups` goes at the
// next start; snapshots and the user's own files stay.
TEST(BackupImport, LeftoversOfACrashedImportGoAtTheNextStart) {
  TestServer srv;
  const fs::path backups = srv.data_dir() / "backups";
  srv.stop();
  const std::vector<std::string> leftovers = {
      "import-src-01J0000000000000000000000.db",
      "import-src-01J0000000000000000000000.db-wal",
      "import-src-01J0000000000000000000000.db-shm",
      "import-file-01J0000000000000000000001.tmp",
      "import-upload-01J0000000000000000000002.zip",
      "import-plan-01J0000000000000000000003.txt",
      "export-tmp-01J0000000000000000000004.db",
      "export-tmp-01J0000000000000000000004.db-journal",
      "export-01J0000000000000000000005.fernwhist",
      "export-01J0000000000000000000005.fernwhist.x3Yz9Q",
      "lan-upload-01J0000000000000000000006.tmp",
      "snapshot-tmp-01J0000000000000000000007.db",
      "snapshot-tmp-01J0000000000000000000007.db-journal",
      // A snapshot cut off while it was written under its final name.
      "pre-import-20250301-233001.db",
      "pre-import-20250301-233001.db-journal",
  };
  const std::set<std::string> kept = {"pre-import-20250301-233000.db",
                                      "pre-migrate-20250301-233000.db",
                                      "import-src-notes.txt",
                                      "my-import-src-1.db",
                                      "export-notes.txt",
                                      "lan-upload-notes.txt"};
  for (const auto& name : leftovers) write_file(backups / name, "x");
  for (const auto& name : kept) write_file(backups / name, "x");
  srv.restart();
  for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(backups / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(backups / name)) << name;
}

// An import stopped right after its commit, as a kill would stop it, leaves
// rows that name attachments still staged in `backups`: the next start moves
// them in, in both modes, and nothing of the import stays behind; whether the
// staged files were synced one by one (a few) or by one sync of the whole
// file system (many).
TEST(BackupImport, AttachmentsOfACommittedImportArriveAtTheNextStart) {
  std::string photo;
  for (int i = 0; i < 70000; ++i) photo += static_cast<char>((i * 131) & 0xFF);
  std::string archive;
  {
    TestServer src;
    {
      DirectDb db(src.data_dir());
      seed_journal(db);
    }
    write_file(src.data_dir() / "uploads" / "a.jpg", photo);
    write_file(src.data_dir() / "uploads" / "b.pdf", "%PDF-1.4 archived");
    auto r = src.get("/api/v1/backup/export");
    ASSERT_EQ(r.status, 200);
    archive = r.body;
  }
  struct Case {
    const char* mode;
    std::string local_b;  // what b.pdf holds after the import
  };
  for (const std::optional<std::size_t> sync_each_max : {std::optional<std::size_t>{}, {0}}) {
    SyncEachMax limit(sync_each_max);
    for (const Case& c : {Case{"overwrite", "%PDF-1.4 archived"}, Case{"merge", "local b"}}) {
      SCOPED_TRACE(std::string(c.mode) + (sync_each_max ? ", one sync for all" : ""));
      TestServer srv;
      const fs::path uploads = srv.data_dir() / "uploads";
      write_file(uploads / "b.pdf", "local b");
      write_file(uploads / "own.png", "own");
      {
        StopAfterCommit stop;
        auto r = import_archive(srv, c.mode, archive);
        EXPECT_EQ(r.status, 500) << r.body;
      }
      // The rows are in, the new attachment is not: the state a kill leaves.
      EXPECT_EQ(DirectDb(srv.data_dir()).count("SELECT count(*) FROM pets"), 1);
      ASSERT_FALSE(fs::exists(uploads / "a.jpg"));
      srv.restart();
      EXPECT_EQ(read_file(uploads / "a.jpg"), photo);
      EXPECT_EQ(read_file(uploads / "b.pdf"), c.local_b);
      EXPECT_EQ(read_file(uploads / "own.png"), "own");
      EXPECT_EQ(temporary_files(srv.data_dir() / "backups"), std::set<std::string>{});
      // A second start finds nothing more to do.
      srv.restart();
      EXPECT_EQ(names_in(uploads), (std::set<std::string>{"a.jpg", "b.pdf", "own.png"}));
    }
  }
}

// A start moves the staged files of the one plan whose mark the journal
// carries, and drops those of a plan whose rows never committed.
TEST(BackupImport, AStartFinishesOnlyAnImportWhoseRowsCommitted) {
  enum class Waiting { None, Recorded, CutShort };
  struct Case {
    const char* what;
    std::int64_t plan_mark;
    bool cut_short;
    bool moved;
    Waiting waiting = Waiting::None;
  };
  const std::vector<Case> cases = {
      {"rows committed", 7, false, true},
      {"rows not committed", 8, false, false},
      {"plan cut short", 7, true, false},
      // Its moves failed after the commit, and another restore stamped the
      // journal since.
      {"rows committed, photos waiting", 6, false, true, Waiting::Recorded},
      {"waiting record cut short", 8, false, false, Waiting::CutShort},
      // Kept, unrecorded, by a build that recorded no wait when its moves
      // failed; another restore stamped the journal since.
      {"rows committed, photos kept by an earlier build", 6, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestServer srv;
    DirectDb(srv.data_dir()).exec("PRAGMA user_version = 7");
    srv.stop();
    const fs::path backups = srv.data_dir() / "backups";
    const fs::path uploads = srv.data_dir() / "uploads";
    write_file(uploads / "x.jpg", "old x");
    write_file(backups / "import-file-01J0000000000000000000001.tmp", "new x");
    write_file(backups / "import-file-01J0000000000000000000002.tmp", "new y");
    backup::detail::ImportPlan plan;
    plan.mark = c.plan_mark;
    plan.moves = {{"import-file-01J0000000000000000000001.tmp", "x.jpg"},
                  {"import-file-01J0000000000000000000002.tmp", "y\nz.jpg"}};
    const fs::path plan_file = backups / "import-plan-01J0000000000000000000003.txt";
    ASSERT_TRUE(backup::detail::write_import_plan(plan_file, plan));
    if (c.cut_short) {
      const std::string text = read_file(plan_file);
      write_file(plan_file, text.substr(0, text.rfind("end")));
    }
    if (c.waiting == Waiting::Recorded) {
      ASSERT_TRUE(backup::detail::record_waiting(plan_file, {2, "x.jpg: Permission denied"}));
    } else if (c.waiting == Waiting::CutShort) {
      write_file(plan_file, read_file(plan_file) + "\nwaiting 2 78");
    }
    srv.restart();
    EXPECT_EQ(read_file(uploads / "x.jpg"), c.moved ? "new x" : "old x");
    EXPECT_EQ(fs::exists(uploads / "y\nz.jpg"), c.moved);
    EXPECT_EQ(temporary_files(backups), std::set<std::string>{});
  }
}

// The import leaves a tenth of the disk free, at most 1 GiB and never less
// than the room the journal's other writes keep, counting all it would write
// before it unpacks any of it: a restore that fits is taken in on a disk that
// is more than nine tenths full, and one that does not is refused with the
// room it is short of and the room it needs.
TEST(BackupImport, ImportKeepsASafeMarginOfTheDiskFree) {
  const Exported good = export_seeded();
  constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
  constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
  auto with_attachment = [&](std::uint64_t declared) {
    ZipBuilder::Options lie;
    lie.declared_size = declared;
    return ZipBuilder()
        .add("tavvik.db", good.db)
        .add("uploads/big.bin", std::string(1000, 'b'), lie)
        .add("manifest.json", manifest_text(sha256_hex(good.db), 1))
        .finish();
  };
  struct Case {
    const char* what;
    std::uint64_t capacity;
    std::uint64_t available;
    std::uint64_t attachment;  // declared size
    bool refused;
  };
  const std::vector<Case> cases = {
      {"a large disk keeps 1 GiB", 512 * GiB, GiB + 64 * MiB, 65 * MiB, true},
      {"a large disk nine tenths full takes in what fits", 512 * GiB, GiB + 64 * MiB, 1000, false},
      {"a small disk keeps a tenth", 4 * GiB, 480 * MiB, 71 * MiB, true},
      {"a small disk takes in what fits beside its tenth", 4 * GiB, 480 * MiB, 1000, false},
      {"a tiny disk keeps the room for other writes", 96 * MiB, 32 * MiB, 9 * MiB, true},
      {"a tiny disk takes in what fits", 96 * MiB, 40 * MiB, 1000, false},
      {"room for the upload but not for the database", 100 * GiB,
       GiB + with_attachment(1000).size() + 1024, 1000, true},
  };
  // The refusal names the disk's room: what is missing, and what the whole
  // restore needs free (its files and its margin).
  const auto figures = [](const std::string& message) {
    const std::string head = "讀取備份內容失敗: 磁碟可用空間不足，尚缺 ";
    std::pair<std::uint64_t, std::uint64_t> out{0, 0};
    if (!message.starts_with(head)) return out;
    std::size_t used = 0;
    out.first = std::stoull(message.substr(head.size()), &used);
    const std::string mid = " MiB（還原需要 ";
    const std::size_t at = head.size() + used;
    if (message.compare(at, mid.size(), mid) != 0) return out;
    out.second = std::stoull(message.substr(at + mid.size()), &used);
    if (message.substr(at + mid.size() + used) != " MiB 的可用空間）") out = {0, 0};
    return out;
  };
  for (const auto& c : cases) {
    for (const char* mode : {"overwrite", "merge"}) {
      SCOPED_TRACE(std::string(c.what) + " / " + mode);
      TestServer srv;
      write_file(srv.data_dir() / "uploads" / "own.png", "own");
      const Dump before = dump_journal(srv.data_dir() / "tavvik.db");
      const auto uploads_before = folder_files(srv.data_dir() / "uploads");
      FakeDiskSpace disk(c.capacity, c.available);
      std::atomic<bool> staged{false};
      backup::detail::set_import_step_hook_for_tests([&](std::string_view step) {
        if (step == "staging") staged = true;
      });
      auto r = import_archive(srv, mode, with_attachment(c.attachment));
      backup::detail::set_import_step_hook_for_tests(nullptr);
      // Refused before anything is unpacked.
      EXPECT_EQ(staged.load(), !c.refused);
      if (!c.refused) {
        EXPECT_EQ(r.status, 200) << r.body;
        continue;
      }
      EXPECT_EQ(r.status, 400) << r.body;
      const auto [missing, needed] = figures(message_of(r));
      EXPECT_GT(missing, 0u) << message_of(r);
      // Free now, and what is missing, make the need.
      EXPECT_NEAR(static_cast<double>(needed - missing),
                  static_cast<double>(c.available) / static_cast<double>(MiB), 1.0)
          << message_of(r);
      EXPECT_EQ(dump_journal(srv.data_dir() / "tavvik.db"), before);
      EXPECT_EQ(folder_files(srv.data_dir() / "uploads"), uploads_before);
      EXPECT_EQ(names_in(srv.data_dir() / "backups"), std::set<std::string>{});
    }
  }
}

// ------------------------------------------------------- the big writers

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
// Refusals for room say, in the journal's language, how much is missing.
constexpr std::string_view kExportNoRoom = "建立 ZIP 失敗: 磁碟可用空間不足，尚缺 3 MiB";
// An import announced past the room names the restore's least need: for a
// merge (which skips the photos the journal has), the archive, an empty
// journal's database twice and the margin.
constexpr std::string_view kImportNoRoom =
    "讀取備份內容失敗: 磁碟可用空間不足，尚缺 3 MiB（還原需要 31 MiB 的可用空間）";
constexpr std::string_view kLanFileNoRoom = "同步失敗: 磁碟可用空間不足，尚缺 2 MiB";
// A body sent in chunks is refused at the piece that outgrows the room.
constexpr std::string_view kImportChunkNoRoom = "讀取備份內容失敗: 磁碟可用空間不足，尚缺 1 MiB";
constexpr std::string_view kLanFileChunkNoRoom = "同步失敗: 磁碟可用空間不足，尚缺 1 MiB";

// A journal with a LAN session, and requests whose bodies come announced by
// their length or in chunks.
struct Writers {
  Writers() {
    auto s = srv.post_empty("/api/v1/sync/lan/start").json();
    lan_url = s["lan_url"];
    pair_token = s["pair_token"];
  }
  ~Writers() { srv.post_empty("/api/v1/sync/lan/stop"); }

  static HttpResult post(const std::string& base, const std::string& target,
                         const httplib::Headers& headers, const std::string& body,
                         const std::string& content_type, bool chunked) {
    httplib::Client c(base);
    c.set_read_timeout(60, 0);
    httplib::Result res =
        chunked ? c.Post(
                      target, headers,
                      [&body, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
                        const std::size_t n = std::min<std::size_t>(64 * 1024, body.size() - sent);
                        if (n > 0 && !sink.write(body.data() + sent, n)) return false;
                        sent += n;
                        if (sent == body.size()) sink.done();
                        return true;
                      },
                      content_type)
                : c.Post(target, headers, body, content_type);
    HttpResult out;
    if (res) {
      out.status = res->status;
      out.body = res->body;
    }
    return out;
  }
  HttpResult import(const std::string& archive, bool chunked) {
    const std::string boundary = "tavvik-test-boundary-7MA4YWxkTrZu0gW";
    const std::string form = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; "
                             "filename=\"journal.fernwhist\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n" +
                             archive + "\r\n--" + boundary + "--\r\n";
    return post(srv.base_url(), "/api/v1/backup/import?mode=merge", srv.auth_headers(), form,
                "multipart/form-data; boundary=" + boundary, chunked);
  }
  HttpResult lan_file(const std::string& name, const std::string& bytes, bool chunked) {
    return post(lan_url, "/lan-sync/files/" + name, {{"X-Pair-Token", pair_token}}, bytes,
                "image/jpeg", chunked);
  }

  TestServer srv;
  std::string lan_url;
  std::string pair_token;
};

// The export, the import's upload and a LAN peer's file each hold their bytes
// against the free space less the room the journal's other writes keep,
// before they write them: a body announced past the room is refused unread,
// one sent in chunks as soon as it outgrows the room, and an export whose
// copy and archive would not fit before its copy is made. A refusal is a 400
// that says the disk is too full and leaves nothing behind.
TEST(BigWriters, EachHoldsItsBytesAgainstTheFreeSpace) {
  const Exported good = export_seeded();
  Writers w;
  {
    DirectDb db(w.srv.data_dir());
    seed_journal(db);
  }
  const fs::path uploads = w.srv.data_dir() / "uploads";
  write_file(uploads / "own.png", "own");
  enum class Writer { Export, Import, LanFile };
  const struct {
    const char* what;
    Writer writer;
    std::uint64_t bytes;  // the body, or for the export a file in `uploads`
    bool chunked;
    std::string_view refusal;  // empty: written
  } cases[] = {
      {"an export whose attachments are past the room", Writer::Export, 6 * kMiB, false,
       kExportNoRoom},
      {"an export that fits", Writer::Export, 0, false, ""},
      {"an import announced past the room", Writer::Import, 6 * kMiB, false, kImportNoRoom},
      {"an import whose chunks outgrow the room", Writer::Import, 6 * kMiB, true,
       kImportChunkNoRoom},
      {"an import that fits, in chunks", Writer::Import, 0, true, ""},
      {"a LAN file announced past the room", Writer::LanFile, 6 * kMiB, false, kLanFileNoRoom},
      {"a LAN file whose chunks outgrow the room", Writer::LanFile, 6 * kMiB, true,
       kLanFileChunkNoRoom},
      {"a LAN file that fits, in chunks", Writer::LanFile, 64 * 1024, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string big(c.bytes, 'x');
    if (c.writer == Writer::Export && c.bytes > 0) write_file(uploads / "big.bin", big);
    const Dump before = dump_journal(w.srv.data_dir() / "tavvik.db");
    const auto uploads_before = folder_files(uploads);
    HttpResult r;
    {
      // 4 MiB beside the room the other writes keep, less what is written.
      FakeDiskSpace disk(96 * kMiB, util::kRoomForOtherWrites + 4 * kMiB, w.srv.data_dir());
      switch (c.writer) {
        case Writer::Export:
          r = w.srv.get("/api/v1/backup/export");
          break;
        case Writer::Import:
          r = w.import(c.bytes > 0 ? big : good.archive, c.chunked);
          break;
        case Writer::LanFile:
          r = w.lan_file("peer.jpg", big, c.chunked);
          break;
      }
    }
    w.srv.state().background->drain();  // temporary files that go after the reply
    EXPECT_EQ(temporary_files(w.srv.data_dir() / "backups"), std::set<std::string>{});
    if (c.refusal.empty()) {
      EXPECT_EQ(r.status, c.writer == Writer::LanFile ? 201 : 200) << r.body.substr(0, 200);
      if (c.writer == Writer::LanFile) {
        EXPECT_EQ(read_file(uploads / "peer.jpg"), big);
      }
      continue;
    }
    EXPECT_EQ(r.status, 400) << r.body.substr(0, 200);
    if (r.status == 400) {
      EXPECT_EQ(message_of(r), c.refusal);
    }
    EXPECT_EQ(dump_journal(w.srv.data_dir() / "tavvik.db"), before);
    EXPECT_EQ(folder_files(uploads), uploads_before);
    fs::remove(uploads / "big.bin");
  }
}

// A big writer keeps to the room beside what the others hold and have yet to
// write, whichever of them began first, measured afresh at each take: what a
// writer has written is out of the free space already and is not counted a
// second time, and the journal's own writes go on beside them.
TEST(BigWriters, EachKeepsToTheRoomBesideTheOthers) {
  Writers w;
  {
    DirectDb db(w.srv.data_dir());
    seed_journal(db);
  }
  const fs::path backups = w.srv.data_dir() / "backups";
  // 8 MiB beside the room the other writes keep.
  std::uint64_t available = util::kRoomForOtherWrites + 8 * kMiB;
  std::optional<FakeDiskSpace> disk(std::in_place, 96 * kMiB, available);
  // A staging that began first, as a long exchange's does, holds 5 MiB.
  util::SpaceBudget first(backups, util::kRoomForOtherWrites);
  first.watch(backups / "staged-1");
  ASSERT_TRUE(first.take(5 * kMiB));

  const auto refused = w.lan_file("four.jpg", std::string(4 * kMiB, 'f'), false);
  EXPECT_EQ(refused.status, 400) << refused.body.substr(0, 200);
  EXPECT_EQ(message_of(refused), "同步失敗: 磁碟可用空間不足，尚缺 1 MiB");
  EXPECT_FALSE(fs::exists(w.srv.data_dir() / "uploads" / "four.jpg"));
  const auto weight =
      w.srv.post("/api/v1/pets/P1/weights", "{\"weight_kg\":4.5,\"recorded_at\":\"2025-02-01\"}");
  EXPECT_EQ(weight.status, 201) << weight.body;

  const auto taken = w.lan_file("two.jpg", std::string(2 * kMiB, 't'), true);
  EXPECT_EQ(taken.status, 201) << taken.body.substr(0, 200);
  // The 2 MiB now in `uploads` are out of the free space.
  available -= 2 * kMiB;
  disk.emplace(96 * kMiB, available);
  EXPECT_FALSE(first.take(2 * kMiB));
  EXPECT_TRUE(first.take(kMiB - 4096));

  // The first writer holds 4 MiB afresh and writes them: the free space
  // loses them, and the 2 MiB beside them stay free for another.
  first.give_back(6 * kMiB);
  ASSERT_TRUE(first.take(4 * kMiB));
  write_file(backups / "staged-1", std::string(4 * kMiB, 's'));
  available -= 4 * kMiB;
  disk.emplace(96 * kMiB, available);
  const auto beside = w.lan_file("one.jpg", std::string(kMiB, 'o'), false);
  EXPECT_EQ(beside.status, 201) << beside.body.substr(0, 200);
  fs::remove(backups / "staged-1");
}

// The room a refusal says is missing is what frees enough for the write: the
// margin the disk is already short of counts too, so a household that frees
// that much is taken on its next try.
TEST(BigWriters, TheMissingRoomIsWhatMakesTheWriteFit) {
  TempDir dir;
  const struct {
    const char* what;
    std::uint64_t available;
    std::uint64_t other_holds;  // by another writer, not yet written
    std::uint64_t size;
    std::uint64_t missing;
  } cases[] = {
      {"room beside the margin, short of the write", 30 * kMiB, 0, 8 * kMiB, 2 * kMiB},
      {"beside another writer's bytes", 30 * kMiB, 4 * kMiB, 8 * kMiB, 6 * kMiB},
      {"less free than the margin", 10 * kMiB, 0, kMiB, 15 * kMiB},
      {"less free than the margin, beside another", 10 * kMiB, 4 * kMiB, kMiB, 19 * kMiB},
      {"a full disk", 0, 0, 2 * kMiB, util::kRoomForOtherWrites + 2 * kMiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<FakeDiskSpace> disk(std::in_place, 1024 * kMiB, 1024 * kMiB);
    util::SpaceBudget other(dir.path(), 0);
    ASSERT_TRUE(other.take(c.other_holds));
    disk.emplace(1024 * kMiB, c.available);
    util::SpaceBudget writer(dir.path(), util::kRoomForOtherWrites);
    ASSERT_FALSE(writer.take(c.size));
    EXPECT_EQ(writer.short_by(), c.missing);
    // Freeing what it was told is enough.
    disk.emplace(1024 * kMiB, c.available + writer.short_by());
    EXPECT_TRUE(writer.take(c.size));
  }
}

// A photo or document upload holds its bytes as the big writers do, and
// leaves the room the journal's own writes need (util::kJournalRoom), so a
// nearly full disk still takes a photo that fits but never the last of the
// room the journal writes in: announced past the room it is refused unread,
// in chunks as soon as it outgrows it. Beside a big writer it keeps out of
// the bytes that one holds, however much other uploads wrote meanwhile.
TEST(BigWriters, UploadsHoldTheirBytesToo) {
  TestServer srv;
  const fs::path uploads = srv.data_dir() / "uploads";
  const struct {
    const char* what;
    std::uint64_t available;      // when the big writer takes its bytes
    std::uint64_t held;           // by a big writer that began first (0: none)
    std::uint64_t written_since;  // by others once it took them
    std::uint64_t bytes;
    bool chunked;
    bool stored;
  } cases[] = {
      {"a photo with a few MiB beside the journal's room", 12 * kMiB, 0, 0, 3 * kMiB, false, true},
      {"the same, in chunks", 12 * kMiB, 0, 0, 3 * kMiB, true, true},
      {"a photo that would eat into the journal's room", 12 * kMiB, 0, 0, 4 * kMiB + kMiB / 2,
       false, false},
      {"the same, in chunks", 12 * kMiB, 0, 0, 4 * kMiB + kMiB / 2, true, false},
      {"the largest photo beside a big writer", 44 * kMiB, 20 * kMiB, 0, 15 * kMiB, false, true},
      {"a photo once another took the room beside a big writer", 44 * kMiB, 20 * kMiB, 10 * kMiB,
       10 * kMiB, false, false},
      {"a photo once another took the room beside a big writer, in chunks", 44 * kMiB, 20 * kMiB,
       10 * kMiB, 10 * kMiB, true, false},
  };
  const std::string boundary = "tavvik-test-boundary-upload";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = names_in(uploads);
    const std::string photo(c.bytes, 'p');
    const std::string form = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; "
                             "filename=\"photo.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n" +
                             photo + "\r\n--" + boundary + "--\r\n";
    HttpResult r;
    {
      std::optional<FakeDiskSpace> disk(std::in_place, 96 * kMiB, c.available);
      util::SpaceBudget writer(srv.data_dir() / "backups", util::kRoomForOtherWrites);
      ASSERT_TRUE(writer.take(c.held));
      disk.emplace(96 * kMiB, c.available - c.written_since);
      r = Writers::post(srv.base_url(), "/api/v1/uploads", srv.auth_headers(), form,
                        "multipart/form-data; boundary=" + boundary, c.chunked);
    }
    if (c.stored) {
      ASSERT_EQ(r.status, 201) << r.body.substr(0, 200);
      EXPECT_EQ(read_file(uploads / std::string(r.json()["filename"])), photo);
      continue;
    }
    EXPECT_EQ(r.status, 400) << r.body.substr(0, 200);
    EXPECT_TRUE(message_of(r).starts_with("儲存檔案失敗: 磁碟可用空間不足，尚缺 "))
        << message_of(r);
    EXPECT_EQ(names_in(uploads), before);
  }
}

// A snapshot gets its name only once whole: a start removes what a crash
// cut off, and only whole snapshots count toward the three kept.
TEST(BackupImport, OnlyWholeSnapshotsCountTowardTheThreeKept) {
  util::ScopedClock clock(std::make_shared<util::FakeClock>(kMarch1Late));
  const Exported good = export_seeded();
  TestServer srv;
  const fs::path backups = srv.data_dir() / "backups";
  srv.stop();
  for (const char* name : {"pre-import-20250101-000000.db", "pre-import-20250101-000001.db",
                           "pre-import-20250101-000002.db"}) {
    write_file(backups / name, "whole");
  }
  write_file(backups / "pre-import-20250101-000003.db", "cut");
  write_file(backups / "pre-import-20250101-000003.db-journal", "cut");
  srv.restart();
  ASSERT_EQ(import_archive(srv, "overwrite", good.archive).status, 200);
  srv.state().background->drain();  // old snapshots go after the reply
  std::set<std::string> snapshots;
  for (const auto& name : names_in(backups)) {
    if (name.starts_with("pre-import-")) snapshots.insert(name);
  }
  EXPECT_EQ(snapshots,
            (std::set<std::string>{"pre-import-20250101-000001.db", "pre-import-20250101-000002.db",
                                   "pre-import-20250301-233000.db"}));
  sqlite3* snapshot = nullptr;
  ASSERT_EQ(sqlite3_open_v2((backups / "pre-import-20250301-233000.db").c_str(), &snapshot,
                            SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* check = nullptr;
  sqlite3_prepare_v2(snapshot, "PRAGMA integrity_check", -1, &check, nullptr);
  ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
  sqlite3_finalize(check);
  sqlite3_close_v2(snapshot);
}

// An archive whose database is in WAL mode imports in both modes, and the
// side files its opening makes go with the import.
TEST(BackupImport, WalModeArchiveLeavesNoSideFiles) {
  const Exported good = export_seeded();
  const std::string wal = altered_db(good.db, "PRAGMA journal_mode = WAL;");
  ASSERT_EQ(wal[18], 2);
  const std::string archive = ZipBuilder()
                                  .add("tavvik.db", wal)
                                  .add("manifest.json", manifest_text(sha256_hex(wal)))
                                  .finish();
  for (const char* mode : {"overwrite", "merge"}) {
    SCOPED_TRACE(mode);
    TestServer srv;
    auto r = import_archive(srv, mode, archive);
    ASSERT_EQ(r.status, 200) << r.body;
    srv.state().background->drain();  // the database copy goes after the reply
    EXPECT_EQ(temporary_files(srv.data_dir() / "backups"), std::set<std::string>{});
  }
}

// ------------------------------------------------------- writes meanwhile

// How long a test waits for an import to reach a step, or a held import for
// its release, before it gives up: only so that a fault cannot hang it.
constexpr auto kStepBound = std::chrono::seconds(60);

// Holds an import at one of its steps until released, and notes the steps
// it reached.
class ImportSteps : public StepHold {
 public:
  explicit ImportSteps(std::string hold) : StepHold(std::move(hold), kStepBound) {
    backup::detail::set_import_step_hook_for_tests([this](std::string_view step) { reach(step); });
  }
  ~ImportSteps() {
    release();
    backup::detail::set_import_step_hook_for_tests(nullptr);
  }
};

long long count_in(const fs::path& db_file, const std::string& sql) {
  sqlite3* db = nullptr;
  long long n = -1;
  if (sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      n = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
  }
  sqlite3_close_v2(db);
  return n;
}

// Bytes of no pattern, which no disk stores in fewer blocks.
std::string noise(std::size_t n, std::uint32_t seed) {
  std::string out(n, '\0');
  for (auto& c : out) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

// What a long writer has written is out of the free space once: a photo that
// fits beside what an import still has to write is taken while the import,
// its attachment staged, holds the journal's lock.
TEST(BigWriters, AWritersBytesOnTheDiskAreCountedOnce) {
  const Exported good = export_seeded();
  const std::string archive = ZipBuilder()
                                  .add("tavvik.db", good.db)
                                  .add("uploads/big.jpg", noise(12 * kMiB, 7))
                                  .add("manifest.json", manifest_text(sha256_hex(good.db), 1))
                                  .finish();
  TestServer srv;
  std::optional<FakeDiskSpace> disk(std::in_place, 256 * kMiB, 64 * kMiB);
  ImportSteps steps("locked");
  auto imported =
      std::async(std::launch::async, [&] { return import_archive(srv, "merge", archive); });
  ASSERT_TRUE(steps.wait_for("locked"));
  // The upload, the archive's database and its attachment are on the disk:
  // 20 MiB stay free, of which the import has yet to write only its rows.
  disk.emplace(256 * kMiB, 20 * kMiB);
  const std::string boundary = "tavvik-test-boundary-upload";
  const std::string photo(10 * kMiB, 'p');
  const std::string form = "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; "
                           "filename=\"photo.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n" +
                           photo + "\r\n--" + boundary + "--\r\n";
  const auto r = Writers::post(srv.base_url(), "/api/v1/uploads", srv.auth_headers(), form,
                               "multipart/form-data; boundary=" + boundary, false);
  steps.release();
  EXPECT_EQ(r.status, 201) << r.body.substr(0, 200);
  const auto i = imported.get();
  EXPECT_EQ(i.status, 200) << i.body.substr(0, 200);
  EXPECT_TRUE(fs::exists(srv.data_dir() / "uploads" / "big.jpg"));
}

// A request that holds room and whose body falls behind the pace is cut, and
// its room goes back at once: the photo upload, the import's upload and a
// peer's file each answer why, and leave nothing behind.
TEST(BigWriters, ABodyBehindThePaceIsCutAndGivesBackItsRoom) {
  Writers w;
  const fs::path uploads = w.srv.data_dir() / "uploads";
  const std::string boundary = "tavvik-test-boundary-upload";
  const std::string photo_form = "--" + boundary +
                                 "\r\nContent-Disposition: form-data; name=\"file\"; "
                                 "filename=\"photo.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n" +
                                 std::string(kMiB, 'p') + "\r\n--" + boundary + "--\r\n";
  const auto before = names_in(uploads);
  {
    // Every body is behind a pace no client keeps.
    struct Pace {
      Pace() {
        http::set_body_pace_for_tests(http::BodyPace{std::chrono::milliseconds(0), UINT64_MAX});
      }
      ~Pace() { http::set_body_pace_for_tests(std::nullopt); }
    } pace;
    const std::string slow = http::too_slow_text();
    const auto photo =
        Writers::post(w.srv.base_url(), "/api/v1/uploads", w.srv.auth_headers(), photo_form,
                      "multipart/form-data; boundary=" + boundary, false);
    EXPECT_EQ(photo.status, 400);
    EXPECT_EQ(message_of(photo), "儲存檔案失敗: " + slow);
    const auto import = w.import(std::string(kMiB, 'i'), false);
    EXPECT_EQ(import.status, 400);
    EXPECT_EQ(message_of(import), "讀取備份內容失敗: " + slow);
    const auto file = w.lan_file("peer.jpg", std::string(kMiB, 'f'), true);
    EXPECT_EQ(file.status, 400);
    EXPECT_EQ(message_of(file), "同步失敗: " + slow);
    // The API's own writes keep their rules.
    const auto pet = w.srv.post("/api/v1/pets", R"({"name":"Slow","species":"cat"})");
    EXPECT_EQ(pet.status, 201) << pet.body;
  }
  EXPECT_EQ(names_in(uploads), before);
  EXPECT_EQ(temporary_files(w.srv.data_dir() / "backups"), std::set<std::string>{});
  // Nothing they held is held still.
  FakeDiskSpace disk(96 * kMiB, util::kRoomForOtherWrites + 2 * kMiB);
  EXPECT_EQ(w.lan_file("peer.jpg", std::string(2 * kMiB, 'f'), false).status, 201);
}

// A seeded journal with one attachment, and its own export.
std::string seed_with_attachment(TestServer& srv) {
  {
    DirectDb db(srv.data_dir());
    seed_journal(db);
  }
  write_file(srv.data_dir() / "uploads" / "a.jpg", "photo");
  auto r = srv.get("/api/v1/backup/export");
  EXPECT_EQ(r.status, 200);
  return r.body;
}

HttpResult post_weight(TestServer& srv, double kg) {
  return srv.post("/api/v1/pets/P1/weights",
                  "{\"weight_kg\":" + std::to_string(kg) + ",\"recorded_at\":\"2025-02-01\"}");
}

// A write that meets the import's write lock waits for the import, however
// long it holds the lock (past the busy timeout too), and then goes through.
TEST(BackupImport, AWriteThatMeetsTheImportsLockWaitsAndGoesThrough) {
  for (const char* mode : {"overwrite", "merge"}) {
    SCOPED_TRACE(mode);
    TestServer srv;
    const std::string archive = seed_with_attachment(srv);
    ImportSteps steps("locked");
    auto imported =
        std::async(std::launch::async, [&] { return import_archive(srv, mode, archive); });
    ASSERT_TRUE(steps.wait_for("locked"));
    auto written = std::async(std::launch::async, [&] { return post_weight(srv, 7.25); });
    // The lock stays held until the write waits for the import (or, when it
    // does not, until the write was answered).
    const auto bound = std::chrono::steady_clock::now() + kStepBound;
    while (db::long_write_waiters() == 0 && std::chrono::steady_clock::now() < bound &&
           written.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    }
    steps.release();
    const HttpResult w = written.get();
    EXPECT_EQ(w.status, 201) << w.body;
    const HttpResult i = imported.get();
    EXPECT_EQ(i.status, 200) << i.body;
    // The write came after the import's rows: the journal keeps it.
    EXPECT_EQ(
        DirectDb(srv.data_dir()).count("SELECT count(*) FROM weight_logs WHERE weight_kg = 7.25"),
        1);
  }
}

// The attachments are staged before the import takes the write lock: a
// write while they are staged goes through at once. The overwrite's snapshot,
// written meanwhile, is taken again under the lock and so holds that write.
TEST(BackupImport, AWriteWhileAttachmentsAreStagedGoesThroughAtOnce) {
  for (const char* mode : {"overwrite", "merge"}) {
    SCOPED_TRACE(mode);
    TestServer srv;
    const std::string archive = seed_with_attachment(srv);
    const fs::path backups = srv.data_dir() / "backups";
    ImportSteps steps("staging");
    auto imported =
        std::async(std::launch::async, [&] { return import_archive(srv, mode, archive); });
    // The import waits for the held staging.
    ASSERT_TRUE(steps.wait_for("staging awaited"));
    const HttpResult w = post_weight(srv, 7.25);
    EXPECT_EQ(w.status, 201) << w.body;
    steps.release();
    const HttpResult i = imported.get();
    ASSERT_EQ(i.status, 200) << i.body;
    const std::string kept = "SELECT count(*) FROM weight_logs WHERE weight_kg = 7.25";
    EXPECT_EQ(DirectDb(srv.data_dir()).count(kept), std::string(mode) == "merge" ? 1 : 0);
    if (std::string(mode) == "overwrite") {
      std::vector<fs::path> snapshots;
      for (const auto& name : names_in(backups)) {
        if (name.starts_with("pre-import-")) snapshots.push_back(backups / name);
      }
      ASSERT_EQ(snapshots.size(), 1u);
      EXPECT_EQ(count_in(snapshots.front(), kept), 1);
    }
  }
}

}  // namespace
}  // namespace tavvik::test

namespace tavvik::test {
namespace {

// Past the cap an archive is refused from its end records, before the
// directory is read or a byte written.
TEST(BackupImport, ArchiveAboveTheEntryCapIsRefused) {
  const Exported good = export_seeded();
  // With the database and the manifest, one entry past the cap; ZIP64 end
  // records hold the count.
  const std::string over = archive_of(good.db, backup::kMaxArchiveEntries - 1);
  TestServer srv;
  {
    DirectDb live(srv.data_dir());
    seed_journal(live);
  }
  write_file(srv.data_dir() / "uploads" / "x.jpg", "live file");
  const Dump before = dump_journal(srv.data_dir() / "tavvik.db");
  const auto uploads_before = folder_files(srv.data_dir() / "uploads");
  for (const char* mode : {"overwrite", "merge"}) {
    SCOPED_TRACE(mode);
    auto r = import_archive(srv, mode, over);
    EXPECT_EQ(r.status, 400) << r.body.substr(0, 300);
    EXPECT_EQ(message_of(r), "備份檔的項目超過 500000 個，無法匯入");
    EXPECT_EQ(dump_journal(srv.data_dir() / "tavvik.db"), before);
    EXPECT_EQ(folder_files(srv.data_dir() / "uploads"), uploads_before);
    EXPECT_EQ(names_in(srv.data_dir() / "backups"), std::set<std::string>{});
  }
}

// An archive at the caps imports, one past either is refused, and the export
// never writes one past them, so whatever it writes imports.
TEST(BackupImport, CapsHoldForImportAndExportAtTheirBoundary) {
  const Exported good = export_seeded();
  // Ten entries, and 1,000 directory bytes: 46 for each record and its name.
  ArchiveCaps caps(10, 1000);
  auto with_names = [&](const std::vector<std::string>& names) {
    ZipBuilder zip;
    zip.add("tavvik.db", good.db);
    for (const auto& name : names) zip.add("uploads/" + name, "x");
    zip.add("manifest.json", manifest_text(sha256_hex(good.db), static_cast<int>(names.size())));
    return zip.finish();
  };
  // The database and manifest records take 114 bytes; three names of 200
  // bytes 762 more; a fourth record of 124 bytes reaches 1,000 exactly.
  const std::vector<std::string> long_names = {std::string(200, 'a'), std::string(200, 'b'),
                                               std::string(200, 'c'), std::string(70, 'd')};
  std::vector<std::string> one_byte_more = long_names;
  one_byte_more.back() += "d";
  struct Case {
    const char* what;
    std::string archive;
    int status;
    std::string message;  // or the attachments restored
  };
  const std::vector<Case> cases = {
      {"ten entries", archive_of(good.db, 8), 200, "8"},
      {"eleven entries", archive_of(good.db, 9), 400, "備份檔的項目超過 10 個，無法匯入"},
      {"a directory of 1,000 bytes", with_names(long_names), 200, "4"},
      {"a directory of 1,001 bytes", with_names(one_byte_more), 400,
       "備份檔的檔案目錄超過 1000 位元組，無法匯入"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestServer dst;
    auto r = import_archive(dst, "merge", c.archive);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status == 200) {
      EXPECT_EQ(r.json()["uploads_restored"].dump(), c.message);
    } else {
      EXPECT_EQ(message_of(r), c.message);
      EXPECT_EQ(names_in(dst.data_dir() / "uploads"), std::set<std::string>{});
      EXPECT_EQ(names_in(dst.data_dir() / "backups"), std::set<std::string>{});
    }
  }

  // The export counts each record with room for a ZIP64 field (74 bytes and
  // the name), so it stops short of the import's caps.
  TestServer src;
  for (int i = 0; i < 8; ++i) {
    write_file(src.data_dir() / "uploads" / ("p" + std::to_string(i) + ".jpg"),
               "photo " + std::to_string(i));
  }
  auto exported = src.get("/api/v1/backup/export");
  ASSERT_EQ(exported.status, 200) << exported.body.substr(0, 300);
  auto zip = read_zip(exported.body);
  ASSERT_TRUE(zip);
  EXPECT_EQ(zip->entries.size(), 10u);
  TestServer fresh;
  auto restored = import_archive(fresh, "overwrite", exported.body);
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(restored.json()["uploads_restored"], 8);
  EXPECT_EQ(read_file(fresh.data_dir() / "uploads" / "p7.jpg"), "photo 7");

  write_file(src.data_dir() / "uploads" / "p8.jpg", "one too many");
  auto too_many = src.get("/api/v1/backup/export");
  EXPECT_EQ(too_many.status, 500);
  EXPECT_EQ(message_of(too_many), "打包附件失敗: 備份檔的項目將超過 10 個的上限");
  fs::remove(src.data_dir() / "uploads" / "p8.jpg");
  write_file(src.data_dir() / "uploads" / (std::string(200, 'n') + ".jpg"), "long name");
  fs::remove(src.data_dir() / "uploads" / "p0.jpg");
  auto too_long = src.get("/api/v1/backup/export");
  EXPECT_EQ(too_long.status, 500);
  EXPECT_EQ(message_of(too_long), "打包附件失敗: 備份檔的檔案目錄將超過 1000 位元組的上限");
  EXPECT_EQ(temporary_files(src.data_dir() / "backups"), std::set<std::string>{});
}

// The count, size and place of the directory in ZIP64 end records, as an
// archive of more than 65,534 entries has them.
TEST(BackupImport, ArchiveWithZip64EndRecordsImports) {
  const Exported good = export_seeded();
  const std::string archive = ZipBuilder()
                                  .add("tavvik.db", good.db)
                                  .add("uploads/a.jpg", "first")
                                  .add("uploads/b.jpg", "second")
                                  .add("manifest.json", manifest_text(sha256_hex(good.db), 2))
                                  .zip64_end()
                                  .finish();
  TestServer dst;
  auto r = import_archive(dst, "merge", archive);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["uploads_restored"], 2);
  EXPECT_EQ(read_file(dst.data_dir() / "uploads" / "b.jpg"), "second");
}

}  // namespace
}  // namespace tavvik::test
