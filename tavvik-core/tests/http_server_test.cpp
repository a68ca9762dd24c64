// The server's life cycle (a stop right after start must end the listener)
// and how handler failures reach the client.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdexcept>

#include "tavvik/http/server.h"

namespace tavvik::http {
namespace {

// A router with no routes. The next test still gets 200 "ok" from /health with this router, so
// that answer does not come from any route.
std::shared_ptr<const Router> empty_router() {
  return std::make_shared<Router>(std::vector<Route>{});
}

// Before the fix, a stop() that came before the accept loop was lost and
// stop() then waited on the listener thread for ever.
TEST(HttpServerTest, StopRightAfterStartReturns) {
  // Whether stop() is lost depends on timing between start() and the listener thread, so fifteen
  // rounds make it more likely the race is hit. A failure shows up as the test never finishing.
  for (int i = 0; i < 15; ++i) {
    ServerOptions options;
    options.router = empty_router();
    HttpServer server(options);
    // Port 0 lets the OS pick a free port. bind returns that port, as the tests below use.
    ASSERT_TRUE(server.bind("127.0.0.1", 0));
    server.start();
    server.stop();
  }
}

TEST(HttpServerTest, StartedServerAnswersUntilStopped) {
  ServerOptions options;
  options.router = empty_router();
  HttpServer server(options);
  auto port = server.bind("127.0.0.1", 0);
  ASSERT_TRUE(port);
  server.start();
  httplib::Client client("127.0.0.1", *port);
  auto r = client.Get("/health");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "ok");
  server.stop();
  // A fresh client for after the stop. Its one-second connection timeout keeps the expected
  // failure from waiting long.
  httplib::Client after("127.0.0.1", *port);
  after.set_connection_timeout(1, 0);
  EXPECT_FALSE(after.Get("/health"));
}

// A second listener on a taken port must fail: with SO_REUSEPORT (httplib's
// default) both binds succeed and the kernel splits connections between them.
TEST(HttpServerTest, TakenPortFailsTheBind) {
  ServerOptions options;
  options.router = empty_router();
  HttpServer first(options);
  auto port = first.bind("127.0.0.1", 0);
  ASSERT_TRUE(port);
  first.start();
  HttpServer second(options);
  // The second bind must fail, not share the port. The error message carries the OS's text for the
  // refused bind.
  auto taken = second.bind("127.0.0.1", *port);
  ASSERT_FALSE(taken) << "a second server bound the port of a running one";
  EXPECT_NE(taken.error().message().find("Address already in use"), std::string::npos)
      << taken.error().message();
  first.stop();
}

Result<Reply> missing(const AppState&) {
  return std::unexpected(AppError::not_found("找不到該寵物檔案"));
}
// The table name inside this DbError must show up in the log line but never in the response body.
Result<Reply> broken_db(const AppState&) {
  return std::unexpected(AppError(DbError{1, 1, "no such table: secret_engine_detail"}));
}
Result<Reply> internal(const AppState&) {
  return std::unexpected(AppError::internal("無法讀取: \"x\""));
}
// An exception that escapes a handler must still come back as a 500 INTERNAL_ERROR envelope.
Result<Reply> throws(const AppState&) { throw std::runtime_error("escaped"); }

TEST(HttpServerTest, HandlerFailuresAnswerTheJsonEnvelope) {
  ServerOptions options;
  // The routes are registered without a prefix but requested below under /api/v1/, and the 404
  // envelope for /missing shows the handler is reached there.
  options.router = std::make_shared<Router>(std::vector<Route>{
      {Method::Get, "/missing", handler(missing)},
      {Method::Get, "/db", handler(broken_db)},
      {Method::Get, "/internal", handler(internal)},
      {Method::Get, "/throws", handler(throws)},
  });
  HttpServer server(options);
  auto port = server.bind("127.0.0.1", 0);
  ASSERT_TRUE(port);
  server.start();
  httplib::Client client("127.0.0.1", *port);

  struct Case {
    const char* path;
    int status;
    const char* body;
    const char* logged;  // empty: no log line
  };
  // A database error answers with a fixed message, while an internal error passes its own message
  // through. The thrown case's message is not pinned, so its body (nullptr) is checked by prefix
  // only.
  const Case cases[] = {
      {"/api/v1/missing", 404,
       R"({"error":{"code":"NOT_FOUND","message":"找不到該寵物檔案","details":null}})", ""},
      {"/api/v1/db", 500,
       R"({"error":{"code":"DATABASE_ERROR","message":"資料庫操作發生錯誤","details":null}})",
       "Database error: SqliteError { code: 1, extended_code: 1, message: \"no such table: "
       "secret_engine_detail\" }"},
      {"/api/v1/internal", 500,
       R"({"error":{"code":"INTERNAL_ERROR","message":"無法讀取: \"x\"","details":null}})",
       "Internal error: 無法讀取: \"x\""},
      {"/api/v1/throws", 500, nullptr, "Internal error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ::testing::internal::CaptureStdout();
    auto r = client.Get(c.path);
    const std::string logged = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    if (c.body) {
      EXPECT_EQ(r->body, c.body);
    } else {
      EXPECT_TRUE(r->body.starts_with(R"({"error":{"code":"INTERNAL_ERROR","message":)"))
          << r->body;
    }
    // No response may carry the database detail, whatever its status.
    EXPECT_EQ(r->body.find("secret_engine_detail"), std::string::npos);
    // An empty logged value means the not-found case, which must log nothing containing ERROR.
    if (std::string(c.logged).empty()) {
      EXPECT_EQ(logged.find("ERROR"), std::string::npos) << logged;
    } else {
      EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    }
  }
  server.stop();
}

}  // namespace
}  // namespace tavvik::http
