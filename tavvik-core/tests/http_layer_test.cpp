// The HTTP layers every request passes (CORS, body limit, token rule, router)
// and the framework's own answers, probed over real HTTP.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "tavvik/error.h"
#include "tavvik/http/reply.h"
#include "tavvik/http/request.h"

#include "http/pace.h"
#include "support/test_server.h"

namespace {

using tavvik::test::TestServer;

const std::string kToken = TestServer::kToken;
const std::string kUnauthorized =
    R"({"error":{"code":"UNAUTHORIZED","message":"本機會話憑證無效或缺失","details":null}})";
const char* kVary = "origin, access-control-request-method, access-control-request-headers";

// Builds an Authorization header in the only form the token rule accepts: a capital "Bearer", one
// space, then the token. Passing "wrong" gives a header that is well formed but carries a token
// that does not match.
httplib::Headers bearer(const std::string& token = kToken) {
  return {{"Authorization", "Bearer " + token}};
}

// Takes the headers by value, so callers can add to a fresh bearer() set without changing a shared
// one. The headers are a multimap, so emplace adds the entry even when that name is already
// present.
httplib::Headers with(httplib::Headers h, const std::string& name, const std::string& value) {
  h.emplace(name, value);
  return h;
}

// The default bearer() adds the token. Passing {} gives a JSON request with no token, which the
// refusal cases use to show that the token rule runs before the body is read.
httplib::Headers json_type(httplib::Headers h = bearer()) {
  return with(std::move(h), "Content-Type", "application/json");
}

// One request and its expected answer. The status and body are always compared. Each
// expected_headers pair is compared exactly, so an empty value, as with Content-Encoding below,
// checks that r.header gives an empty string for that name.
struct Case {
  const char* name;
  std::string method;
  std::string target;
  httplib::Headers headers;
  std::string body;
  int status;
  // The whole body, or its start when `prefix_only`.
  std::string expected_body;
  // Cases whose braces end at expected_body compare the whole body.
  bool prefix_only = false;
  std::vector<std::pair<std::string, std::string>> expected_headers = {};
};

// SCOPED_TRACE labels every failure with the case name. Because only EXPECT checks are used, one
// failing case does not stop the cases after it.
void run_cases(TestServer& srv, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = srv.raw(c.method, c.target, c.body, c.headers);
    EXPECT_EQ(r.status, c.status);
    // Prefix checks keep cases independent of the later parts of a body, such as the settings
    // object as a whole or the timestamp in updated_at.
    if (c.prefix_only) {
      EXPECT_TRUE(r.body.starts_with(c.expected_body)) << r.body;
    } else {
      EXPECT_EQ(r.body, c.expected_body);
    }
    for (const auto& [name, value] : c.expected_headers) {
      EXPECT_EQ(r.header(name), value) << name;
    }
    // CORS answers every request, errors included, and exposes nothing.
    EXPECT_EQ(r.header("access-control-allow-origin"), "*");
    EXPECT_EQ(r.header("vary"), kVary);
    EXPECT_FALSE(r.has_header("access-control-expose-headers"));
  }
}

// One server serves every case in table order. A successful PATCH earlier in the table changes
// settings, and the later GETs only check the body's first key, so they still pass.
TEST(HttpLayer, TokenRuleRouterAndFrameworkAnswers) {
  TestServer srv;
  const std::string settings = "/api/v1/settings";
  // Expects a 200 whose body starts with the settings object's first key. The target is taken by
  // value, so query-string variants can be built inline.
  const auto ok_settings = [&](const char* name, std::string target, httplib::Headers h) {
    return Case{name, "GET", std::move(target), std::move(h), "", 200, R"({"backup_reminder_days")",
                true};
  };
  // Expects a 401 with the exact envelope. The body defaults to empty and is given only for the
  // case that sends broken JSON without a token.
  const auto refused = [&](const char* name, std::string method, std::string target,
                           httplib::Headers h, std::string body = "") {
    return Case{name, std::move(method), std::move(target), std::move(h), std::move(body),
                401,  kUnauthorized};
  };
  // Expects a 404 with an empty body, which is the router's own miss. A handler's NOT_FOUND
  // carries a JSON envelope instead, so the two can be told apart.
  const auto not_found = [&](const char* name, std::string target, httplib::Headers h) {
    return Case{name, "GET", std::move(target), std::move(h), "", 404, ""};
  };
  // Expected only on preflights, on top of the CORS headers that run_cases checks on every reply.
  const std::vector<std::pair<std::string, std::string>> preflight = {
      {"access-control-allow-methods", "*"}, {"access-control-allow-headers", "*"}};

  // The open system-info path is matched exactly: with a trailing slash it falls under the guarded
  // /api/ prefix, so it gets 401 without a token and 404 with one. The query token is only read
  // when the header is not a well-formed Bearer, so a wrong bearer refuses even with a right
  // query. Query values are compared raw, so percent-encoding or a plus does not match. The first
  // token piece wins even when it is empty.
  const std::vector<Case> cases = {
      {"health without token",
       "GET",
       "/health",
       {},
       "",
       200,
       "ok",
       false,
       {{"Content-Type", "text/plain; charset=utf-8"}}},
      {"system info is open",
       "GET",
       "/api/v1/system/info",
       {},
       "",
       200,
       R"({"app_name":"Fernwhist")",
       true},
      refused("system info with a trailing slash is guarded", "GET", "/api/v1/system/info/", {}),
      not_found("system info with a trailing slash is not routed", "/api/v1/system/info/",
                bearer()),

      // Where the token comes from.
      ok_settings("bearer header", settings, bearer()),
      refused("no token", "GET", settings, {}),
      refused("lower-case bearer", "GET", settings, {{"Authorization", "bearer " + kToken}}),
      refused("bearer without the space", "GET", settings, {{"Authorization", "Bearer" + kToken}}),
      refused("second space belongs to the token", "GET", settings,
              {{"Authorization", "Bearer  " + kToken}}),
      ok_settings("Basic header falls through to the query", settings + "?token=" + kToken,
                  {{"Authorization", "Basic dXNlcjpwYXNz"}}),
      ok_settings("lower-case bearer falls through to the query", settings + "?token=" + kToken,
                  {{"Authorization", "bearer wrong"}}),
      ok_settings("header with non-ASCII text falls through to the query",
                  settings + "?token=" + kToken, {{"Authorization", "Bearer \xc3\xa9"}}),
      ok_settings("right bearer beats a wrong query", settings + "?token=wrong", bearer()),
      refused("wrong bearer is final", "GET", settings + "?token=" + kToken, bearer("wrong")),
      ok_settings("token after another parameter", settings + "?a=1&token=" + kToken, {}),
      refused("empty first token piece wins", "GET", settings + "?token=&token=" + kToken, {}),
      refused("percent-encoded token", "GET", settings + "?token=test%2Dsession%2Dtoken", {}),
      refused("token with a plus for a space", "GET", settings + "?token=+" + kToken, {}),
      refused("token prefix only", "GET", settings + "?token=test-session", {}),

      // The rule and the router see the same raw path: no encoding reaches a handler.
      not_found("encoded letter in /api", "/%61pi/v1/settings", {}),
      not_found("encoded letter in /api with token", "/%61pi/v1/settings", bearer()),
      not_found("encoded slash after /api", "/api%2Fv1/settings", {}),
      not_found("upper-case API", "/API/v1/settings", {}),
      not_found("no case folding", "/api/v1/Settings", bearer()),
      not_found("unrouted under /api/v1", "/api/v1/nothing-here", bearer()),
      refused("unrouted under /api/v1 without token", "GET", "/api/v1/nothing-here", {}),
      refused("anything under /api/ is guarded", "GET", "/api/v2/settings", {}),
      not_found("unrouted outside /api/", "/nothing-here", {}),

      // Preflight is answered before the token rule and the router.
      {"preflight on the API", "OPTIONS", settings, {}, "", 200, "", false, preflight},
      {"preflight anywhere", "OPTIONS", "/no/such/path", {}, "", 200, "", false, preflight},

      // Methods.
      {"405 lists the route's methods",
       "DELETE",
       settings,
       bearer(),
       "",
       405,
       "",
       false,
       {{"Allow", "GET,HEAD,PATCH"}}},
      refused("405 needs the token first", "DELETE", settings, {}),
      {"405 on the open path",
       "POST",
       "/api/v1/system/info",
       {},
       "",
       405,
       "",
       false,
       {{"Allow", "GET,HEAD"}}},
      {"HEAD on a GET route",
       "HEAD",
       settings,
       bearer(),
       "",
       200,
       "",
       false,
       {{"Content-Type", "application/json"}}},
      {"HEAD without token (no body on HEAD)", "HEAD", settings, {}, "", 401, ""},

      // JSON body rejections come before the handler.
      {"415 without a JSON type", "PATCH", settings, with(bearer(), "Content-Type", "text/plain"),
       R"({"settings":{}})", 415, "Expected request with `Content-Type: application/json`"},
      {"415 without any type", "PATCH", settings, bearer(), R"({"settings":{}})", 415,
       "Expected request with `Content-Type: application/json`"},
      {"+json types are JSON", "PATCH", settings,
       with(bearer(), "Content-Type", "application/merge-patch+json"), R"({"settings":{}})", 200,
       R"({"updated_at":")", true},
      {"400 for broken JSON", "PATCH", settings, json_type(), R"({"settings":{)", 400,
       "Failed to parse the request body as JSON: ", true},
      {"422 for a key given twice", "PATCH", settings, json_type(),
       R"({"settings":{},"settings":{}})", 422,
       "Failed to deserialize the JSON body into the target type: ", true},
      {"422 for a wrong type", "PATCH", settings, json_type(), R"({"settings":{"locale":1}})", 422,
       "Failed to deserialize the JSON body into the target type: ", true},
      {"422 for a body that is not an object", "PATCH", settings, json_type(), "[]", 422,
       "Failed to deserialize the JSON body into the target type: ", true},
      refused("token rule before the body", "PATCH", settings, json_type({}), R"({"settings":)"),

      // Replies go out as they are, whatever the browser offers: compressing
      // a reply on loopback costs far more than sending it.
      {"JSON is not compressed",
       "GET",
       settings,
       with(bearer(), "Accept-Encoding", "gzip, deflate, br, zstd"),
       "",
       200,
       R"({"backup_reminder_days")",
       true,
       {{"Content-Encoding", ""}}},
      {"text is not compressed",
       "GET",
       "/health",
       {{"Accept-Encoding", "br, gzip"}},
       "",
       200,
       "ok",
       false,
       {{"Content-Encoding", ""}}},
  };
  // run_cases also checks the CORS headers on each of these replies, the 405s and 415s included.
  run_cases(srv, cases);
}

TEST(HttpLayer, BodyLimitAndConnectionReuse) {
  TestServer srv;
  // 17 MiB of valid JSON.
  const std::string big =
      R"({"settings":{"locale":")" + std::string(17 * 1024 * 1024, 'a') + "\"}}";
  // Both cases send the same 17 MiB body. With the token, the length limit answers 413. Without
  // the token, the answer is 401, which shows the token rule is checked before the limit.
  const std::vector<Case> cases = {
      {"413 past 16 MiB", "PATCH", "/api/v1/settings", json_type(), big, 413,
       "Failed to buffer the request body: length limit exceeded"},
      {"401 first without the token", "PATCH", "/api/v1/settings", json_type({}), big, 401,
       kUnauthorized},
  };
  run_cases(srv, cases);
  // Neither refused PATCH reached the handler, so the locale still holds its seeded default.
  EXPECT_EQ(srv.get("/api/v1/settings").json()["locale"], "zh-TW");

  // A refused body is drained, so the next request on the connection is read cleanly.
  httplib::Client c(srv.base_url());
  // Keep-alive makes both requests in each round share one connection. If the refused PATCH body
  // were left unread, its bytes would be read as the start of the GET and that request would fail.
  c.set_keep_alive(true);
  // The first round has no token and gets a 401. The second has the token but a text/plain type,
  // so it gets a 415. In both rounds the server refuses a body it still has to get past.
  for (const auto& headers : {httplib::Headers{}, bearer()}) {
    auto refused =
        c.Patch("/api/v1/settings", headers, R"({"settings":{"locale":"en-US"}})", "text/plain");
    ASSERT_TRUE(refused);
    // Only "not 200" is checked, because the point of this round is the request that follows.
    EXPECT_NE(refused->status, 200);
    auto next = c.Get("/api/v1/settings", bearer());
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
  }
}

TEST(HttpLayer, ServerWithoutTokenLetsEverythingThrough) {
  // With std::nullopt the server has no session token, so the token rule lets every request
  // through.
  TestServer srv(std::nullopt);
  // The files case shows the difference between the two 404s: a JSON NOT_FOUND envelope means the
  // request got past the router into the files handler, while "unrouted" gets the router's empty
  // 404.
  const std::vector<Case> cases = {
      {"settings", "GET", "/api/v1/settings", {}, "", 200, R"({"backup_reminder_days")", true},
      {"a wrong token changes nothing", "GET", "/api/v1/settings", bearer("wrong"), "", 200,
       R"({"backup_reminder_days")", true},
      {"patch", "PATCH", "/api/v1/settings", json_type({}), R"({"settings":{"locale":"en-US"}})",
       200, R"({"updated_at":")", true},
      {"files reach the handler",
       "GET",
       "/api/v1/files/none.png",
       {},
       "",
       404,
       R"({"error":{"code":"NOT_FOUND","message":"找不到該檔案","details":null}})"},
      {"unrouted", "GET", "/api/v1/nothing-here", {}, "", 404, ""},
  };
  run_cases(srv, cases);
  // The PATCH case above did run, so the locale now reads en-US.
  EXPECT_EQ(srv.get("/api/v1/settings", false).json()["locale"], "en-US");
}

// A reply built and given a header in one expression, as handlers return
// them, hands its body on instead of copying megabytes.
TEST(HttpLayer, ReplyWithAHeaderMovesItsBodyOn) {
  std::string body(1 << 20, 'x');
  // The buffer's address is taken before the move. It can only equal reply->body.data() later if
  // the string was moved, not copied. At 1 MiB the string is far too large for any small-string
  // buffer, so its heap storage is what moves.
  const char* bytes = body.data();
  // header() is called on the temporary that bytes() returns, the same one-expression form
  // handlers use, and the result is then held as a Result<Reply>.
  tavvik::Result<tavvik::http::Reply> reply =
      tavvik::http::Reply::bytes("text/csv", std::move(body)).header("Content-Disposition", "a");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body.data(), bytes);
  // Only the Content-Disposition entry is in headers; the "text/csv" content type given to bytes()
  // does not appear among them.
  ASSERT_EQ(reply->headers.size(), 1u);
  EXPECT_EQ(reply->headers[0].second, "a");
}

// A body that holds room is cut once it falls behind the pace, and only
// then: a phone on a link at the pace's rate whose signal drops for a few
// seconds goes on, whenever the drop comes, while a body that trickles or
// stalls after a fast start is cut within a few windows.
TEST(BodyPaceTest, ALinkAtTheRateThatStallsAWhileGoesOnAndATrickleIsCut) {
  using namespace std::chrono;
  constexpr std::uint64_t kKiB = 1024;
  // A stretch of steady arrival at one rate. Its length is rounded to whole 100 ms reads.
  struct Segment {
    double seconds;
    std::uint64_t kib_per_second;  // 0: a stall
  };
  // cut_by is an upper bound, not an exact time. The pace's window arithmetic may change as long
  // as cuts still come no later than these bounds.
  const struct {
    const char* what;
    std::vector<Segment> segments;
    std::optional<double> cut_by;  // seconds; none: never cut
  } cases[] = {
      {"a steady 100 KiB/s", {{150, 100}}, std::nullopt},
      {"100 KiB/s, a 5 s stall as a window turns", {{10.1, 100}, {5, 0}, {135, 100}}, std::nullopt},
      {"100 KiB/s, a 5 s stall at the start", {{5, 0}, {140, 100}}, std::nullopt},
      {"100 KiB/s, stalls of 4 s every 12 s",
       {{8, 100}, {4, 0}, {8, 100}, {4, 0}, {8, 100}, {4, 0}, {8, 100}, {4, 0}, {100, 100}},
       std::nullopt},
      {"a trickle of 1 KiB/s", {{600, 1}}, 12.0},
      {"a fast second, then 1 KiB/s", {{1, 2048}, {600, 1}}, 45.0},
  };
  // A default-constructed pace, so the rates and windows in these cases assume its default
  // settings.
  const tavvik::http::BodyPace pace;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A read every 100 ms, of what arrived meanwhile; a stall reads nothing.
    std::uint64_t bytes = 0;
    int tenths = 0;
    std::optional<double> cut;
    for (const auto& s : c.segments) {
      // end rounds a segment's seconds to the nearest step: 10.1 s becomes 101 steps and 5 s
      // becomes 50. The !cut condition stops the loop, so cut keeps the first failing time.
      for (const int end = tenths + static_cast<int>(s.seconds * 10 + 0.5); tenths < end && !cut;) {
        ++tenths;
        // A stall moves the clock forward but makes no check, since nothing is read during it.
        if (s.kib_per_second == 0) continue;
        // Bytes added per step: 100 KiB/s gives 10240. 1 KiB/s gives 1024/10 = 102 after integer
        // division, slightly under its nominal rate. 2048 KiB/s gives 209715.
        bytes += s.kib_per_second * kKiB / 10;
        // keeps_pace sees the total bytes and the time since the start, for example 101 steps as
        // 10100 ms. A cut is recorded in seconds, such as 10.1.
        if (!tavvik::http::keeps_pace(pace, bytes, milliseconds(100) * tenths)) cut = tenths / 10.0;
      }
    }
    if (!c.cut_by) {
      // gtest streams this message only when the check fails, that is when cut has a value, so
      // *cut is never read while cut is empty.
      EXPECT_FALSE(cut) << "cut at " << *cut << " s";
    } else {
      ASSERT_TRUE(cut);
      // The cut must come no later than the case's bound.
      EXPECT_LE(*cut, *c.cut_by);
    }
  }
}

}  // namespace
