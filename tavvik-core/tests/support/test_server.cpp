/*
 * Runs the API server in-process through ServerTask, on a data directory it owns or is given. Each
 * request uses a fresh httplib client, and result_of turns the answer into an HttpResult. DirectDb
 * opens the same tavvik.db through SQLite beside the running server, for seeding and for checks.
 * Loading this file turns on strict column checking for the whole test process.
 */
#include "support/test_server.h"

#include <atomic>
#include <random>

#include <sqlite3.h>
#include <stdexcept>
#include <unistd.h>

#include "tavvik/db/db.h"

namespace tavvik::test {

namespace {
// Every test runs with unknown column names stopping the process, as debug
// builds do, so a misspelt column never passes as an empty value.
const bool kStrictColumns = [] {
  // Runs during static initialisation, so before main starts any test or server.
  db::set_strict_columns(true);
  return true;
}();
}  // namespace

TempDir::TempDir() {
  // The pid, a per-process counter and a random number together keep folder names apart across
  // parallel test processes and within one.
  static std::atomic<int> counter{0};
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  path_ = base / ("tavvik-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
                  "-" + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of a destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string HttpResult::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    // Names match in any case; when a name repeats, the first one met is returned.
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  }
  return {};
}

bool HttpResult::has_header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

json::Json HttpResult::json() const { return json::Json::parse(body, nullptr, false); }

HttpResult result_of(const httplib::Result& r) {
  HttpResult out;
  // No response at all, such as a refused or timed-out connection, gives status -1 with the
  // error's name as the body, so a test can tell it from any HTTP status.
  if (!r) {
    out.status = -1;
    out.body = httplib::to_string(r.error());
    return out;
  }
  out.status = r->status;
  out.body = r->body;
  out.headers = r->headers;
  return out;
}

TestServer::TestServer(std::optional<std::string> token,
                       std::optional<std::filesystem::path> data_dir)
    : token_(std::move(token)) {
  if (data_dir) {
    data_dir_ = *data_dir;
  } else {
    // Without a given directory the server gets a subfolder of an owned TempDir, which goes away
    // with the TestServer.
    owned_dir_.emplace();
    data_dir_ = owned_dir_->path() / "data";
  }
  start();
}

TestServer::~TestServer() { stop(); }

void TestServer::start() {
  ServerTaskOptions opts;
  opts.data_dir = data_dir_;
  opts.session_token = token_;
  auto task = ServerTask::start(opts);
  // A failed start throws, so a constructed TestServer holds a running task until stop().
  if (!task) throw std::runtime_error("server start failed: " + task.error().debug_text());
  task_ = std::move(*task);
}

void TestServer::stop() {
  if (task_) {
    // Resetting after stopping lets stop run twice, as after stop() followed by the destructor,
    // without touching a finished task.
    task_->stop();
    task_.reset();
  }
}

void TestServer::restart() {
  // The same data_dir_ and token are reused, so what the first run wrote is there for the second.
  stop();
  start();
}

httplib::Headers TestServer::auth_headers() const {
  httplib::Headers h;
  // With no token the headers stay empty, so even an auth request goes out without Authorization.
  if (token_) h.emplace("Authorization", "Bearer " + *token_);
  return h;
}

// A loaded machine (sanitizers, two cores, browsers beside) can take longer
// than the library's 5 s to start a large reply such as an export.
httplib::Client TestServer::client() const {
  httplib::Client c(base_url());
  c.set_read_timeout(std::chrono::seconds(60));
  c.set_write_timeout(std::chrono::seconds(60));
  return c;
}

HttpResult TestServer::get(const std::string& path, bool auth) {
  auto c = client();
  return result_of(c.Get(path, auth ? auth_headers() : httplib::Headers{}));
}

HttpResult TestServer::del(const std::string& path, bool auth) {
  auto c = client();
  return result_of(c.Delete(path, auth ? auth_headers() : httplib::Headers{}));
}

HttpResult TestServer::post(const std::string& path, const std::string& body, bool auth) {
  auto c = client();
  return result_of(
      c.Post(path, auth ? auth_headers() : httplib::Headers{}, body, "application/json"));
}

HttpResult TestServer::post_empty(const std::string& path, bool auth) {
  // Goes through raw so the empty POST gets no JSON content type.
  return raw("POST", path, "", auth ? auth_headers() : httplib::Headers{});
}

HttpResult TestServer::patch(const std::string& path, const std::string& body, bool auth) {
  auto c = client();
  return result_of(
      c.Patch(path, auth ? auth_headers() : httplib::Headers{}, body, "application/json"));
}

HttpResult TestServer::put(const std::string& path, const std::string& body, bool auth) {
  auto c = client();
  return result_of(
      c.Put(path, auth ? auth_headers() : httplib::Headers{}, body, "application/json"));
}

HttpResult TestServer::raw(const std::string& method, const std::string& target,
                           const std::string& body, const httplib::Headers& headers) {
  auto c = client();
  httplib::Request req;
  req.method = method;
  req.path = target;
  req.headers = headers;
  req.body = body;
  // Content-Length is added only when the caller set none; a caller's value is left as given, even
  // one that disagrees with the body.
  if (!body.empty() && !req.has_header("Content-Length")) {
    req.set_header("Content-Length", std::to_string(body.size()));
  }
  return result_of(c.send(req));
}

HttpResult TestServer::upload(const std::string& path, const std::string& field,
                              const std::string& filename, const std::string& content,
                              const std::string& content_type, bool auth) {
  auto c = client();
  httplib::MultipartFormDataItems items = {{field, content, filename, content_type}};
  return result_of(c.Post(path, auth ? auth_headers() : httplib::Headers{}, items));
}

DirectDb::DirectDb(const std::filesystem::path& data_dir) {
  // The file the server itself uses in its data directory.
  if (sqlite3_open((data_dir / "tavvik.db").c_str(), &db_) != SQLITE_OK) {
    throw std::runtime_error("cannot open database");
  }
  // Waits up to 5 s on a lock the server holds instead of failing at once with SQLITE_BUSY.
  sqlite3_busy_timeout(db_, 5000);
}

DirectDb::~DirectDb() { sqlite3_close_v2(db_); }

std::string DirectDb::scalar(const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  // Only the first statement in sql is prepared; anything after it is ignored.
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    throw std::runtime_error(std::string("bad sql: ") + sqlite3_errmsg(db_));
  }
  std::string out;
  // Only the first row is read; with no row the result stays empty, and NULL is spelled out so it
  // differs from an empty text value.
  if (sqlite3_step(st) == SQLITE_ROW) {
    if (sqlite3_column_type(st, 0) == SQLITE_NULL) {
      out = "NULL";
    } else {
      const unsigned char* t = sqlite3_column_text(st, 0);
      out = t ? reinterpret_cast<const char*>(t) : "";
    }
  }
  sqlite3_finalize(st);
  return out;
}

// Reads the first column as text and converts it; an empty result or "NULL" makes std::stoll
// throw.
long long DirectDb::count(const std::string& sql) { return std::stoll(scalar(sql)); }

void DirectDb::exec(const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string m = err ? err : "";
    // The message is copied into m before sqlite3_free releases it.
    sqlite3_free(err);
    throw std::runtime_error("exec failed: " + m);
  }
}

void DirectDb::insert_pet(const std::string& id, const std::string& name, const std::string& status,
                          const std::string& deleted_at, const std::string& birth_date,
                          const std::string& adoption_date) {
  // Arguments are joined into the SQL text as they stand; species, gender, neutered and weight
  // unit are fixed, and created_at equals updated_at.
  exec(
      "INSERT INTO pets (id, name, species, gender, neutered, weight_unit, status, birth_date, "
      "adoption_date, created_at, updated_at, deleted_at) VALUES ('" +
      id + "', '" + name + "', 'cat', 'unknown', 0, 'kg', '" + status + "', " + birth_date + ", " +
      adoption_date + ", '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z', " + deleted_at +
      ")");
}

std::string message_of(const HttpResult& r) {
  const auto j = r.json();
  // A body without an error object comes back whole behind its status, as in "<500> oops".
  if (!j.is_object() || !j.contains("error")) return "<" + std::to_string(r.status) + "> " + r.body;
  return j["error"]["message"].get<std::string>();
}

HttpResult import_archive(TestServer& srv, const std::string& mode, const std::string& bytes) {
  // The archive is sent as the multipart field "file" with an octet-stream type.
  return srv.upload("/api/v1/backup/import?mode=" + mode, "file", "journal.fernwhist", bytes,
                    "application/octet-stream");
}

}  // namespace tavvik::test
