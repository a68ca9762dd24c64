// A start on a data folder: one server per folder, and a start that removes
// the server's own temporary files and nothing else.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <future>
#include <gtest/gtest.h>

#include "tavvik/server_task.h"
#include "tavvik/state.h"

#include "backup/import_plan.h"
#include "support/server_process.h"
#include "support/step_hold.h"
#include "support/test_server.h"

// A namespace of its own: the unity build puts this file beside others with
// helpers of the same names.
namespace tavvik::test::start_up {
namespace {

namespace fs = std::filesystem;
using json::Json;

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
  return out;
}

// What a server that stopped short leaves, and the next start of the folder's
// own server removes: a photo upload's staged file, an export's copy, a
// partial file in `uploads`.
const std::vector<std::string> kPlanted = {"backups/upload-01J0000000000000000000001.tmp",
                                           "backups/export-tmp-01J0000000000000000000002.db",
                                           "uploads/.01J0000000000000000000003.jpg.partial"};

void plant(const fs::path& data_dir) {
  for (const auto& name : kPlanted) write_file(data_dir / name, "planted");
}

void expect_planted(const fs::path& data_dir, bool there) {
  for (const auto& name : kPlanted) EXPECT_EQ(fs::exists(data_dir / name), there) << name;
}

ServerTaskOptions options_for(const fs::path& data_dir) {
  ServerTaskOptions options;
  options.data_dir = data_dir;
  options.session_token = "t";
  return options;
}

struct ImportSteps : StepHold {
  explicit ImportSteps(std::string hold) : StepHold(std::move(hold), std::chrono::seconds(120)) {
    backup::detail::set_import_step_hook_for_tests([this](std::string_view step) { reach(step); });
  }
  ~ImportSteps() {
    release();
    backup::detail::set_import_step_hook_for_tests(nullptr);
  }
};

// A second tavvik-server started on a folder whose server is restoring a
// backup refuses to start, saying why, and removes nothing: not the
// restore's staged photos, nor any other temporary file. The restore then
// brings every photo its rows name.
TEST(StartUp, ASecondServerOnAFolderInUseRefusesAndRemovesNothing) {
  std::string archive;
  std::set<std::string> photos;
  {
    TestServer src;
    Json urls = Json::array();
    for (int i = 0; i < 20; ++i) {
      const std::string name = "01SECOND" + std::to_string(i) + ".jpg";
      write_file(src.data_dir() / "uploads" / name, std::string(5000 + i, 'p'));
      urls.push_back("/api/v1/files/" + name);
      photos.insert(name);
    }
    ASSERT_EQ(src.post("/api/v1/diary", Json{{"photo_urls", urls}}.dump()).status, 201);
    auto r = src.get("/api/v1/backup/export");
    ASSERT_EQ(r.status, 200);
    archive = r.body;
  }
  TestServer srv;
  const fs::path data = srv.data_dir();
  plant(data);

  ImportSteps steps("locked");
  auto answer = std::async(std::launch::async, [&] {
    return srv.upload("/api/v1/backup/import?mode=overwrite", "file", "b.fernwhist", archive,
                      "application/octet-stream");
  });
  ASSERT_TRUE(steps.wait_for("locked"));
  const auto staged_before = names_in(data / "backups");
  {
    ServerProcess second(TAVVIK_SERVER_BIN, data);
    EXPECT_FALSE(second.listening());
    EXPECT_NE(second.exit_status(), 0);
    EXPECT_NE(second.errors().find(kDataFolderInUse), std::string::npos) << second.errors();
    EXPECT_NE(second.errors().find(data.string()), std::string::npos) << second.errors();
  }
  // The restore's own files (its upload, database copy, staged photos and
  // plan) are all still there; only its snapshot, written meanwhile, may
  // have moved on.
  std::size_t staged_photos = 0;
  for (const auto& name : staged_before) {
    if (name.starts_with("snapshot-tmp-")) continue;
    EXPECT_TRUE(fs::exists(data / "backups" / name)) << name;
    if (name.starts_with("import-file-")) ++staged_photos;
  }
  EXPECT_EQ(staged_photos, 20u);
  expect_planted(data, true);

  steps.release();
  auto r = answer.get();
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["uploads_restored"], 20);
  for (const auto& name : photos) EXPECT_TRUE(fs::exists(data / "uploads" / name)) << name;
  EXPECT_EQ(srv.get("/api/v1/files/01SECOND7.jpg").status, 200);
}

// The folder's lock dies with its process: a server killed outright leaves
// its folder free for the next start, which removes what it left. While it
// ran, a server in this process was refused too, and removed nothing.
TEST(StartUp, AKilledServersFolderStartsAgain) {
  TempDir dir;
  const fs::path data = dir.path() / "data";
  ServerProcess first(TAVVIK_SERVER_BIN, data);
  ASSERT_TRUE(first.listening()) << first.errors();
  plant(data);

  auto refused = ServerTask::start(options_for(data));
  ASSERT_FALSE(refused) << "a second server started on a folder in use";
  EXPECT_TRUE(data_folder_in_use(refused.error())) << refused.error().debug_text();
  EXPECT_EQ(refused.error().message(), kDataFolderInUse + data.string());
  expect_planted(data, true);

  first.kill9();
  auto task = ServerTask::start(options_for(data));
  ASSERT_TRUE(task) << task.error().debug_text();
  expect_planted(data, false);
  // A stopped task lets the folder go.
  (*task)->stop();
  auto again = ServerTask::start(options_for(data));
  ASSERT_TRUE(again) << again.error().debug_text();
}

// A caller that locks the folder before it serves (the desktop host, which
// must know before it touches the folder itself) holds it from then on: a
// second server is refused meanwhile and removes nothing, and the serve that
// follows opens the folder as a start does. A lock refused closes the
// listener it was bound with.
TEST(StartUp, AFolderLockedBeforeServingIsHeldFromThen) {
  TempDir dir;
  const fs::path data = dir.path() / "data";
  auto task = ServerTask::bind(options_for(data));
  ASSERT_TRUE(task) << task.error().debug_text();
  ASSERT_TRUE((*task)->lock_data_folder());
  fs::create_directories(data / "backups");
  fs::create_directories(data / "uploads");
  plant(data);

  auto refused = ServerTask::bind(options_for(data));
  ASSERT_TRUE(refused) << refused.error().debug_text();
  auto locked = (*refused)->lock_data_folder();
  ASSERT_FALSE(locked) << "a second server locked a folder in use";
  EXPECT_TRUE(data_folder_in_use(locked.error())) << locked.error().debug_text();
  httplib::Client closed("127.0.0.1", (*refused)->port());
  closed.set_connection_timeout(std::chrono::seconds(5));
  EXPECT_FALSE(closed.Get("/health")) << "the refused server's listener still answers";
  EXPECT_FALSE(ServerTask::start(options_for(data))) << "a server started on a folder in use";
  expect_planted(data, true);
  EXPECT_FALSE(fs::exists(data / "tavvik.db"));

  ASSERT_TRUE((*task)->serve());
  expect_planted(data, false);
  EXPECT_TRUE(fs::exists(data / "tavvik.db"));
  (*task)->stop();
  auto again = ServerTask::start(options_for(data));
  ASSERT_TRUE(again) << again.error().debug_text();
}

void put_file(const fs::path& path, std::chrono::hours age) {
  write_file(path, "x");
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

// A start deletes no upload: files older than a day named in an encoded
// address, in a JSON escape or in another letter case, and a file no row
// names at all, are all still there after a restart. Only the server's own
// temporary file goes.
TEST(StartUp, KeepsEveryFileOfUploads) {
  TestServer srv;
  const fs::path uploads = srv.data_dir() / "uploads";
  ASSERT_EQ(srv.post("/api/v1/wiki", Json{{"title", "梳毛"},
                                          {"content_markdown", "![](/api/v1/files/01WIKI%2Epng)"}}
                                         .dump())
                .status,
            201);
  ASSERT_EQ(
      srv.post("/api/v1/diary", Json{{"photo_urls", {"/api/v1/files/01DIARY.jpg"}}}.dump()).status,
      201);
  // As a LAN peer's row may carry it: the same list, its dot escaped.
  DirectDb(srv.data_dir())
      .exec(R"(UPDATE photo_diary_entries SET photo_urls = '["/api/v1/files/01DIARY\u002ejpg"]')");
  ASSERT_EQ(srv.post("/api/v1/pets", Json{{"name", "麻糬"},
                                          {"species", "cat"},
                                          {"avatar_url", "/api/v1/files/01case.JPG"}}
                                         .dump())
                .status,
            201);
  const std::chrono::hours old(48);
  for (const char* name :
       {"01WIKI.png", "01DIARY.jpg", "01CASE.jpg", "01ORPHAN.jpg", ".01DOT.jpg"}) {
    put_file(uploads / name, old);
  }
  put_file(uploads / ".01PART.jpg.partial", old);

  srv.restart();
  for (const char* name :
       {"01WIKI.png", "01DIARY.jpg", "01CASE.jpg", "01ORPHAN.jpg", ".01DOT.jpg"}) {
    EXPECT_TRUE(fs::exists(uploads / name)) << name;
  }
  EXPECT_FALSE(fs::exists(uploads / ".01PART.jpg.partial"));
  EXPECT_EQ(srv.get("/api/v1/files/01WIKI%2Epng").status, 200);
}

}  // namespace
}  // namespace tavvik::test::start_up
