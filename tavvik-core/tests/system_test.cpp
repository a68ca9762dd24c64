// System information, the update check against a local stand-in manifest
// server, and the settings endpoints.

#include "routes/system.h"

#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>
#include <regex>

#include "tavvik/server_task.h"

#include "support/standin_server.h"
#include "support/test_server.h"

namespace {

using tavvik::json::OJson;
using tavvik::routes::system::kDefaultDownloadUrl;
using tavvik::test::DirectDb;
using tavvik::test::StandInServer;
using tavvik::test::TestServer;

using Pace = StandInServer::Pace;

// The reply when no manifest could be used: checked false, no version, the default download link.
// Tests compare dumped text, so member order here must match the server's.
std::string unchecked_reply() {
  OJson o;
  o["current_version"] = "1.0.0";
  o["latest_version"] = nullptr;
  o["has_update"] = false;
  o["download_url"] = kDefaultDownloadUrl;
  o["release_notes"] = nullptr;
  o["published_at"] = nullptr;
  o["checked"] = false;
  return o.dump();
}

// Same members in the same order as unchecked_reply, with checked true; notes and published_at
// default to null.
std::string checked_reply(const std::string& latest, bool has_update, const std::string& download,
                          OJson notes = nullptr, OJson published = nullptr) {
  OJson o;
  o["current_version"] = "1.0.0";
  o["latest_version"] = latest;
  o["has_update"] = has_update;
  o["download_url"] = download;
  o["release_notes"] = std::move(notes);
  o["published_at"] = std::move(published);
  o["checked"] = true;
  return o.dump();
}

// A manifest of exactly `size` bytes: padding goes into release_notes.
const std::string kSizedHead = R"({"latest_version":"1.0.1","release_notes":")";
const std::string kSizedTail = R"("})";
// Padding is the size minus head and tail, so the whole manifest has exactly `size` bytes; a size
// smaller than head plus tail would wrap the unsigned subtraction.
std::string padding_for(std::size_t size) {
  return std::string(size - kSizedHead.size() - kSizedTail.size(), 'x');
}
std::string manifest_of_size(std::size_t size) {
  return kSizedHead + padding_for(size) + kSizedTail;
}

// The manifest address is set through the environment only while `env` lives, and the same server
// picks up each new address, so it is read per request. Even failed checks answer 200.
std::string check(TestServer& srv, const std::string& manifest_url) {
  tavvik::test::ScopedEnv env(tavvik::routes::system::kUpdateCheckUrlEnv, manifest_url);
  auto r = srv.get("/api/v1/system/update-check");
  EXPECT_EQ(r.status, 200);
  return r.body;
}

TEST(SystemUpdateCheck, AnswersEachManifestAsDocumented) {
  StandInServer standin;
  TestServer srv;
  const std::string own_dl = " https://example.test/dl ";
  struct Case {
    const char* name;
    StandInServer::Answer answer;
    std::string expected;
  };
  // Each case gets its own path, /m0, /m1 and so on. A non-blank download URL is echoed with its
  // spaces, while null or blank gives the default. Versions compare numerically, so a "v" prefix
  // and a pre-release suffix equal 1.0.0. Non-200 statuses, wrong types, duplicate keys and
  // non-objects all give the unchecked reply. The size limit of 1 MiB is inclusive.
  const Case cases[] = {
      {"newer, every member, extra members ignored",
       {200, R"({"latest_version":"1.0.1","download_url":" https://example.test/dl ",)"
             R"("release_notes":"Fixes","published_at":"soon","extra":[1,2]})"},
       checked_reply("1.0.1", true, own_dl, "Fixes", "soon")},
      {"numeric, not textual, comparison",
       {200, R"({"latest_version":"10.0.0"})"},
       checked_reply("10.0.0", true, std::string(kDefaultDownloadUrl))},
      {"same version",
       {200, R"({"latest_version":"1.0.0","download_url":null})"},
       checked_reply("1.0.0", false, std::string(kDefaultDownloadUrl))},
      {"same with v prefix, blank download",
       {200, R"({"latest_version":"v1.0.0","download_url":"  "})"},
       checked_reply("v1.0.0", false, std::string(kDefaultDownloadUrl))},
      {"pre-release of the same",
       {200, R"({"latest_version":"1.0.0-rc.1"})"},
       checked_reply("1.0.0-rc.1", false, std::string(kDefaultDownloadUrl))},
      {"older",
       {200, R"({"latest_version":"0.9.12","release_notes":null})"},
       checked_reply("0.9.12", false, std::string(kDefaultDownloadUrl))},
      {"unparseable version is echoed",
       {200, R"({"latest_version":"1.0.0+7"})"},
       checked_reply("1.0.0+7", false, std::string(kDefaultDownloadUrl))},
      {"404 with a valid manifest", {404, R"({"latest_version":"2.0.0"})"}, unchecked_reply()},
      {"500", {500, R"({"latest_version":"2.0.0"})"}, unchecked_reply()},
      {"not JSON", {200, "<html>maintenance</html>"}, unchecked_reply()},
      {"no latest_version", {200, R"({"download_url":"https://x"})"}, unchecked_reply()},
      {"latest_version not a string", {200, R"({"latest_version":2})"}, unchecked_reply()},
      {"latest_version null", {200, R"({"latest_version":null})"}, unchecked_reply()},
      {"optional member of the wrong type",
       {200, R"({"latest_version":"2.0.0","release_notes":5})"},
       unchecked_reply()},
      {"key given twice",
       {200, R"({"latest_version":"2.0.0","latest_version":"3.0.0"})"},
       unchecked_reply()},
      {"a list, not an object", {200, R"([{"latest_version":"2.0.0"}])"}, unchecked_reply()},
      {"exactly 1 MiB is read",
       {200, manifest_of_size(1024 * 1024)},
       checked_reply("1.0.1", true, std::string(kDefaultDownloadUrl), padding_for(1024 * 1024))},
      {"1 MiB and one byte", {200, manifest_of_size(1024 * 1024 + 1)}, unchecked_reply()},
      {"huge without a length", {200, manifest_of_size(3 * 1024 * 1024), true}, unchecked_reply()},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string path = "/m" + std::to_string(i);
    standin.answer(path, cases[i].answer);
    EXPECT_EQ(check(srv, standin.url(path)), cases[i].expected);
  }
  // Spaces around the address are dropped, as URL parsers do.
  EXPECT_EQ(check(srv, "  " + standin.url("/m0") + " "), cases[0].expected);
  // The request's User-Agent is the app name, a slash and the current version.
  EXPECT_EQ(standin.user_agent(), "Fernwhist/1.0.0");
}

TEST(SystemUpdateCheck, UnusableAddressesGiveTheDefaultReply) {
  TestServer srv;
  // A closed port, text that is no URL, a non-HTTP scheme and a URL with user info all fall back
  // without an error status.
  for (const std::string& url :
       {"http://127.0.0.1:" + std::to_string(tavvik::test::closed_port()) + "/m",
        std::string("not an address"), std::string("ftp://127.0.0.1/m"),
        std::string("http://user@127.0.0.1/m")}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(check(srv, url), unchecked_reply());
  }
}

// A server that never answers, and one that answers too slowly byte by byte:
// the whole exchange has one deadline, not one per read.
TEST(SystemUpdateCheck, SlowManifestGivesTheDefaultReply) {
  StandInServer standin;
  TestServer srv;
  // The hang case never sends the body, so only an overall deadline can end the exchange.
  standin.answer("/hang", {200, R"({"latest_version":"9.0.0"})", false, Pace::Hang});
  // A complete, valid manifest, one byte every 300 ms: about 9 s in all.
  standin.answer("/trickle", {200, R"({"latest_version":"9.0.0")" + std::string(30, ' ') + "}",
                              false, Pace::Trickle});
  // Both requests must finish with the unchecked reply rather than wait out the trickle.
  EXPECT_EQ(check(srv, standin.url("/hang")), unchecked_reply());
  EXPECT_EQ(check(srv, standin.url("/trickle")), unchecked_reply());
}

TEST(SystemVersionParse, ParsesLikeTheReleaseTags) {
  using tavvik::routes::system::parse_semver_tuple;
  using T = tavvik::routes::system::VersionTriple;
  struct Case {
    const char* text;
    std::optional<T> expected;
  };
  // Any number of leading v or V and surrounding whitespace, including the ideographic space, are
  // dropped. Missing parts become 0, a fourth part is ignored and a "-" suffix is cut. Each part
  // may carry a "+" sign, but "+7" after a part fails. The uint64 maximum parses and one more
  // fails. Empty, negative or non-numeric parts fail.
  const Case cases[] = {
      {"v1.2.3", T{1, 2, 3}},
      {"1.2", T{1, 2, 0}},
      {"2", T{2, 0, 0}},
      {"vv2.0", T{2, 0, 0}},
      {" \u3000V1.4.0-beta.2\t", T{1, 4, 0}},
      {"1.2.3.9", T{1, 2, 3}},
      {"+1.+2.+3", T{1, 2, 3}},
      {"18446744073709551615.0.0", T{18446744073709551615ull, 0, 0}},
      {"18446744073709551616.0.0", std::nullopt},
      {"1.2.3+7", std::nullopt},
      {"1..2", std::nullopt},
      {"1.2.", std::nullopt},
      {".1", std::nullopt},
      {"-1.0.0", std::nullopt},
      {"1.-2.0", std::nullopt},
      {"+", std::nullopt},
      {"1.x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_semver_tuple(c.text), c.expected) << "input: [" << c.text << "]";
  }
}

TEST(SystemInfo, ShowsTheDataFolderOnlyToTokenHolders) {
  TestServer srv;
  const std::string token = TestServer::kToken;
  struct Case {
    const char* name;
    std::string target;
    httplib::Headers headers;
    bool shows_dir;
  };
  // The token counts from a Bearer header or the query string. A wrong header refuses the folder
  // even when the query token is right. Without the folder the member is null, not absent.
  const Case cases[] = {
      {"no token", "/api/v1/system/info", {}, false},
      {"bearer", "/api/v1/system/info", {{"Authorization", "Bearer " + token}}, true},
      {"query token", "/api/v1/system/info?token=" + token, {}, true},
      {"wrong bearer", "/api/v1/system/info", {{"Authorization", "Bearer nope"}}, false},
      {"wrong bearer beats right query",
       "/api/v1/system/info?token=" + token,
       {{"Authorization", "Bearer nope"}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = srv.raw("GET", c.target, "", c.headers);
    ASSERT_EQ(r.status, 200);
    OJson expected;
    expected["app_name"] = "Fernwhist";
    expected["version"] = "1.0.0";
    expected["api_version"] = "v1";
    expected["runtime_mode"] = "desktop";
    expected["data_dir"] = c.shows_dir ? OJson(srv.data_dir().string()) : OJson(nullptr);
    EXPECT_EQ(r.body, expected.dump());
  }
}

TEST(SystemInfo, ReportsMobileModeAndShowsEverythingWithoutATokenRule) {
  tavvik::test::TempDir dir;
  tavvik::ServerTaskOptions opts;
  opts.data_dir = dir.path() / "data";
  // Mobile mode with no token rule shows the folder to any caller.
  opts.is_mobile = true;  // and no session token
  auto task = tavvik::ServerTask::start(opts);
  ASSERT_TRUE(task);
  httplib::Client c((*task)->base_url());
  auto r = c.Get("/api/v1/system/info");
  ASSERT_TRUE(r);
  auto j = tavvik::json::Json::parse(r->body);
  EXPECT_EQ(j["runtime_mode"], "mobile");
  EXPECT_EQ(j["data_dir"], opts.data_dir.string());
}

// The folder name is the one free text in the reply: escaped and replaced
// as every other reply text is.
TEST(SystemInfo, WritesAnyFolderNameAsJsonText) {
  // Quotes, backslashes, control bytes, invalid UTF-8 and CJK text. The expected body is built
  // with tavvik::json::dump, so the reply must escape and replace bytes exactly as that function
  // does.
  for (const std::string name : {"plain", "quote \" back \\ slash",
                                 "tab\tand\x01"
                                 "ctl",
                                 "bad \xff\xfe utf8", "\xe5\xaf\xb5\xe7\x89\xa9"}) {
    SCOPED_TRACE(name);
    tavvik::test::TempDir dir;
    tavvik::ServerTaskOptions opts;
    opts.data_dir = dir.path() / name;
    opts.is_mobile = true;  // no token rule: the folder is shown
    auto task = tavvik::ServerTask::start(opts);
    ASSERT_TRUE(task);
    httplib::Client c((*task)->base_url());
    auto r = c.Get("/api/v1/system/info");
    ASSERT_TRUE(r);
    OJson expected;
    expected["app_name"] = "Fernwhist";
    expected["version"] = "1.0.0";
    expected["api_version"] = "v1";
    expected["runtime_mode"] = "mobile";
    expected["data_dir"] = opts.data_dir.string();
    EXPECT_EQ(r->body, tavvik::json::dump(expected));
    // Exactly this header value is expected.
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  }
}

TEST(SystemSettings, ListsStoredTextsButNeverTheSyncToken) {
  TestServer srv;
  auto fresh = srv.get("/api/v1/settings");
  ASSERT_EQ(fresh.status, 200);
  // A fresh database holds these four defaults.
  EXPECT_EQ(fresh.json(), tavvik::json::Json::parse(R"({"backup_reminder_days":"30",
      "base_currency":"TWD","locale":"zh-TW","timezone":"Asia/Taipei"})"));

  DirectDb db(srv.data_dir());
  db.exec(
      "INSERT INTO app_settings (key, value, updated_at) VALUES "
      "('sync_auth_token', 'secret', '2025-01-01T00:00:00.000Z'), "
      "('exchange_rates_cache', '{\"base_currency\":\"TWD\"}', '2025-01-01T00:00:00.000Z')");
  auto r = srv.get("/api/v1/settings");
  ASSERT_EQ(r.status, 200);
  auto j = r.json();
  // The sync token is filtered out, while other stored keys are listed.
  EXPECT_FALSE(j.contains("sync_auth_token"));
  // A value holding JSON stays a string, escaped inside the reply, and is never nested as an
  // object.
  EXPECT_EQ(j["exchange_rates_cache"], R"({"base_currency":"TWD"})");
  EXPECT_NE(r.body.find(R"("exchange_rates_cache":"{\"base_currency\":\"TWD\"}")"),
            std::string::npos);
}

TEST(SystemSettings, PatchStoresTheFourKeysVerbatimAndSurvivesARestart) {
  TestServer srv;
  // Only the four known keys are stored, and values are kept as sent: lowercase, empty, an unknown
  // zone, non-numeric text. sync_auth_token, the differently cased "Locale" and top-level members
  // are dropped without an error.
  auto r = srv.patch("/api/v1/settings",
                     R"({"settings":{"base_currency":"usd","locale":"","timezone":"Mars/Base",)"
                     R"("backup_reminder_days":"seven","sync_auth_token":"x","Locale":"en-US"},)"
                     R"("other":1})");
  ASSERT_EQ(r.status, 200);
  auto j = r.json();
  // The reply holds only updated_at, in UTC with milliseconds.
  ASSERT_EQ(j.size(), 1u);
  EXPECT_TRUE(std::regex_match(j["updated_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));

  // Reading after a restart shows the values were written to the database.
  srv.restart();
  EXPECT_EQ(srv.get("/api/v1/settings").json(),
            tavvik::json::Json::parse(R"({"backup_reminder_days":"seven","base_currency":"usd",
                "locale":"","timezone":"Mars/Base"})"));
  DirectDb db(srv.data_dir());
  EXPECT_EQ(
      db.count("SELECT COUNT(*) FROM app_settings WHERE key IN ('sync_auth_token', 'Locale')"), 0);
}

TEST(SystemSettings, PatchRejectsBadBodiesAndWritesNothing) {
  TestServer srv;
  DirectDb db(srv.data_dir());
  // A snapshot of every key, value and timestamp, compared after the refused patches.
  const std::string before = db.scalar(
      "SELECT group_concat(key || '=' || value || '@' || updated_at) "
      "FROM (SELECT * FROM app_settings ORDER BY key)");
  struct Case {
    const char* name;
    std::string body;
    int status;
  };
  // One bad value refuses the whole body, so the valid "USD" in the first case is not stored
  // either. Duplicate keys and a wrong shape give 422, and malformed JSON gives 400.
  const Case cases[] = {
      {"number value", R"({"settings":{"base_currency":"USD","backup_reminder_days":7}})", 422},
      {"null value", R"({"settings":{"locale":null}})", 422},
      {"settings missing", R"({"base_currency":"USD"})", 422},
      {"settings not an object", R"({"settings":["locale"]})", 422},
      {"settings null", R"({"settings":null})", 422},
      {"key twice", R"({"settings":{"locale":"en-US","locale":"zh-CN"}})", 422},
      {"not JSON", R"({"settings":)", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(srv.patch("/api/v1/settings", c.body).status, c.status);
  }
  // An empty settings object succeeds and reports updated_at, yet no row or timestamp changes.
  auto empty = srv.patch("/api/v1/settings", R"({"settings":{}})");
  EXPECT_EQ(empty.status, 200);
  EXPECT_TRUE(empty.json().contains("updated_at"));
  EXPECT_EQ(db.scalar("SELECT group_concat(key || '=' || value || '@' || updated_at) "
                      "FROM (SELECT * FROM app_settings ORDER BY key)"),
            before);
}

}  // namespace
