// A restore whose attachments cannot all be written changes nothing: a disk
// another program fills while the photos are staged, a staged file that is
// gone before the commit, and a file that cannot be moved into `uploads`
// after it.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <future>
#include <gtest/gtest.h>

#include "backup/import_plan.h"
#include "support/files.h"
#include "support/journal_fixture.h"
#include "support/small_disk.h"
#include "support/step_hold.h"
#include "support/test_server.h"
#include "support/zip_tools.h"

// A namespace of its own: the unity build puts this file beside others with
// helpers of the same names.
namespace tavvik::test::restore_faults {
namespace {

namespace fs = std::filesystem;
using json::Json;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr auto kBound = std::chrono::seconds(120);

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// Each file's name and the digest of its bytes.
std::map<std::string, std::string> folder_files(const fs::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    out[e.path().filename().string()] =
        e.is_regular_file() ? sha256_hex(read_file(e.path())) : "<dir>";
  }
  return out;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& [name, _] : folder_files(dir)) out.insert(name);
  return out;
}

// Bytes that do not compress.
std::string noise(std::size_t n, std::uint32_t seed) {
  std::string out(n, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

// A journal whose one diary entry names `count` photos of `size` bytes, and
// its archive, made as the household makes one.
struct Diary {
  std::map<std::string, std::string> photos;
  std::string archive;
};
Diary diary_archive(int count, std::size_t size, const std::string& prefix) {
  Diary out;
  TestServer src;
  Json urls = Json::array();
  for (int i = 0; i < count; ++i) {
    const std::string name = prefix + std::to_string(i) + ".jpg";
    out.photos[name] = noise(size, static_cast<std::uint32_t>(i + 1));
    write_file(src.data_dir() / "uploads" / name, out.photos[name]);
    urls.push_back("/api/v1/files/" + name);
  }
  auto entry =
      src.post("/api/v1/diary", Json{{"caption", "六張照片"}, {"photo_urls", urls}}.dump());
  EXPECT_EQ(entry.status, 201) << entry.body;
  auto r = src.get("/api/v1/backup/export");
  EXPECT_EQ(r.status, 200) << r.body;
  out.archive = r.body;
  return out;
}

// A live journal with a diary entry and a photo of its own.
void seed_live(TestServer& srv) {
  DirectDb db(srv.data_dir());
  seed_journal(db);
  write_file(srv.data_dir() / "uploads" / "01LIVE.jpg", "the live photo");
  ASSERT_EQ(srv.post("/api/v1/diary",
                     Json{{"caption", "live"}, {"photo_urls", {"/api/v1/files/01LIVE.jpg"}}}.dump())
                .status,
            201);
}

// Every photo of `diary` is in `uploads` with its bytes.
void expect_every_photo(const fs::path& uploads, const Diary& diary) {
  for (const auto& [name, bytes] : diary.photos) {
    EXPECT_TRUE(read_file(uploads / name) == bytes) << name << " is missing or differs";
  }
}

struct ImportSteps : StepHold {
  explicit ImportSteps(std::string hold) : StepHold(std::move(hold), kBound) {
    backup::detail::set_import_step_hook_for_tests([this](std::string_view step) { reach(step); });
  }
  ~ImportSteps() {
    release();
    backup::detail::set_import_step_hook_for_tests(nullptr);
  }
};

std::vector<fs::path> staged_files(const fs::path& backups) {
  std::vector<fs::path> out;
  for (const auto& name : names_in(backups)) {
    if (name.starts_with("import-file-")) out.push_back(backups / name);
  }
  return out;
}

// A restore of six photos on a 96 MiB disk (a real one: a tmpfs) that a
// neighbour fills once the restore's need has been checked, as the staging
// of the photos begins (and once the archive's database is unpacked, so that
// only the photos meet the full disk). The restore is refused, naming the
// disk's room, and the journal, its rows, `uploads` and `backups` are as
// before, in both modes; once the neighbour is gone the same restore brings
// every photo.
TEST(RestoreFaults, APhotoThatMeetsAFullDiskChangesNothing) {
  TAVVIK_ON_SMALL_DISKS();
  SmallDisk disk(96 * kMiB);
  ASSERT_TRUE(disk.mounted());
  const Diary diary = diary_archive(6, 3 * kMiB, "01PHOTO");
  ASSERT_GT(diary.archive.size(), 18 * kMiB);
  for (const char* mode : {"overwrite", "merge"}) {
    SCOPED_TRACE(mode);
    const fs::path data = disk.path() / mode;
    {
      TestServer srv(TestServer::kToken, data);
      seed_live(srv);
      const Dump before = dump_journal(data / "tavvik.db");
      const auto uploads_before = folder_files(data / "uploads");

      std::mutex m;
      std::condition_variable cv;
      bool unpacked = false;
      std::uint64_t free_then = 0;
      backup::detail::set_import_step_hook_for_tests([&](std::string_view step) {
        std::unique_lock lock(m);
        if (step == "staging awaited") {
          unpacked = true;
          cv.notify_all();
        } else if (step == "staging") {
          cv.wait_for(lock, kBound, [&] { return unpacked; });
          disk.leave_free(4 * kMiB);
          free_then = disk.free_bytes();
        }
      });
      auto r = import_archive(srv, mode, diary.archive);
      backup::detail::set_import_step_hook_for_tests(nullptr);
      ASSERT_LT(free_then, 5 * kMiB);
      EXPECT_TRUE(r.status == 400 || r.status == 507) << r.status << " " << r.body;
      EXPECT_TRUE(message_of(r).starts_with("讀取備份內容失敗: 磁碟可用空間不足，尚缺 "))
          << message_of(r);
      EXPECT_EQ(dump_journal(data / "tavvik.db"), before);
      EXPECT_EQ(folder_files(data / "uploads"), uploads_before);
      srv.state().background->drain();
      EXPECT_EQ(names_in(data / "backups"), std::set<std::string>{});

      // The neighbour leaves: the same restore now fits, whole.
      disk.unfill();
      r = import_archive(srv, mode, diary.archive);
      ASSERT_EQ(r.status, 200) << r.body;
      EXPECT_EQ(r.json()["uploads_restored"], 6);
      expect_every_photo(data / "uploads", diary);
      EXPECT_EQ(read_file(data / "uploads" / "01LIVE.jpg"), "the live photo");
    }
    fs::remove_all(data);
  }
}

// The archive's database meets a disk a neighbour fills once the restore's
// need has been checked, as its copy is written: the restore is refused for
// room as when a photo meets it, and changes nothing, in both modes.
TEST(RestoreFaults, ADatabaseCopyThatMeetsAFullDiskIsRefusedForRoom) {
  TAVVIK_ON_SMALL_DISKS();
  SmallDisk disk(96 * kMiB);
  ASSERT_TRUE(disk.mounted());
  std::string archive;
  {
    TestServer src;
    DirectDb(src.data_dir())
        .exec(
            "INSERT INTO app_settings (key, value, updated_at) "
            "VALUES ('bulk', hex(randomblob(4000000)), 'u')");
    auto r = src.get("/api/v1/backup/export");
    ASSERT_EQ(r.status, 200) << r.body;
    archive = r.body;
  }
  for (const char* mode : {"overwrite", "merge"}) {
    SCOPED_TRACE(mode);
    const fs::path data = disk.path() / mode;
    {
      TestServer srv(TestServer::kToken, data);
      seed_live(srv);
      const Dump before = dump_journal(data / "tavvik.db");
      const auto uploads_before = folder_files(data / "uploads");
      backup::detail::set_import_step_hook_for_tests([&](std::string_view step) {
        if (step == "unpacking") disk.leave_free(2 * kMiB);
      });
      auto r = import_archive(srv, mode, archive);
      backup::detail::set_import_step_hook_for_tests(nullptr);
      EXPECT_TRUE(r.status == 400 || r.status == 507) << r.status << " " << r.body;
      EXPECT_TRUE(message_of(r).starts_with("讀取備份內容失敗: 磁碟可用空間不足，尚缺 "))
          << message_of(r);
      EXPECT_EQ(dump_journal(data / "tavvik.db"), before);
      EXPECT_EQ(folder_files(data / "uploads"), uploads_before);
      srv.state().background->drain();
      EXPECT_EQ(names_in(data / "backups"), std::set<std::string>{});
      disk.unfill();
    }
    fs::remove_all(data);
  }
}

// A staged photo gone before the commit (removed by another program): the
// restore is refused and changes nothing.
TEST(RestoreFaults, AStagedPhotoGoneBeforeTheCommitChangesNothing) {
  const Diary diary = diary_archive(5, 20000, "01GONE");
  for (const char* mode : {"overwrite", "merge"}) {
    SCOPED_TRACE(mode);
    TestServer srv;
    seed_live(srv);
    const Dump before = dump_journal(srv.data_dir() / "tavvik.db");
    const auto uploads_before = folder_files(srv.data_dir() / "uploads");
    const fs::path backups = srv.data_dir() / "backups";
    HttpResult r;
    {
      ImportSteps steps("locked");
      auto answer =
          std::async(std::launch::async, [&] { return import_archive(srv, mode, diary.archive); });
      ASSERT_TRUE(steps.wait_for("locked"));
      const auto staged = staged_files(backups);
      ASSERT_EQ(staged.size(), 5u);
      fs::remove(staged[2]);
      steps.release();
      r = answer.get();
    }
    EXPECT_NE(r.status, 200) << r.body;
    EXPECT_GE(r.status, 400) << r.body;
    EXPECT_NE(message_of(r).find("01GONE"), std::string::npos) << message_of(r);
    EXPECT_EQ(dump_journal(srv.data_dir() / "tavvik.db"), before);
    EXPECT_EQ(folder_files(srv.data_dir() / "uploads"), uploads_before);
    srv.state().background->drain();
    EXPECT_EQ(names_in(backups), std::set<std::string>{});
  }
}

// A photo that cannot be moved into `uploads` after the commit (its name is
// taken there by a folder) is not answered as a success; its move is left to
// the next start, which finishes it once the name is free: a start while it
// is still taken keeps the move (and its staged file) for the one after.
TEST(RestoreFaults, APhotoThatCannotBeMovedInIsNotASuccess) {
  const Diary diary = diary_archive(3, 20000, "01MOVE");
  TestServer srv;
  seed_live(srv);
  const fs::path uploads = srv.data_dir() / "uploads";
  fs::create_directories(uploads / "01MOVE1.jpg" / "inside");
  auto r = import_archive(srv, "overwrite", diary.archive);
  EXPECT_NE(r.status, 200) << r.body;
  EXPECT_EQ(r.status, 500) << r.body;
  EXPECT_NE(message_of(r).find("01MOVE1.jpg"), std::string::npos) << message_of(r);
  srv.restart();
  EXPECT_TRUE(fs::is_directory(uploads / "01MOVE1.jpg"));
  fs::remove_all(uploads / "01MOVE1.jpg");
  srv.restart();
  expect_every_photo(uploads, diary);
  EXPECT_EQ(DirectDb(srv.data_dir()).count("SELECT count(*) FROM photo_diary_entries"), 1);
  for (const auto& name : names_in(srv.data_dir() / "backups")) {
    EXPECT_TRUE(name.starts_with("pre-import-") || name.starts_with("pre-migrate-")) << name;
  }
}

// The photo files of `archive` (an export), by name; a name given twice
// counts as missing.
std::map<std::string, std::string> photos_in(const std::string& archive) {
  std::map<std::string, std::string> out;
  auto zip = read_zip(archive);
  EXPECT_TRUE(zip.has_value());
  if (!zip) return out;
  for (const auto& e : zip->entries) {
    if (!e.name.starts_with("uploads/")) continue;
    const bool fresh = out.emplace(e.name.substr(8), e.data).second;
    EXPECT_TRUE(fresh) << e.name << " is in the archive twice";
  }
  return out;
}

void make_read_only(const fs::path& dir, bool read_only) {
  constexpr auto kWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  fs::permissions(dir, read_only ? kWrite : fs::perms::owner_write,
                  read_only ? fs::perm_options::remove : fs::perm_options::add);
}

// Photos whose rows committed but that `uploads` refused (its rights were
// changed) wait in `backups` until they are in, in both modes: a restore
// meanwhile is refused, saying why, and changes nothing; once the folder is
// mended the next restore moves them in first, and no start after it loses
// one the rows name.
TEST(RestoreFaults, PhotosThatWaitForUploadsAreNeverLost) {
  TAVVIK_WITHOUT_FILE_MODE_BYPASS();
  const Diary waiting = diary_archive(6, 20000, "01WAIT");
  const Diary next = diary_archive(2, 20000, "01NEXT");
  for (const char* mode : {"overwrite", "merge"}) {
    SCOPED_TRACE(mode);
    TestServer srv;
    seed_live(srv);
    const fs::path uploads = srv.data_dir() / "uploads";
    make_read_only(uploads, true);
    auto r = import_archive(srv, mode, waiting.archive);
    ASSERT_EQ(r.status, 500) << r.body;
    EXPECT_NE(message_of(r).find("6 個附件"), std::string::npos) << message_of(r);

    const Dump held = dump_journal(srv.data_dir() / "tavvik.db");
    r = import_archive(srv, "merge", next.archive);
    EXPECT_NE(r.status, 200) << r.body;
    EXPECT_NE(message_of(r).find("Permission denied"), std::string::npos) << message_of(r);
    EXPECT_EQ(dump_journal(srv.data_dir() / "tavvik.db"), held);

    make_read_only(uploads, false);
    r = import_archive(srv, "merge", next.archive);
    ASSERT_EQ(r.status, 200) << r.body;
    srv.restart();
    for (const Diary* diary : {&waiting, &next}) {
      for (const auto& [name, bytes] : diary->photos) {
        const auto photo = srv.get("/api/v1/files/" + name);
        EXPECT_EQ(photo.status, 200) << name;
        EXPECT_TRUE(photo.body == bytes) << name;
      }
    }
  }
}

// While photos wait, the backup status says how many and why, and still
// does after a start; once they are in, it says nothing.
TEST(RestoreFaults, TheBackupStatusSaysHowManyPhotosWaitAndWhy) {
  const Diary diary = diary_archive(3, 20000, "01TOLD");
  TestServer srv;
  const fs::path uploads = srv.data_dir() / "uploads";
  fs::create_directories(uploads / "01TOLD1.jpg" / "inside");
  const auto waiting = [&] {
    return srv.get("/api/v1/backup/reminder-status").json().value("restore_waiting", Json());
  };
  EXPECT_EQ(waiting(), Json());
  ASSERT_EQ(import_archive(srv, "overwrite", diary.archive).status, 500);
  for (const bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "after a start" : "at once");
    if (restarted) srv.restart();
    const Json told = waiting();
    ASSERT_TRUE(told.is_object()) << told.dump();
    EXPECT_EQ(told["files"], 1) << told.dump();
    EXPECT_NE(told.value("reason", "").find("01TOLD1.jpg"), std::string::npos) << told.dump();
  }
  fs::remove_all(uploads / "01TOLD1.jpg");
  srv.restart();
  EXPECT_EQ(waiting(), Json());
  expect_every_photo(uploads, diary);
}

// An export while photos wait holds them as the rows name them: the
// restored bytes, also where `uploads` kept an older file of the name.
TEST(RestoreFaults, AnExportWhilePhotosWaitHoldsThem) {
  TAVVIK_WITHOUT_FILE_MODE_BYPASS();
  const Diary diary = diary_archive(4, 20000, "01KEEP");
  TestServer srv;
  const fs::path uploads = srv.data_dir() / "uploads";
  write_file(uploads / "01KEEP0.jpg", "an older photo of that name");
  write_file(uploads / "01LIVE.jpg", "the live photo");
  make_read_only(uploads, true);
  ASSERT_EQ(import_archive(srv, "overwrite", diary.archive).status, 500);
  const auto r = srv.get("/api/v1/backup/export");
  ASSERT_EQ(r.status, 200) << r.body;
  auto expected = diary.photos;
  expected["01LIVE.jpg"] = "the live photo";
  const auto held = photos_in(r.body);
  EXPECT_EQ(held.size(), expected.size());
  for (const auto& [name, bytes] : expected) {
    EXPECT_TRUE(held.contains(name) && held.at(name) == bytes) << name << " is missing or differs";
  }
  make_read_only(uploads, false);
}

}  // namespace
}  // namespace tavvik::test::restore_faults
