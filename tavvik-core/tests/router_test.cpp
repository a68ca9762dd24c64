// Path matching of the router on a table of dummy routes, the real route
// table's consistency, and the error envelope with its debug text.

#include "tavvik/http/router.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tavvik/error.h"
#include "tavvik/json/json.h"

namespace tavvik::http {
namespace {

using M = Method;

// Every route shares this endpoint, which answers no content, so the tests tell routes apart only
// by the path and method of the matched row, never by its reply.
Endpoint dummy() {
  return [](const AppState&, RequestContext&) -> Outcome { return Reply::no_content(); };
}

// Literal rows such as /expenses/stats and /recurring-expenses/process-due sit at the same depth
// as {id} rows, so kCases can check that a literal segment wins over a parameter.
std::vector<Route> sample_routes() {
  // Parameter routes come first so that table order cannot decide a match.
  return {
      {M::Patch, "/expenses/{id}", dummy()},
      {M::Delete, "/expenses/{id}", dummy()},
      {M::Get, "/expenses", dummy()},
      {M::Post, "/expenses", dummy()},
      {M::Get, "/expenses/stats", dummy()},
      {M::Post, "/expenses/{id}/mark-paid", dummy()},
      {M::Delete, "/recurring-expenses/{id}", dummy()},
      {M::Get, "/recurring-expenses", dummy()},
      {M::Post, "/recurring-expenses", dummy()},
      {M::Post, "/recurring-expenses/process-due", dummy()},
      {M::Post, "/recurring-expenses/{id}/record-now", dummy()},
      {M::Get, "/pets/{id}/weights", dummy()},
      {M::Post, "/pets/{id}/weights", dummy()},
      {M::Get, "/files/{filename}", dummy()},
  };
}

// One row of the match table; params lists the raw parameter values in path order and is checked
// only for Routed rows.
struct Case {
  const char* method;
  const char* path;
  enum { Routed, NotAllowed, NoPath } outcome;
  const char* route_path;  // Routed: the row that answers; NotAllowed: the Allow header
  std::vector<std::string> params;
};

// A path no literal row fits still reaches a parameter row even when the segment equals a literal:
// POST /expenses/stats/mark-paid routes with id "stats", because no literal row has that shape.
// HEAD is answered by the GET row, and any Allow list holding GET also holds HEAD, as in
// "GET,HEAD" for /expenses/stats.
const Case kCases[] = {
    {"GET", "/expenses/stats", Case::Routed, "/expenses/stats", {}},
    {"PATCH", "/expenses/stats", Case::NotAllowed, "GET,HEAD", {}},
    {"DELETE", "/expenses/stats", Case::NotAllowed, "GET,HEAD", {}},
    {"PATCH", "/expenses/01HX", Case::Routed, "/expenses/{id}", {"01HX"}},
    {"GET", "/expenses/01HX", Case::NotAllowed, "PATCH,DELETE", {}},
    {"POST", "/expenses/stats/mark-paid", Case::Routed, "/expenses/{id}/mark-paid", {"stats"}},
    {"POST",
     "/recurring-expenses/process-due",
     Case::Routed,
     "/recurring-expenses/process-due",
     {}},
    {"DELETE", "/recurring-expenses/process-due", Case::NotAllowed, "POST", {}},
    {"DELETE", "/recurring-expenses/r1", Case::Routed, "/recurring-expenses/{id}", {"r1"}},
    {"POST",
     "/recurring-expenses/process-due/record-now",
     Case::Routed,
     "/recurring-expenses/{id}/record-now",
     {"process-due"}},
    {"GET", "/expenses", Case::Routed, "/expenses", {}},
    {"HEAD", "/expenses", Case::Routed, "/expenses", {}},
    {"HEAD", "/expenses/stats", Case::Routed, "/expenses/stats", {}},
    {"HEAD", "/recurring-expenses/process-due", Case::NotAllowed, "POST", {}},
    {"PUT", "/expenses", Case::NotAllowed, "GET,HEAD,POST", {}},
    {"OPTIONS", "/pets/p/weights", Case::NotAllowed, "GET,HEAD,POST", {}},
    {"get", "/expenses", Case::NotAllowed, "GET,HEAD,POST", {}},  // methods are case-sensitive
    // Exact paths only: no trailing-slash or case folding, no empty parameter.
    {"GET", "/expenses/", Case::NoPath, "", {}},
    {"GET", "/expenses/stats/", Case::NoPath, "", {}},
    {"GET", "/Expenses", Case::NoPath, "", {}},
    {"GET", "/EXPENSES/stats", Case::NoPath, "", {}},
    {"PATCH", "/expenses/", Case::NoPath, "", {}},
    {"GET", "/pets//weights", Case::NoPath, "", {}},
    {"GET", "//expenses", Case::NoPath, "", {}},
    {"GET", "/expenses//", Case::NoPath, "", {}},
    {"GET", "", Case::NoPath, "", {}},
    {"GET", "/", Case::NoPath, "", {}},
    {"GET", "/pets/p/weights/extra", Case::NoPath, "", {}},
    // Parameters stay raw: decoding is the extractor's job.
    {"GET", "/pets/a%2Fb/weights", Case::Routed, "/pets/{id}/weights", {"a%2Fb"}},
    {"GET",
     "/files/%E8%B2%93%20cat.jpg",
     Case::Routed,
     "/files/{filename}",
     {"%E8%B2%93%20cat.jpg"}},
    {"GET", "/files/a+b", Case::Routed, "/files/{filename}", {"a+b"}},
    {"GET", "/files/%ZZ", Case::Routed, "/files/{filename}", {"%ZZ"}},
};

// The table is matched in both its given and reversed order, so a match that depends on row order
// fails in one of the two passes.
TEST(RouterTest, MatchesLiteralsBeforeParametersAndPathsExactly) {
  for (bool reversed : {false, true}) {
    auto routes = sample_routes();
    if (reversed) std::reverse(routes.begin(), routes.end());
    // The router takes the rows by move, which is why sample_routes builds a fresh table on each
    // pass.
    Router router(std::move(routes));
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.method) + " " + c.path + (reversed ? " (reversed)" : ""));
      // No value means no row has this path; a value with a null route means the path exists but
      // not for this method, and allow then names the methods that do.
      auto m = router.match(c.method, c.path);
      switch (c.outcome) {
        case Case::NoPath:
          EXPECT_FALSE(m.has_value());
          break;
        case Case::NotAllowed: {
          ASSERT_TRUE(m.has_value());
          EXPECT_EQ(m->route, nullptr);
          // The order of the Allow list is free; its members are not.
          auto split = [](std::string s) {
            std::set<std::string> out;
            std::size_t pos = 0;
            while (pos <= s.size()) {
              auto comma = s.find(',', pos);
              out.insert(s.substr(pos, comma - pos));
              if (comma == std::string::npos) break;
              pos = comma + 1;
            }
            return out;
          };
          EXPECT_EQ(split(m->allow), split(c.route_path)) << m->allow;
          break;
        }
        case Case::Routed: {
          ASSERT_TRUE(m.has_value());
          ASSERT_NE(m->route, nullptr);
          EXPECT_EQ(m->route->path, c.route_path);
          // The table has no HEAD rows, so a HEAD request is expected to land on the GET row.
          const std::string method = c.method == std::string("HEAD") ? "GET" : c.method;
          EXPECT_EQ(method_name(m->route->method), method);
          EXPECT_EQ(m->raw_params, c.params);
          break;
        }
      }
    }
  }
}

// Every row of the real table is reachable: no row is shadowed by another
// and no method is listed twice for a path.
TEST(RouterTest, EveryRowOfTheRouteTableAnswersItsOwnPath) {
  // One copy of the table is kept for iterating while a second is moved into the router, so each
  // row can be compared with the row that answers it.
  const auto routes = api_routes();
  ASSERT_FALSE(routes.empty());
  Router router(api_routes());
  std::set<std::pair<std::string, std::string>> seen;
  for (const Route& r : routes) {
    std::string path(r.path);
    // Each placeholder becomes the literal zz-param, so /pets/{id}/weights is requested as
    // /pets/zz-param/weights; the find restarts from the beginning because the replacement holds
    // no braces.
    for (const char* param : {"{id}", "{filename}"}) {
      for (auto pos = path.find(param); pos != std::string::npos; pos = path.find(param)) {
        path.replace(pos, std::string(param).size(), "zz-param");
      }
    }
    SCOPED_TRACE(std::string(method_name(r.method)) + " " + std::string(r.path));
    // A false second from emplace means this method and template path pair was already seen.
    EXPECT_TRUE(seen.emplace(method_name(r.method), std::string(r.path)).second) << "listed twice";
    // The answer must be this very row: a row whose concrete path lands on another row is
    // shadowed, and this check catches it.
    auto m = router.match(method_name(r.method), path);
    ASSERT_TRUE(m.has_value());
    ASSERT_NE(m->route, nullptr);
    EXPECT_EQ(m->route->path, r.path);
    EXPECT_TRUE(r.path.starts_with("/"));
  }
}

// The database case answers with a fixed message in place of the SQLite text, while the internal
// case carries its own message into the envelope unchanged.
TEST(AppErrorTest, EachKindAnswersItsStatusCodeAndEnvelope) {
  struct Case {
    AppError error;
    int status;
    const char* envelope;
  };
  const Case cases[] = {
      {AppError::not_found("找不到寵物"), 404,
       R"({"error":{"code":"NOT_FOUND","message":"找不到寵物","details":null}})"},
      {AppError::validation("名稱不可為空"), 400,
       R"({"error":{"code":"VALIDATION_ERROR","message":"名稱不可為空","details":null}})"},
      {AppError::unauthorized("本機會話憑證無效或缺失"), 401,
       R"({"error":{"code":"UNAUTHORIZED","message":"本機會話憑證無效或缺失","details":null}})"},
      {AppError::forbidden("no"), 403,
       R"({"error":{"code":"FORBIDDEN","message":"no","details":null}})"},
      {AppError(DbError{19, 2067, "UNIQUE constraint failed: pets.id"}), 500,
       R"({"error":{"code":"DATABASE_ERROR","message":"資料庫操作發生錯誤","details":null}})"},
      {AppError::internal("無法建立資料目錄: Permission denied"), 500,
       R"({"error":{"code":"INTERNAL_ERROR","message":"無法建立資料目錄: Permission denied","details":null}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.envelope);
    EXPECT_EQ(c.error.http_status(), c.status);
    EXPECT_EQ(c.error.envelope_json(), c.envelope);
  }
}

TEST(AppErrorTest, EnvelopeEscapesItsMessage) {
  // Holds control characters, a quote, a backslash and the invalid UTF-8 byte 0xff; after parsing,
  // the byte comes back as U+FFFD (EF BF BD) and everything else comes back as written.
  const std::string message = "quote \" backslash \\ newline \n tab \t bell \x07 bad \xff end";
  const std::string body = AppError::validation(message).envelope_json();
  auto parsed = json::parse_strict(body);
  ASSERT_TRUE(parsed) << body;
  EXPECT_EQ((*parsed)["error"]["message"],
            "quote \" backslash \\ newline \n tab \t bell \x07 bad \xEF\xBF\xBD end");
  EXPECT_TRUE((*parsed)["error"]["details"].is_null());
  // A raw newline in the body would show that the message was not escaped, so none may appear.
  EXPECT_EQ(body.find('\n'), std::string::npos);
}

TEST(AppErrorTest, DebugTextQuotesAndEscapesThePayload) {
  struct Case {
    AppError error;
    std::string text;
  };
  const Case cases[] = {
      {AppError::not_found("plain"), R"(NotFound("plain"))"},
      {AppError::validation(R"(say "hi")"), R"(Validation("say \"hi\""))"},
      {AppError::unauthorized(R"(C:\path\)"), R"(Unauthorized("C:\\path\\"))"},
      {AppError::forbidden("a\nb\rc\td"), R"(Forbidden("a\nb\rc\td"))"},
      {AppError::internal("中文"), R"(Internal("中文"))"},
      {AppError(DbError{5, 5, "database is \"locked\""}),
       R"(Database(SqliteError { code: 5, extended_code: 5, message: "database is \"locked\"" }))"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.debug_text(), c.text);

  // Other control characters become a backslash escape; no raw byte is left.
  const std::string odd = AppError::internal(std::string("nul\0esc\x1b del\x7f", 13)).debug_text();
  // Only the backslash after "nul" is pinned; the exact escape form of NUL, ESC and DEL is left
  // open.
  EXPECT_TRUE(odd.starts_with("Internal(\"nul\\")) << odd;
  // Every byte below 0x20, and DEL (0x7f), must be gone from the text.
  for (char c : odd) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << odd;
  EXPECT_NE(odd.find("esc\\"), std::string::npos) << odd;
}

TEST(AppErrorTest, OnlyDatabaseAndInternalAreLogged) {
  struct Case {
    AppError error;
    const char* logged;  // empty: nothing
  };
  const Case cases[] = {
      {AppError::not_found("n"), ""},
      {AppError::validation("v"), ""},
      {AppError::unauthorized("u"), ""},
      {AppError::forbidden("f"), ""},
      {AppError::internal("boom"), "Internal error: boom"},
      {AppError(DbError{1, 1, "no such table: x"}),
       "Database error: SqliteError { code: 1, "
       "extended_code: 1, message: \"no such table: x\" }"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    c.error.log_if_needed();
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (std::string(c.logged).empty()) {
      EXPECT_EQ(out, "");
    } else {
      EXPECT_NE(out.find(c.logged), std::string::npos) << out;
      EXPECT_NE(out.find("ERROR"), std::string::npos) << out;
    }
  }
}

}  // namespace
}  // namespace tavvik::http
