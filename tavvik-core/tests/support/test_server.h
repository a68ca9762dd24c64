#pragma once
// A real API server on a temporary data directory, spoken to over HTTP.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <httplib.h>

#include "tavvik/json/json.h"
#include "tavvik/server_task.h"
#include "tavvik/state.h"

namespace tavvik::test {

// A fresh folder under the system temp dir, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct HttpResult {
  int status = 0;
  std::string body;
  httplib::Headers headers;
  std::string header(const std::string& name) const;
  bool has_header(const std::string& name) const;
  // The body parsed as JSON (null when it does not parse).
  json::Json json() const;
};

// A client's answer as a result; status -1 (the error's name as the body) when none came.
HttpResult result_of(const httplib::Result& r);

class TestServer {
 public:
  static constexpr const char* kToken = "test-session-token";

  // Starts on a new temporary data directory (or `data_dir`), with the token.
  explicit TestServer(std::optional<std::string> token = std::string(kToken),
                      std::optional<std::filesystem::path> data_dir = std::nullopt);
  ~TestServer();

  // Stops and starts again on the same data directory.
  void restart();
  void stop();

  const AppState& state() const { return task_->state(); }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  std::string base_url() const { return task_->base_url(); }
  int port() const { return task_->port(); }

  // Requests carry "Authorization: Bearer <token>" unless `auth` is false.
  HttpResult get(const std::string& path, bool auth = true);
  HttpResult del(const std::string& path, bool auth = true);
  HttpResult post(const std::string& path, const std::string& json_body, bool auth = true);
  HttpResult post_empty(const std::string& path, bool auth = true);
  HttpResult patch(const std::string& path, const std::string& json_body, bool auth = true);
  HttpResult put(const std::string& path, const std::string& json_body, bool auth = true);
  // Any method, raw body and headers; no token is added.
  HttpResult raw(const std::string& method, const std::string& target, const std::string& body = "",
                 const httplib::Headers& headers = {});
  // A multipart upload of one file part.
  HttpResult upload(const std::string& path, const std::string& field, const std::string& filename,
                    const std::string& content, const std::string& content_type, bool auth = true);

  httplib::Headers auth_headers() const;
  httplib::Client client() const;

 private:
  void start();
  std::optional<TempDir> owned_dir_;
  std::filesystem::path data_dir_;
  std::optional<std::string> token_;
  std::unique_ptr<ServerTask> task_;
};

// Opens the server's database file directly (for checks the API cannot show).
class DirectDb {
 public:
  explicit DirectDb(const std::filesystem::path& data_dir);
  ~DirectDb();
  // The first column of the first row as text ("" when no row, "NULL" for null).
  std::string scalar(const std::string& sql);
  long long count(const std::string& sql);
  void exec(const std::string& sql);
  // A pet row with the required columns; text arguments are SQL literals
  // ("NULL" or a quoted value) except id, name and status.
  void insert_pet(const std::string& id, const std::string& name = "Mochi",
                  const std::string& status = "active", const std::string& deleted_at = "NULL",
                  const std::string& birth_date = "NULL",
                  const std::string& adoption_date = "NULL");

 private:
  struct sqlite3* db_ = nullptr;
};

// An error answer's message, or "<status> body" for an answer that carries none.
std::string message_of(const HttpResult& r);

// A restore of `bytes` as an uploaded archive, in `mode` (overwrite or merge).
HttpResult import_archive(TestServer& srv, const std::string& mode, const std::string& bytes);

}  // namespace tavvik::test
