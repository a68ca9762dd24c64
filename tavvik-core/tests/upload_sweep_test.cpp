// The start-up sweep of files uploaded for entries that were never saved.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/test_server.h"

namespace {

namespace fs = std::filesystem;
using tavvik::json::Json;
using tavvik::test::TestServer;

void put_file(const fs::path& path, std::chrono::hours age) {
  std::ofstream(path) << "x";
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

// Every place a row can name a file keeps it, deleted rows included; only an
// old file no row names goes, at the next start.
TEST(UploadSweep, RemovesOnlyOldFilesThatNoRowNames) {
  TestServer srv;
  const fs::path uploads = srv.data_dir() / "uploads";
  const auto url = [](const std::string& name) { return "/api/v1/files/" + name; };

  auto pet = srv.post(
      "/api/v1/pets",
      Json{{"name", "麻糬"}, {"species", "cat"}, {"avatar_url", url("AVATAR.jpg")}}.dump());
  ASSERT_EQ(pet.status, 201) << pet.body;
  const std::string pet_id = pet.json()["id"];
  auto gone = srv.post(
      "/api/v1/pets",
      Json{{"name", "舊"}, {"species", "dog"}, {"avatar_url", url("GONE-PET.png")}}.dump());
  ASSERT_EQ(gone.status, 201) << gone.body;
  ASSERT_EQ(srv.del("/api/v1/pets/" + gone.json()["id"].get<std::string>()).status, 204);
  ASSERT_EQ(srv.post("/api/v1/diary", Json{{"photo_urls", {url("DIARY_1.webp")}}}.dump()).status,
            201);
  ASSERT_EQ(srv.post("/api/v1/wiki",
                     Json{{"title", "梳毛"},
                          {"content_markdown", "看圖：![](" + url("WIKI.gif") + "?token=t)"}}
                         .dump())
                .status,
            201);
  ASSERT_EQ(
      srv.post("/api/v1/documents",
               Json{{"doc_type", "other"}, {"title", "證明"}, {"file_url", url("DOC.pdf")}}.dump())
          .status,
      201);
  ASSERT_EQ(srv.post("/api/v1/pets/" + pet_id + "/health-records",
                     Json{{"record_type", "checkup"},
                          {"title", "健檢"},
                          {"recorded_at", "2026-01-02"},
                          {"attachment_urls", {url("LAB.jpg")}}}
                         .dump())
                .status,
            201);

  const std::chrono::hours old(48);
  for (const char* named :
       {"AVATAR.jpg", "GONE-PET.png", "DIARY_1.webp", "WIKI.gif", "DOC.pdf", "LAB.jpg"}) {
    put_file(uploads / named, old);
  }
  put_file(uploads / "ORPHAN.jpg", old);
  // Named only inside a longer name: kept, as a file may be named with
  // anything around it.
  put_file(uploads / "IARY_1.webp", old);
  put_file(uploads / "FRESH.jpg", std::chrono::hours(1));
  // A dot file is never an upload; a crash's temporary (".<name>.partial")
  // goes with the start's clean-up of what a crash left.
  put_file(uploads / ".INCOMING.jpg", old);
  put_file(uploads / ".INCOMING.jpg.partial", old);

  srv.restart();

  for (const char* kept : {"AVATAR.jpg", "GONE-PET.png", "DIARY_1.webp", "WIKI.gif", "DOC.pdf",
                           "LAB.jpg", "FRESH.jpg", "IARY_1.webp", ".INCOMING.jpg"}) {
    EXPECT_TRUE(fs::exists(uploads / kept)) << kept;
  }
  EXPECT_FALSE(fs::exists(uploads / "ORPHAN.jpg"));
  // Uploads are staged in `backups`: a dot file here is what a crash left.
  EXPECT_FALSE(fs::exists(uploads / ".INCOMING.jpg.partial"));
  EXPECT_EQ(srv.get("/api/v1/files/AVATAR.jpg").status, 200);
}

// A name that runs on into other name characters in a text (the end of a
// sentence, Markdown emphasis, an encoded address) is still a name: the file
// is kept.
TEST(UploadSweep, KeepsAFileNamedWithNameCharactersAroundIt) {
  TestServer srv;
  const fs::path uploads = srv.data_dir() / "uploads";
  const struct {
    const char* file;
    const char* text;
  } cases[] = {
      {"01SENTENCE.jpg", "照片見 /api/v1/files/01SENTENCE.jpg."},
      {"01EMPHASIS.png", "_01EMPHASIS.png_"},
      {"01ENCODED.jpg", "[看](/viewer?file=%2Fapi%2Fv1%2Ffiles%2F01ENCODED.jpg)"},
      {"01DASHED.pdf", "收據-01DASHED.pdf"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(srv.post("/api/v1/wiki", Json{{"title", "筆記"}, {"content_markdown", c.text}}.dump())
                  .status,
              201);
    put_file(uploads / c.file, std::chrono::hours(48));
  }
  srv.restart();
  for (const auto& c : cases) EXPECT_TRUE(fs::exists(uploads / c.file)) << c.text;
}

// After an overwrite restore, the journal it replaced lives on in its
// snapshot in `backups`: the photos that snapshot names are kept with it.
TEST(UploadSweep, KeepsWhatARestoresSnapshotNames) {
  TestServer srv;
  const fs::path uploads = srv.data_dir() / "uploads";
  ASSERT_EQ(srv.post("/api/v1/pets", Json{{"name", "麻糬"},
                                          {"species", "cat"},
                                          {"avatar_url", "/api/v1/files/01BEFORE.jpg"}}
                                         .dump())
                .status,
            201);
  put_file(uploads / "01BEFORE.jpg", std::chrono::hours(48));
  TestServer other;
  const auto archive = other.get("/api/v1/backup/export");
  ASSERT_EQ(archive.status, 200) << archive.body;
  ASSERT_EQ(srv.upload("/api/v1/backup/import?mode=overwrite", "file", "b.fernwhist", archive.body,
                       "application/zip")
                .status,
            200);
  put_file(uploads / "01NEITHER.jpg", std::chrono::hours(48));
  srv.restart();
  EXPECT_TRUE(fs::exists(uploads / "01BEFORE.jpg"));
  EXPECT_FALSE(fs::exists(uploads / "01NEITHER.jpg"));
}

}  // namespace
