// Uploading files into the uploads folder and serving them back over HTTP.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <regex>
#include <sys/resource.h>

#include "support/files.h"
#include "support/test_server.h"

namespace {

namespace fs = std::filesystem;
using tavvik::test::HttpResult;
using tavvik::test::TestServer;

// Boundary for the hand-built bodies; multipart() and post_body's default Content-Type must use
// the same one or the server cannot split the parts.
const std::string kBoundary = "TestBoundary7MA4YWxkTrZu0gW";

// Builds the expected error body with keys in the order code, message, details; OJson keeps
// insertion order, so tests can compare whole response bodies as strings.
std::string envelope(const char* code, const std::string& message) {
  tavvik::json::OJson e;
  e["error"]["code"] = code;
  e["error"]["message"] = message;
  e["error"]["details"] = nullptr;
  return e.dump();
}

std::string validation(const std::string& message) { return envelope("VALIDATION_ERROR", message); }

const std::string kTypeRefused = validation("僅支援 jpg、png、webp、gif 或 pdf 檔案");
const std::string kMultipartText = "Error parsing `multipart/form-data` request";

// Every byte value, so a text-mode or truncating path shows.
std::string binary_content(std::size_t size) {
  std::string s(size, '\0');
  // 131 is odd, so i * 131 runs through all 256 byte values in each block of 256, and adding i /
  // 256 shifts each block: i = 0, 1, 2 give 0, 131, 6, and i = 256 gives 1.
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 256) & 0xff);
  return s;
}

struct Part {
  std::string name;
  std::optional<std::string> filename;
  std::string content;
};

// Joins the parts with kBoundary, each with a Content-Disposition naming the field and, only when
// set, a filename; every part is sent as application/octet-stream.
std::string multipart(const std::vector<Part>& parts) {
  std::string body;
  for (const auto& p : parts) {
    body += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
    if (p.filename) body += "; filename=\"" + *p.filename + "\"";
    body += "\r\nContent-Type: application/octet-stream\r\n\r\n" + p.content + "\r\n";
  }
  return body + "--" + kBoundary + "--\r\n";
}

// Sends the body as it is through raw(), so a test can give a broken body or any Content-Type,
// including one with no boundary.
HttpResult post_body(TestServer& srv, const std::string& body,
                     const std::string& content_type = "multipart/form-data; boundary=" +
                                                       kBoundary) {
  auto headers = srv.auth_headers();
  headers.emplace("Content-Type", content_type);
  return srv.raw("POST", "/api/v1/uploads", body, headers);
}

// Lists every entry, dot files included, so a leftover temporary would change the count.
std::vector<std::string> folder_entries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  return out;
}

using tavvik::test::read_file;

TEST(Uploads, StoresUnderANewNameAndServesTheSameBytesBack) {
  TestServer srv;
  struct Case {
    std::string filename;
    std::string stored_ext;
    std::string content_type;
    std::size_t size;
  };
  const Case cases[] = {
      {"photo.JPG", "jpg", "image/jpeg", 1000},
      {"scan.Jpeg", "jpeg", "image/jpeg", 1},
      {"C:/Users/me/a.b.webp", "webp", "image/webp", 70000},
      {"anim.gif", "gif", "image/gif", 10},
      {"report.PDF", "pdf", "application/pdf", 300000},
      // The largest file accepted, exactly 15 MiB.
      {"big.png", "png", "image/png", 15 * 1024 * 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filename);
    const std::string content = binary_content(c.size);
    auto r = srv.upload("/api/v1/uploads", "file", c.filename, content, "application/octet-stream");
    ASSERT_EQ(r.status, 201) << r.body;
    auto j = r.json();
    const std::string name = j["filename"];
    // The stored name is 26 characters from an alphabet without I, L, O or U, then the lower-cased
    // last extension: "photo.JPG" is stored as .jpg, "scan.Jpeg" as .jpeg, and the folders and
    // extra dot in "C:/Users/me/a.b.webp" are dropped.
    EXPECT_TRUE(std::regex_match(name, std::regex("[0-9A-HJKMNP-TV-Z]{26}\\." + c.stored_ext)));
    EXPECT_EQ(r.body, R"({"filename":")" + name + R"(","url":"/api/v1/files/)" + name + R"("})");
    EXPECT_EQ(read_file(srv.data_dir() / "uploads" / name), content);

    auto served = srv.get("/api/v1/files/" + name);
    ASSERT_EQ(served.status, 200);
    // EXPECT_TRUE rather than EXPECT_EQ, so a failure does not print up to 15 MiB of bytes.
    EXPECT_TRUE(served.body == content);
    EXPECT_EQ(served.header("Content-Type"), c.content_type);
    EXPECT_EQ(served.header("X-Content-Type-Options"), "nosniff");
    EXPECT_FALSE(served.has_header("Content-Disposition"));
  }
  // Nothing but the stored files: no temporary leftovers.
  EXPECT_EQ(folder_entries(srv.data_dir() / "uploads").size(), std::size(cases));
}

TEST(Uploads, RefusesBadRequestsAndStoresNothing) {
  TestServer srv;
  const std::string ok = binary_content(64);
  struct Case {
    const char* name;
    std::string body;
    std::string content_type;
    int status;
    std::string expected;
  };
  const std::string mp = "multipart/form-data; boundary=" + kBoundary;
  // Each case is one raw request and the exact body expected back. Only the last extension counts,
  // so "archive.tar.gz" is refused for gz. Only the first part is used: with a plain field first,
  // the request is refused as if no file name were given. The 15 MiB limit is exact, a 16 MiB body
  // fails in multipart parsing itself, and without a boundary the reply is plain text rather than
  // the JSON envelope.
  const Case cases[] = {
      {"two extensions", multipart({{"file", "archive.tar.gz", ok}}), mp, 400, kTypeRefused},
      {"text file", multipart({{"file", "notes.txt", ok}}), mp, 400, kTypeRefused},
      {"trailing dot", multipart({{"file", "a.", ok}}), mp, 400, kTypeRefused},
      {"only a leading dot", multipart({{"file", ".png", ok}}), mp, 400, kTypeRefused},
      {"no file name", multipart({{"file", std::nullopt, ok}}), mp, 400, kTypeRefused},
      {"extension not UTF-8", multipart({{"file", "a.p\xff", ok}}), mp, 400, kTypeRefused},
      {"file comes second", multipart({{"note", std::nullopt, "hi"}, {"file", "a.png", ok}}), mp,
       400, kTypeRefused},
      {"empty file", multipart({{"file", "a.png", ""}}), mp, 400, validation("檔案不可為空")},
      {"one byte over 15 MiB",
       multipart({{"file", "a.png", std::string(15 * 1024 * 1024 + 1, 'x')}}), mp, 400,
       validation("單一檔案大小不可超過 15 MB")},
      {"body over 16 MiB", multipart({{"file", "a.png", std::string(16 * 1024 * 1024, 'x')}}), mp,
       400, validation("讀取檔案內容失敗: " + kMultipartText)},
      {"no part at all", "--" + kBoundary + "--\r\n", mp, 400, validation("未找到上傳檔案欄位")},
      {"garbage", "this is not a multipart body at all", mp, 400,
       validation("讀取上傳檔案失敗: " + kMultipartText)},
      {"content cut off",
       "--" + kBoundary +
           "\r\nContent-Disposition: form-data; name=\"file\"; "
           "filename=\"a.png\"\r\n\r\n" +
           ok,
       mp, 400, validation("讀取檔案內容失敗: " + kMultipartText)},
      {"not multipart", ok, "application/octet-stream", 400,
       "Invalid `boundary` for `multipart/form-data` request"},
      {"no boundary", multipart({{"file", "a.png", ok}}), "multipart/form-data", 400,
       "Invalid `boundary` for `multipart/form-data` request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = post_body(srv, c.body, c.content_type);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.expected);
  }
  // None of the refused requests left a file or a temporary behind.
  EXPECT_TRUE(folder_entries(srv.data_dir() / "uploads").empty());

  // Later parts are never looked at once the first one is complete.
  auto r = post_body(srv, multipart({{"file", "a.png", ok}, {"junk", "x.exe", "zzz"}}));
  EXPECT_EQ(r.status, 201);
}

// A refused upload leaves the keep-alive connection usable for the next request.
TEST(Uploads, RefusedUploadLeavesTheConnectionUsable) {
  TestServer srv;
  httplib::Client c(srv.base_url());
  c.set_keep_alive(true);
  auto headers = srv.auth_headers();
  // The refused part is large and followed by another, so the reply must leave the connection in
  // step for the Get sent over the same client.
  auto r1 = c.Post("/api/v1/uploads", headers,
                   multipart({{"file", "a.txt", std::string(100000, 'a')}, {"more", "b.png", "b"}}),
                   ("multipart/form-data; boundary=" + kBoundary).c_str());
  ASSERT_TRUE(r1);
  EXPECT_EQ(r1->body, kTypeRefused);
  auto r2 = c.Get("/api/v1/settings", headers);
  ASSERT_TRUE(r2);
  EXPECT_EQ(r2->status, 200);
}

TEST(Uploads, FailedWriteLeavesNothingBehind) {
  TestServer srv;
  const fs::path uploads = srv.data_dir() / "uploads";

  // The disk fills up halfway through the write.
  struct rlimit old {};
  // RLIMIT_FSIZE applies to this whole process, server included, so lowering it to 1 MiB makes the
  // server's write of the 3 MiB upload fail partway.
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Writing past the limit raises SIGXFSZ, which would end the process; with it ignored, the write
  // returns an error instead.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 1024 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r =
      srv.upload("/api/v1/uploads", "file", "a.png", binary_content(3 * 1024 * 1024), "image/png");
  // Limit and handler are restored right after the request, so nothing later in the run is capped.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(r.body.starts_with(R"({"error":{"code":"INTERNAL_ERROR","message":"儲存檔案失敗: )"))
      << r.body;
  // The partly written file is removed, not left in the folder.
  EXPECT_TRUE(folder_entries(uploads).empty());

  // The folder is gone altogether.
  fs::remove_all(uploads);
  // A regular file now sits where the folder was, so storing fails.
  std::ofstream(uploads) << "not a folder";
  r = srv.upload("/api/v1/uploads", "file", "a.png", "png", "image/png");
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(r.body.find("儲存檔案失敗: ") != std::string::npos) << r.body;
}

TEST(UploadsServe, RefusesNamesOutsideTheFolderInEveryEncoding) {
  TestServer srv;
  const fs::path uploads = srv.data_dir() / "uploads";
  std::ofstream(srv.data_dir() / "secret.png") << "secret";
  const std::string invalid = validation("無效的檔案名稱");
  const std::string not_found = envelope("NOT_FOUND", "找不到該檔案");
  struct Case {
    const char* name;
    int status;
    std::string body;
  };
  // Every encoding of a slash or backslash, a dot name, ".." inside a name or a NUL is refused
  // with 400. The path is decoded once: %252e becomes the literal text %2e, which is simply not
  // found. %FF decodes to bytes that are not UTF-8 and is refused by the router with plain text.
  const Case cases[] = {
      {"..%2Fsecret.png", 400, invalid},
      {"%2e%2e%2fsecret.png", 400, invalid},
      {"%2E%2E%2Fsecret.png", 400, invalid},
      {"%2e%2e", 400, invalid},
      {"..", 400, invalid},
      {"%2e", 400, invalid},
      {".", 400, invalid},
      {"..%5Csecret.png", 400, invalid},
      {"a%5Cb.png", 400, invalid},
      {"a..b.png", 400, invalid},
      {"%00secret.png", 400, invalid},
      {"secret.png%00.png", 400, invalid},
      {"%2Ftmp%2Fsecret.png", 400, invalid},
      // Decoded once only: the name is the literal text "%2e%2e%2fsecret.png".
      {"%252e%252e%252fsecret.png", 404, not_found},
      {"missing.png", 404, not_found},
      {"%FF.png", 400,
       "Invalid URL: Cannot parse `%FF.png` to a `String`: the percent-decoded value is not valid "
       "UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = srv.get(std::string("/api/v1/files/") + c.name);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
  }
  // A raw slash makes another path, which no route takes.
  for (const char* target :
       {"/api/v1/files/../secret.png", "/api/v1/files/", "/api/v1/files/a/b.png"}) {
    SCOPED_TRACE(target);
    auto r = srv.get(target);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "");
  }

  // Links and folders inside uploads are not served.
  fs::create_symlink(srv.data_dir() / "secret.png", uploads / "link.png");
  fs::create_symlink("../tavvik.db", uploads / "db.png");
  fs::create_directory(uploads / "folder.png");
  for (const char* name : {"link.png", "db.png", "folder.png"}) {
    SCOPED_TRACE(name);
    auto r = srv.get(std::string("/api/v1/files/") + name);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, not_found);
  }
}

TEST(UploadsServe, GivesOnlyUploadTypesTheirContentType) {
  TestServer srv;
  const fs::path uploads = srv.data_dir() / "uploads";
  struct Case {
    const char* name;
    const char* content_type;
  };
  // Only the upload extensions, in any letter case, get their own type; anything else, html and
  // svg included, goes out as application/octet-stream with nosniff, though every body here starts
  // with <html>.
  const Case cases[] = {
      {"x.PDF", "application/pdf"},
      {"y.JpEg", "image/jpeg"},
      {"noext", "application/octet-stream"},
      {"page.html", "application/octet-stream"},
      {"icon.svg", "application/octet-stream"},
      {".hidden", "application/octet-stream"},
      {"01ARZ3NDEKTSV4RRFFQ69G5FAV.webp", "image/webp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(uploads / c.name, std::ios::binary) << "<html>" << c.name;
    auto r = srv.get(std::string("/api/v1/files/") + c.name);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body, std::string("<html>") + c.name);
    EXPECT_EQ(r.header("Content-Type"), c.content_type);
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
    // Served files carry a wildcard CORS header.
    EXPECT_EQ(r.header("access-control-allow-origin"), "*");
  }
}

TEST(UploadsServe, NeedsTheTokenInTheHeaderOrTheQuery) {
  TestServer srv;
  std::ofstream(srv.data_dir() / "uploads" / "a.png") << "png";
  // With false the token is left off, and both serving and uploading answer 401.
  EXPECT_EQ(srv.get("/api/v1/files/a.png", false).status, 401);
  EXPECT_EQ(srv.upload("/api/v1/uploads", "file", "a.png", "png", "image/png", false).status, 401);
  // The token in the query alone is enough to serve a file.
  auto r = srv.get(std::string("/api/v1/files/a.png?token=") + TestServer::kToken, false);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "png");
}

}  // namespace
