// The room a restore takes on a real small disk: what it puts on the disk at
// its peak stays within what it counted, the log it grows is given back,
// a start after a crash leaves the journal room to write, the first refusal
// names enough, and a file that meets a full disk is refused for room.

#include <csignal>
#include <cstdio>
#include <random>
#include <string>

#include <future>
#include <gtest/gtest.h>
#include <httplib.h>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tavvik/util/background.h"

#include "backup/import_plan.h"
#include "support/fake_disk.h"
#include "support/raw_client.h"
#include "support/small_disk.h"
#include "support/test_server.h"
#include "util/files.h"

extern char** environ;

namespace tavvik {
namespace {

namespace fs = std::filesystem;
using test::HttpResult;
using test::message_of;
using test::SmallDisk;
using test::TestServer;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// The figure after `label` in a message ("還原需要 M MiB"); 0 when absent.
std::uint64_t figure(const std::string& message, const std::string& label) {
  std::smatch m;
  if (!std::regex_search(message, m, std::regex(label + " (\\d+) MiB"))) return 0;
  return std::stoull(m[1].str());
}

HttpResult restore(const std::string& base_url, const httplib::Headers& auth,
                   const std::string& archive, const std::string& mode = "overwrite") {
  httplib::Client c(base_url);
  c.set_read_timeout(120, 0);
  c.set_write_timeout(120, 0);
  httplib::MultipartFormDataItems items{
      {"file", archive, "journal.fernwhist", "application/octet-stream"}};
  HttpResult out;
  if (auto res = c.Post("/api/v1/backup/import?mode=" + mode, auth, items)) {
    out.status = res->status;
    out.body = res->body;
  }
  return out;
}

HttpResult restore(TestServer& srv, const std::string& archive,
                   const std::string& mode = "overwrite") {
  return restore(srv.base_url(), srv.auth_headers(), archive, mode);
}

// An export of a journal with `count` photos of 10 MiB that do not compress.
std::string photo_archive(int count) {
  TestServer src;
  std::mt19937_64 rng(83);
  for (int i = 0; i < count; ++i) {
    std::string photo(10 * kMiB, '\0');
    for (auto& c : photo) c = static_cast<char>(rng());
    std::FILE* f =
        std::fopen((src.data_dir() / "uploads" / ("p" + std::to_string(i) + ".png")).c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return {};
    EXPECT_EQ(std::fwrite(photo.data(), 1, photo.size(), f), photo.size());
    std::fclose(f);
  }
  const auto r = src.get("/api/v1/backup/export");
  EXPECT_EQ(r.status, 200);
  return r.body;
}

// An export of a journal whose database holds about `mib` MiB of notes that
// compress well, so the archive is small beside its database.
std::string big_database_archive(std::uint64_t mib) {
  TestServer src;
  {
    test::DirectDb db(src.data_dir());
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(mib * 256) +
            ") INSERT INTO wiki_notes (id, title, content_markdown, created_at, updated_at) "
            "SELECT printf('01JNOTE%019d', i), 'Note ' || i, hex(zeroblob(1900)), "
            "'2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z' FROM n");
  }
  auto r = src.get("/api/v1/backup/export");
  EXPECT_EQ(r.status, 200);
  return r.body;
}

// The free space a restore of `archive` says it needs, read from its refusal
// with little free.
std::uint64_t stated_need(TestServer& srv, SmallDisk& disk, const std::string& archive) {
  disk.leave_free(archive.size() + 30 * kMiB);
  const auto refused = restore(srv, archive);
  disk.unfill();
  EXPECT_EQ(refused.status, 400) << refused.body;
  const std::uint64_t need = figure(message_of(refused), "還原需要");
  EXPECT_GT(need, 0u) << message_of(refused);
  return need;
}

// Holds the work queued behind replies until it goes, as a busy machine would.
struct HeldQueue {
  explicit HeldQueue(util::BackgroundQueue& queue) {
    queue.post([go = released.get_future().share()] { go.wait(); });
  }
  ~HeldQueue() { release(); }
  void release() {
    if (!done) released.set_value();
    done = true;
  }
  std::promise<void> released;
  bool done = false;
};

// A restore of a large database counts all it puts on the disk: at the
// least free space it accepts, the writes right after its reply all go
// through, the first of which folds the restored rows into the database
// file, and the journal's own room stays free.
TEST(RestoreRoom, WritesRightAfterARestoreGoThrough) {
  TAVVIK_ON_SMALL_DISKS();
  const std::string archive = big_database_archive(40);
  SmallDisk disk(160 * kMiB);
  ASSERT_TRUE(disk.mounted());
  TestServer srv(std::string(TestServer::kToken), disk.path() / "data");
  const std::uint64_t need = stated_need(srv, disk, archive);
  disk.leave_free((need + 1) * kMiB);
  HeldQueue held(*srv.state().background);
  const auto r = restore(srv, archive);
  ASSERT_EQ(r.status, 200) << r.body;
  for (int i = 0; i < 10; ++i) {
    const auto pet = srv.post("/api/v1/pets",
                              "{\"name\":\"After " + std::to_string(i) + "\",\"species\":\"cat\"}");
    EXPECT_EQ(pet.status, 201) << "write " << i << ": " << pet.body;
  }
  EXPECT_GE(disk.free_bytes(), util::kJournalRoom);
  held.release();
  srv.state().background->drain();
  EXPECT_GE(disk.free_bytes(), util::kJournalRoom);
}

// The log that held the restored rows is given back once they are in the
// database file.
TEST(RestoreRoom, TheLogIsCutBackAfterARestore) {
  const std::string archive = big_database_archive(24);
  TestServer srv;
  ASSERT_EQ(restore(srv, archive).status, 200);
  srv.state().background->drain();
  const fs::path wal = srv.data_dir() / "tavvik.db-wal";
  std::error_code ec;
  const auto size = fs::exists(wal) ? fs::file_size(wal, ec) : 0;
  EXPECT_LT(size, 16 * kMiB);
  // So is one that another large transaction grew, once a write has folded
  // it in and the next one starts the log afresh.
  test::DirectDb(srv.data_dir())
      .exec(
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6144) "
          "INSERT INTO wiki_notes (id, title, content_markdown, created_at, updated_at) "
          "SELECT printf('01JMORE%019d', i), 'More ' || i, hex(zeroblob(1900)), "
          "'2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z' FROM n");
  ASSERT_GT(fs::file_size(wal, ec), 16 * kMiB);
  for (const char* name : {"Folds", "Starts afresh"}) {
    const auto pet =
        srv.post("/api/v1/pets", std::string("{\"name\":\"") + name + "\",\"species\":\"cat\"}");
    EXPECT_EQ(pet.status, 201) << pet.body;
  }
  EXPECT_LT(fs::file_size(wal, ec), 8 * kMiB);
}

// A restore whose copy of the rows meets a disk another program filled is
// refused, and the log that copy grew is cut back as after a committed one,
// in both modes: once the disk is freed, the room it took is free again, so
// the next refusal names only what the restore itself needs.
TEST(RestoreRoom, TheLogIsCutBackAfterARefusedRestore) {
  TAVVIK_ON_SMALL_DISKS();
  const std::string archive = big_database_archive(40);
  SmallDisk disk(192 * kMiB);
  ASSERT_TRUE(disk.mounted());
  for (const char* mode : {"overwrite", "merge"}) {
    SCOPED_TRACE(mode);
    const fs::path data = disk.path() / mode;
    {
      TestServer srv(std::string(TestServer::kToken), data);
      backup::detail::set_import_step_hook_for_tests([&](std::string_view step) {
        if (step == "locked") disk.leave_free(24 * kMiB);
      });
      const auto r = restore(srv, archive, mode);
      backup::detail::set_import_step_hook_for_tests(nullptr);
      EXPECT_TRUE(r.status == 507 || r.status == 400) << r.status << " " << r.body;
      disk.unfill();
      srv.state().background->drain();
      std::error_code ec;
      const fs::path wal = data / "tavvik.db-wal";
      EXPECT_LT(fs::exists(wal) ? fs::file_size(wal, ec) : 0, 8 * kMiB);
    }
    fs::remove_all(data);
  }
}

// tavvik-server on a data folder, as a process of its own.
class ServerProcess {
 public:
  explicit ServerProcess(const fs::path& data_dir) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string data = data_dir.native();
    std::vector<std::string> args{TAVVIK_SERVER_BIN, "--data-dir",      data, "--port", "0",
                                  "--token",         TestServer::kToken};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, TAVVIK_SERVER_BIN, &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    std::smatch m;
    if (std::regex_search(line, m, std::regex("\"base_url\":\"([^\"]+)\""))) base_url_ = m[1].str();
  }
  ~ServerProcess() { stop(SIGTERM); }
  ServerProcess(const ServerProcess&) = delete;
  void stop(int sig) {
    if (pid_ <= 0) return;
    ::kill(pid_, sig);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  const std::string& base_url() const { return base_url_; }
  HttpResult create_pet(const std::string& name) const {
    httplib::Client c(base_url_);
    c.set_read_timeout(60, 0);
    HttpResult out;
    httplib::Headers auth{{"Authorization", std::string("Bearer ") + TestServer::kToken}};
    if (auto res = c.Post("/api/v1/pets", auth, "{\"name\":\"" + name + "\",\"species\":\"cat\"}",
                          "application/json")) {
      out.status = res->status;
      out.body = res->body;
    }
    return out;
  }

 private:
  pid_t pid_ = -1;
  std::string base_url_;
};

// A journal killed right after a large restore, before the restored rows
// were folded into its database file, writes again once started: the start
// folds them in before it weighs its snapshot, and no household has to free
// anything.
TEST(RestoreRoom, AJournalKilledRightAfterARestoreWritesAfterItsRestart) {
  TAVVIK_ON_SMALL_DISKS();
  const std::string archive = big_database_archive(40);
  SmallDisk disk(160 * kMiB);
  ASSERT_TRUE(disk.mounted());
  const fs::path data = disk.path() / "data";
  const httplib::Headers auth{{"Authorization", std::string("Bearer ") + TestServer::kToken}};
  std::uint64_t need = 0;
  {
    ServerProcess first(data);
    ASSERT_FALSE(first.base_url().empty());
    disk.leave_free(archive.size() + 30 * kMiB);
    const auto refused = restore(first.base_url(), auth, archive);
    disk.unfill();
    need = figure(message_of(refused), "還原需要");
    ASSERT_GT(need, 0u) << refused.body;
    disk.leave_free((need + 1) * kMiB);
    const auto r = restore(first.base_url(), auth, archive);
    first.stop(SIGKILL);
    ASSERT_EQ(r.status, 200) << r.body;
  }
  ServerProcess again(data);
  ASSERT_FALSE(again.base_url().empty());
  int created = 0;
  std::string first_refusal;
  for (int i = 0; i < 30; ++i) {
    const auto pet = again.create_pet("After " + std::to_string(i));
    if (pet.status == 201) {
      ++created;
    } else if (first_refusal.empty()) {
      first_refusal = std::to_string(pet.status) + " " + pet.body;
    }
  }
  EXPECT_EQ(created, 30) << first_refusal;
}

// A start takes its snapshot of the journal only when the journal keeps its
// own room beside it.
TEST(RestoreRoom, AStartSnapshotLeavesTheJournalItsRoom) {
  TAVVIK_ON_SMALL_DISKS();
  SmallDisk disk(64 * kMiB);
  ASSERT_TRUE(disk.mounted());
  TestServer srv(std::string(TestServer::kToken), disk.path() / "data");
  test::DirectDb(srv.data_dir())
      .exec(
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2048) "
          "INSERT INTO wiki_notes (id, title, content_markdown, created_at, updated_at) "
          "SELECT printf('01JNOTE%019d', i), 'Note ' || i, hex(zeroblob(1900)), "
          "'2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z' FROM n");
  srv.stop();
  const std::uint64_t journal = fs::file_size(srv.data_dir() / "tavvik.db");
  ASSERT_GT(journal, 7 * kMiB);
  // A snapshot would leave 4 MiB.
  disk.leave_free(journal + 4 * kMiB);
  srv.restart();
  for (const auto& e : fs::directory_iterator(srv.data_dir() / "backups")) {
    EXPECT_FALSE(e.path().filename().string().starts_with("pre-migrate-")) << e.path();
  }
  EXPECT_GE(disk.free_bytes(), util::kJournalRoom);
  const auto pet = srv.post("/api/v1/pets", "{\"name\":\"Later\",\"species\":\"cat\"}");
  EXPECT_EQ(pet.status, 201) << pet.body;
}

// An archive of photos: freeing exactly what the first refusal says is
// missing lets the same archive through, whatever part of a MiB the figure
// was rounded up by.
TEST(RestoreRoom, FreeingWhatTheFirstRefusalSaysLetsTheArchiveIn) {
  TAVVIK_ON_SMALL_DISKS();
  const std::string archive = photo_archive(4);
  ASSERT_FALSE(archive.empty());
  SmallDisk disk(128 * kMiB);
  ASSERT_TRUE(disk.mounted());
  // Free space a step of an eighth of a MiB apart: the figure's rounding
  // leaves every slack from a MiB down to almost nothing.
  for (int step = 0; step < 8; ++step) {
    const std::uint64_t free_before = 52 * kMiB + kMiB / 2 + step * (kMiB / 8);
    SCOPED_TRACE(std::to_string(free_before / 1024) + " KiB free");
    const fs::path data = disk.path() / ("data" + std::to_string(step));
    {
      TestServer srv(std::string(TestServer::kToken), data);
      disk.leave_free(free_before);
      const std::uint64_t free_at_first = disk.free_bytes();
      const auto first = restore(srv, archive);
      ASSERT_EQ(first.status, 400) << first.body;
      const std::uint64_t missing = figure(message_of(first), "尚缺");
      ASSERT_GT(missing, 0u) << message_of(first);
      disk.unfill();
      disk.leave_free(free_at_first + missing * kMiB);
      const auto again = restore(srv, archive);
      EXPECT_EQ(again.status, 200) << message_of(first) << " / then " << message_of(again);
      disk.unfill();
    }
    fs::remove_all(data);
  }
}

// A merge skips the photos the journal already has: one of an archive whose
// photos are all here needs little more than its upload, and the refusal
// made before the upload is read does not ask for room it will not take.
TEST(RestoreRoom, AMergeOfPhotosTheJournalHasIsNotRefusedForTheirRoom) {
  TAVVIK_ON_SMALL_DISKS();
  const std::string archive = photo_archive(2);
  ASSERT_FALSE(archive.empty());
  SmallDisk disk(128 * kMiB);
  ASSERT_TRUE(disk.mounted());
  TestServer srv(std::string(TestServer::kToken), disk.path() / "data");
  ASSERT_EQ(restore(srv, archive).status, 200);
  srv.state().background->drain();
  // The upload, the margin (24 MiB) and a few MiB for the archive's database.
  disk.leave_free(archive.size() + 30 * kMiB);
  const auto merged = restore(srv, archive, "merge");
  EXPECT_EQ(merged.status, 200) << message_of(merged);
}

// A photo upload, a LAN peer's file and a restore's upload that meet a full
// disk are refused for room, with the figure, like the writes the budget
// refuses, and leave nothing behind.
TEST(RestoreRoom, AFileThatMeetsAFullDiskIsRefusedForRoom) {
  TAVVIK_ON_SMALL_DISKS();
  SmallDisk disk(64 * kMiB);
  ASSERT_TRUE(disk.mounted());
  TestServer srv(std::string(TestServer::kToken), disk.path() / "data");
  const auto lan = srv.post_empty("/api/v1/sync/lan/start").json();
  const std::string lan_url = lan["lan_url"];
  const std::string pair_token = lan["pair_token"];
  const std::string lan_host = lan_url.substr(7, lan_url.rfind(':') - 7);
  const int lan_port = std::stoi(lan_url.substr(lan_url.rfind(':') + 1));
  const std::string boundary = "tavvik-test-boundary-full";
  const std::string file(4 * kMiB, 'p');
  const struct {
    const char* what;
    std::string host;
    int port;
    std::string head;
    std::string body;
    std::string prefix;
  } cases[] = {
      {"a photo upload", "127.0.0.1", srv.port(),
       "POST /api/v1/uploads HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
           std::string(TestServer::kToken) +
           "\r\nContent-Type: multipart/form-data; boundary=" + boundary + "\r\n",
       "--" + boundary +
           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"photo.jpg\"\r\n"
           "Content-Type: image/jpeg\r\n\r\n" +
           file + "\r\n--" + boundary + "--\r\n",
       "儲存檔案失敗: 磁碟可用空間不足，尚缺 "},
      {"a LAN file", lan_host, lan_port,
       "POST /lan-sync/files/peer.jpg HTTP/1.1\r\nHost: x\r\nX-Pair-Token: " + pair_token +
           "\r\nContent-Type: image/jpeg\r\n",
       file, "同步失敗: 磁碟可用空間不足，尚缺 "},
      {"a restore's upload", "127.0.0.1", srv.port(),
       "POST /api/v1/backup/import?mode=overwrite HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
           std::string(TestServer::kToken) +
           "\r\nContent-Type: multipart/form-data; boundary=" + boundary + "\r\n",
       "--" + boundary +
           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"journal.fernwhist\"\r\n"
           "Content-Type: application/octet-stream\r\n\r\n" +
           file + "\r\n--" + boundary + "--\r\n",
       "讀取備份內容失敗: 磁碟可用空間不足，尚缺 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::RawConn conn(c.host, c.port, std::chrono::seconds(60));
    ASSERT_TRUE(conn.connected());
    const std::size_t half = c.body.size() / 2;
    ASSERT_TRUE(conn.send(c.head + "Content-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" +
                          c.body.substr(0, half)));
    // Another program takes the rest of the disk meanwhile.
    disk.leave_free(0);
    conn.send(c.body.substr(half));
    const std::string reply = conn.read_reply();
    EXPECT_EQ(test::status_of(reply), 400) << reply.substr(0, 300);
    EXPECT_TRUE(test::body_of(reply).find(c.prefix) != std::string::npos) << reply.substr(0, 300);
    disk.unfill();
  }
  EXPECT_FALSE(fs::exists(srv.data_dir() / "uploads" / "peer.jpg"));
  for (const auto& e : fs::directory_iterator(srv.data_dir() / "backups")) {
    EXPECT_FALSE(e.path().filename().string().starts_with("import-")) << e.path();
  }
}

// A photo announced past the room is answered before its body is sent.
TEST(RestoreRoom, APhotoAnnouncedPastTheRoomIsAnsweredBeforeItsBody) {
  TestServer srv;
  test::FakeDiskSpace disk(96 * kMiB, 12 * kMiB);
  test::RawConn conn("127.0.0.1", srv.port(), std::chrono::seconds(20));
  ASSERT_TRUE(conn.connected());
  const std::string boundary = "tavvik-test-boundary-early";
  ASSERT_TRUE(conn.send(
      "POST /api/v1/uploads HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
      std::string(TestServer::kToken) + "\r\nContent-Type: multipart/form-data; boundary=" +
      boundary + "\r\nContent-Length: " + std::to_string(14 * kMiB) + "\r\n\r\n--" + boundary +
      "\r\nContent-Disposition: form-data; name=\"file\"; "
      "filename=\"photo.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n"));
  const std::string reply = conn.read_reply();
  EXPECT_EQ(test::status_of(reply), 400) << reply.substr(0, 300);
  EXPECT_NE(test::body_of(reply).find("儲存檔案失敗: 磁碟可用空間不足，尚缺 "), std::string::npos)
      << reply.substr(0, 300);
}

}  // namespace
}  // namespace tavvik
