// The LAN companion server: its control endpoints on the loopback API, the
// second server they start, the pairing token, activity and idle expiry.

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "tavvik/sync/lan.h"
#include "tavvik/util/clock.h"

#include "support/fake_clock.h"
#include "support/raw_client.h"
#include "support/test_server.h"

namespace tavvik::test {
namespace {

namespace fs = std::filesystem;

// 2026-12-13T00:35:12.480Z
constexpr std::int64_t kNow = 1797122112480;
// The idle span in milliseconds (30 minutes): each new or renewed session's expires_at lies this
// far past the clock, as the tests below check against kNow + kIdle.
constexpr std::int64_t kIdle = 1'800'000;

// "http://host:port" split.
std::pair<std::string, int> host_port(const std::string& url) {
  const auto colon = url.rfind(':');
  return {url.substr(7, colon - 7), std::stoi(url.substr(colon + 1))};
}

// One request to the LAN server; status 0 when nothing answers.
HttpResult lan_request(const std::string& base, const std::string& method,
                       const std::string& target, const httplib::Headers& headers = {}) {
  // A fresh client per call, so no connection is reused between requests and a stopped server
  // shows up at once.
  httplib::Client c(base);
  // Bounds the connect attempt at two seconds so a request to a closed port fails quickly instead
  // of stalling the test.
  c.set_connection_timeout(2, 0);
  httplib::Request req;
  req.method = method;
  req.path = target;
  req.headers = headers;
  HttpResult out;
  // When send yields no response (refused or dropped connection), out keeps its default fields,
  // which callers read as status 0.
  if (auto res = c.send(req)) {
    out.status = res->status;
    out.body = res->body;
    out.headers = res->headers;
  }
  return out;
}

// Builds the single Authorization header the LAN server checks for the pairing token.
httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// Waits for a condition that background threads bring about; false after a
// generous bound so a broken build fails instead of hanging.
bool eventually(const std::function<bool()>& condition) {
  // At most 4000 polls of 5 ms, about 20 seconds, then one last check after the loop.
  for (int i = 0; i < 4000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

// True when every character is in the accepted alphabet, so an empty string also passes; callers
// check the length first.
bool is_ulid_text(const std::string& s) {
  return s.find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ") == std::string::npos;
}

// Whole seconds drop the fraction, and the offset is always written as "+00:00". Instants past
// year 9999 or before year 1 fall back to the clock, which is why a fake clock is installed and
// the last two rows expect kNow's text.
TEST(LanSyncFormat, DeadlineTextUsesNumericOffsetAndOptionalMillis) {
  util::ScopedClock clock(std::make_shared<util::FakeClock>(kNow));
  const struct {
    std::int64_t ms;
    const char* text;
  } cases[] = {
      {kNow, "2026-12-13T00:35:12.480+00:00"},
      {kNow - 480, "2026-12-13T00:35:12+00:00"},
      {0, "1970-01-01T00:00:00+00:00"},
      {-1, "1969-12-31T23:59:59.999+00:00"},
      {253402300799999, "9999-12-31T23:59:59.999+00:00"},
      {-62135596800000, "0001-01-01T00:00:00+00:00"},
      // Outside the calendar: the current time instead.
      {253402300800000, "2026-12-13T00:35:12.480+00:00"},
      {INT64_MIN, "2026-12-13T00:35:12.480+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(sync::format_utc_ms(c.ms), c.text) << c.ms;
}

// The rules checked: a bearer header, when present, decides alone, even over a right query token.
// The exchange route counts only through the pair header. Open paths and bare "/api" never count.
// A background value of exactly "1" stops a request from counting.
TEST(LanSyncActivity, OnlyThePairingTokenRenewsTheSession) {
  const std::string token = "01ARZ3NDEKTSV4RRFFQ69G5FAV01ARZ3NDEKTSV4RRFFQ69G5FAW";
  const std::string bearer_ok = "Bearer " + token;
  const struct {
    const char* path;
    std::string target;
    std::optional<std::string> authorization;
    std::optional<std::string> pair_header;
    bool counts;
    std::optional<std::string> background = std::nullopt;
  } cases[] = {
      {"/api/v1/pets", "/api/v1/pets", bearer_ok, std::nullopt, true},
      {"/api/v1/files/a.jpg", "/api/v1/files/a.jpg?token=" + token, std::nullopt, std::nullopt,
       true},
      {"/api/v1/pets", "/api/v1/pets", "Bearer wrong", std::nullopt, false},
      {"/api/v1/pets", "/api/v1/pets", "Bearer " + token + "x", std::nullopt, false},
      {"/api/v1/pets", "/api/v1/pets", "Bearer test-session-token", std::nullopt, false},
      {"/api/v1/pets", "/api/v1/pets", std::nullopt, std::nullopt, false},
      // A wrong bearer header is final even with the right query token.
      {"/api/v1/pets", "/api/v1/pets?token=" + token, "Bearer wrong", std::nullopt, false},
      {"/lan-sync/exchange", "/lan-sync/exchange", std::nullopt, token, true},
      {"/lan-sync/exchange", "/lan-sync/exchange", bearer_ok, std::nullopt, false},
      {"/lan-sync/exchange", "/lan-sync/exchange", std::nullopt, "nope", false},
      {"/health", "/health", bearer_ok, token, false},
      {"/", "/?token=" + token, std::nullopt, std::nullopt, false},
      {"/api", "/api", bearer_ok, std::nullopt, false},
      // A page's background read keeps nothing alive; any other value is not that mark.
      {"/api/v1/schedules", "/api/v1/schedules", bearer_ok, std::nullopt, false, "1"},
      {"/lan-sync/exchange", "/lan-sync/exchange", std::nullopt, token, false, "1"},
      {"/api/v1/schedules", "/api/v1/schedules", bearer_ok, std::nullopt, true, "0"},
  };
  for (const auto& c : cases) {
    // The views point into the case table, which outlives each call.
    std::optional<std::string_view> auth, pair;
    if (c.authorization) auth = *c.authorization;
    if (c.pair_header) pair = *c.pair_header;
    std::optional<std::string_view> background;
    if (c.background) background = *c.background;
    EXPECT_EQ(sync::counts_as_lan_activity(c.path, c.target, auth, pair, token, background),
              c.counts)
        << c.target << " " << c.authorization.value_or("-") << " " << c.pair_header.value_or("-");
  }
}

// A loopback or unparsable argument falls back to 127.0.0.1. The no-argument form must parse as
// IPv4 and may be loopback only as exactly 127.0.0.1.
TEST(LanSyncAddress, FallsBackToLoopbackAndOtherwiseGivesAnIpv4Address) {
  EXPECT_EQ(sync::detect_local_lan_ip("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(sync::detect_local_lan_ip("not an address"), "127.0.0.1");
  const std::string ip = sync::detect_local_lan_ip();
  in_addr parsed{};
  EXPECT_EQ(inet_pton(AF_INET, ip.c_str(), &parsed), 1) << ip;
  EXPECT_TRUE(ip == "127.0.0.1" || !ip.starts_with("127.")) << ip;
}

TEST(LanSyncApi, WithoutSessionStatusAndStopAnswerTheInactiveRecord) {
  TestServer srv;
  // With no session, status and stop both answer 200 with the same inactive record, keys in a
  // fixed order.
  for (auto res : {srv.get("/api/v1/sync/lan/status"), srv.post_empty("/api/v1/sync/lan/stop")}) {
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(
        res.body,
        R"({"active":false,"lan_url":null,"pair_token":null,"expires_at":null,"qr_payload":null})");
  }
  // The requests made with false are expected to be refused with 401, start included.
  EXPECT_EQ(srv.get("/api/v1/sync/lan/status", false).status, 401);
  EXPECT_EQ(srv.post_empty("/api/v1/sync/lan/start", false).status, 401);
}

TEST(LanSyncApi, StartedSessionServesTheApiWithItsOwnTokenOnly) {
  // A fixed clock makes expires_at predictable: kNow + kIdle.
  util::ScopedClock clock(std::make_shared<util::FakeClock>(kNow));
  TestServer srv;
  // Start ignores whatever body it is given.
  auto started = srv.post("/api/v1/sync/lan/start", "{\"ignored\": true}");
  ASSERT_EQ(started.status, 200) << started.body;
  auto s = started.json();
  EXPECT_EQ(s["active"], true);
  const std::string url = s["lan_url"];
  const std::string token = s["pair_token"];
  // 52 characters, all from the accepted alphabet.
  ASSERT_EQ(token.size(), 52u);
  EXPECT_TRUE(is_ulid_text(token)) << token;
  EXPECT_EQ(url.rfind("http://" + sync::detect_local_lan_ip() + ":", 0), 0u) << url;
  // The QR text is the link's root with the pairing token in the query.
  EXPECT_EQ(s["qr_payload"], url + "/?token=" + token);
  EXPECT_EQ(s["expires_at"], sync::format_utc_ms(kNow + kIdle));
  // Position 1 means the body opens with {"active".
  EXPECT_EQ(started.body.find("\"active\""), 1u);  // documented key order starts with active

  // The loopback status shows the same session.
  auto st = srv.get("/api/v1/sync/lan/status");
  // Loopback status must repeat the start reply byte for byte, since nothing has changed in
  // between.
  EXPECT_EQ(st.body, started.body);

  // The whole API answers through the link, with the pairing token only.
  ASSERT_EQ(srv.post("/api/v1/pets", R"({"name":"Mochi","species":"cat"})").status, 201);
  auto pets = lan_request(url, "GET", "/api/v1/pets", bearer(token));
  ASSERT_EQ(pets.status, 200) << pets.body;
  EXPECT_EQ(pets.json().size(), 1u);
  // The token in the query string is accepted in place of the header.
  EXPECT_EQ(lan_request(url, "GET", "/api/v1/pets?token=" + token).status, 200);
  // The loopback session token is refused on the LAN server.
  EXPECT_EQ(lan_request(url, "GET", "/api/v1/pets", bearer(TestServer::kToken)).status, 401);
  EXPECT_EQ(lan_request(url, "GET", "/api/v1/pets").status, 401);
  // /health needs no token.
  EXPECT_EQ(lan_request(url, "GET", "/health").status, 200);
  // Without a front-end folder nothing else is served.
  auto root = lan_request(url, "GET", "/");
  // With no web folder configured, the root gets a 404 with an empty body.
  EXPECT_EQ(root.status, 404);
  EXPECT_EQ(root.body, "");

  // The LAN routes check the pairing header before any body is read.
  {
    // Raw sockets are used so the test controls exactly which bytes are sent.
    const auto [host, port] = host_port(url);
    RawConn upload(host, port);
    ASSERT_TRUE(
        upload.send("POST /lan-sync/files/a.jpg HTTP/1.1\r\nHost: x\r\n"
                    "Content-Length: 1073741824\r\n\r\n"));
    // The reply is read without the announced body ever being sent.
    const std::string reply = upload.read_reply();
    EXPECT_EQ(status_of(reply), 401) << reply;
    // The reply must carry the server's fixed error message.
    EXPECT_NE(reply.find("區網同步配對碼無效"), std::string::npos) << reply;
    // As is a head carrying a NUL, before any routing.
    RawConn nul(host, port);
    // The explicit length 43 covers the whole literal, including the embedded NUL and the final
    // blank line; building from a plain char pointer would stop at the NUL.
    ASSERT_TRUE(nul.send(std::string("GET /health HTTP/1.1\r\nHost: x\r\nX-A: a\0b\r\n\r\n", 43)));
    EXPECT_EQ(status_of(nul.read_reply()), 400);
    // After the 400 the server must also drop the connection.
    EXPECT_TRUE(nul.closed_by_peer());
  }

  // The loopback API refuses the pairing token.
  httplib::Client loop(srv.base_url());
  // The pairing token is valid only on the LAN server.
  auto refused = loop.Get("/api/v1/pets", bearer(token));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);

  // Stop closes the port before it answers, and with it every connection
  // kept alive from before: the phone sees the network gone, not a token
  // refused in the loopback API's words.
  const auto [host, port] = host_port(url);
  const std::string list_pets =
      "GET /api/v1/pets HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token + "\r\n\r\n";
  // The connection is opened and used before the stop, so it is a live kept-alive socket when the
  // session ends.
  RawConn kept(host, port);
  ASSERT_TRUE(kept.send(list_pets));
  EXPECT_EQ(status_of(kept.read_reply()), 200);
  // By the time this reply arrives the port is already closed, so the next call gets status 0.
  auto stopped = srv.post_empty("/api/v1/sync/lan/stop");
  EXPECT_EQ(stopped.json()["active"], false);
  EXPECT_EQ(lan_request(url, "GET", "/api/v1/pets", bearer(token)).status, 0);
  // The send result is ignored: writing to the dropped socket may fail or not. Either way no reply
  // can come back.
  kept.send(list_pets);
  EXPECT_EQ(kept.read_reply(), "");
  EXPECT_EQ(srv.get("/api/v1/sync/lan/status").json()["active"], false);
}

TEST(LanSyncApi, SecondStartReplacesTheFirstSession) {
  TestServer srv;
  auto first = srv.post_empty("/api/v1/sync/lan/start").json();
  auto second = srv.post_empty("/api/v1/sync/lan/start").json();
  ASSERT_EQ(second["active"], true);
  EXPECT_NE(first["pair_token"], second["pair_token"]);
  const std::string first_url = first["lan_url"];
  const std::string second_url = second["lan_url"];
  const std::string first_token = first["pair_token"];
  const std::string second_token = second["pair_token"];
  // Only "not 200" is asserted, since the first link may be gone or its port may now belong to the
  // second session.
  EXPECT_NE(lan_request(first_url, "GET", "/api/v1/pets", bearer(first_token)).status, 200);
  // The replacing session accepts only its own token.
  EXPECT_EQ(lan_request(second_url, "GET", "/api/v1/pets", bearer(first_token)).status, 401);
  EXPECT_EQ(lan_request(second_url, "GET", "/api/v1/pets", bearer(second_token)).status, 200);
  EXPECT_EQ(srv.get("/api/v1/sync/lan/status").json()["pair_token"], second["pair_token"]);
}

TEST(LanSyncApi, OnlyRequestsWithThePairingTokenPushTheDeadline) {
  auto fake = std::make_shared<util::FakeClock>(kNow);
  util::ScopedClock clock(fake);
  TestServer srv;
  auto s = srv.post_empty("/api/v1/sync/lan/start").json();
  const std::string url = s["lan_url"];
  const std::string token = s["pair_token"];
  auto deadline = [&] { return srv.get("/api/v1/sync/lan/status").json()["expires_at"]; };

  // One minute passes first, so any renewal would show as a deadline moved past kNow + kIdle.
  fake->advance_ms(60'000);
  // Refused requests, the session token, the open paths and the loopback
  // status leave the deadline where it was.
  EXPECT_EQ(lan_request(url, "GET", "/api/v1/sync/lan/status", bearer("wrong")).status, 401);
  // The loopback session token is refused and renews nothing.
  EXPECT_EQ(lan_request(url, "GET", "/api/v1/sync/lan/status", bearer(TestServer::kToken)).status,
            401);
  EXPECT_EQ(lan_request(url, "GET", "/api/v1/pets?token=wrong").status, 401);
  EXPECT_EQ(lan_request(url, "GET", "/health").status, 200);
  EXPECT_EQ(lan_request(url, "POST", "/lan-sync/exchange", {{"X-Pair-Token", "wrong"}}).status,
            401);
  // After the refused and open-path calls the deadline is still the one set at start.
  EXPECT_EQ(deadline(), sync::format_utc_ms(kNow + kIdle));

  // A page's own background reads (its poll, its reads on return, the strip's
  // automatic renew) are answered but keep nobody's session alive.
  auto background = bearer(token);
  // Marks requests as background reads, which are answered but do not renew.
  background.emplace("X-Fernwhist-Background", "1");
  for (const char* target : {"/api/v1/schedules", "/api/v1/sync/lan/status"}) {
    auto read = lan_request(url, "GET", target, background);
    ASSERT_EQ(read.status, 200) << target;
  }
  // The mark also holds for the query-token form of authentication.
  EXPECT_EQ(
      lan_request(url, "GET", "/api/v1/pets?token=" + token, {{"X-Fernwhist-Background", "1"}})
          .status,
      200);
  EXPECT_EQ(deadline(), sync::format_utc_ms(kNow + kIdle));

  // A status call through the link renews the session before it answers.
  auto renewed = lan_request(url, "GET", "/api/v1/sync/lan/status", bearer(token));
  ASSERT_EQ(renewed.status, 200);
  // The reply already shows the renewed deadline: kNow + 60000 + kIdle.
  EXPECT_EQ(renewed.json()["expires_at"], sync::format_utc_ms(kNow + 60'000 + kIdle));
  EXPECT_EQ(deadline(), sync::format_utc_ms(kNow + 60'000 + kIdle));

  fake->advance_ms(1'000);
  // A query-token request renews as well, moving the deadline one more second.
  EXPECT_EQ(lan_request(url, "GET", "/api/v1/pets?token=" + token).status, 200);
  EXPECT_EQ(deadline(), sync::format_utc_ms(kNow + 61'000 + kIdle));
}

TEST(LanSyncApi, IdleSessionExpiresClosesItsPortAndCanBeStartedAfresh) {
  // Sets the LAN timings for this test's scope, with kIdle as the idle span, so the deadlines
  // below follow the arithmetic.
  sync::ScopedLanTimings timings({std::chrono::milliseconds(5), kIdle});
  auto fake = std::make_shared<util::FakeClock>(kNow);
  util::ScopedClock clock(fake);
  TestServer srv;
  auto s = srv.post_empty("/api/v1/sync/lan/start").json();
  const std::string url = s["lan_url"];
  const std::string token = s["pair_token"];

  // One millisecond before the deadline the session still answers, and the
  // answer renews it.
  fake->advance_ms(kIdle - 1);
  ASSERT_EQ(lan_request(url, "GET", "/api/v1/pets", bearer(token)).status, 200);
  // Again 1 ms short of the renewed deadline, so the session survives and is renewed once more.
  fake->advance_ms(kIdle - 1);
  ASSERT_EQ(lan_request(url, "GET", "/api/v1/pets", bearer(token)).status, 200);

  // Exactly at the deadline the session expires, and expiry happens in the background, hence the
  // polling.
  fake->advance_ms(kIdle);
  ASSERT_TRUE(
      eventually([&] { return srv.get("/api/v1/sync/lan/status").json()["active"] == false; }));
  EXPECT_EQ(lan_request(url, "GET", "/api/v1/pets", bearer(token)).status, 0);

  auto again = srv.post_empty("/api/v1/sync/lan/start").json();
  ASSERT_EQ(again["active"], true);
  EXPECT_NE(again["pair_token"], s["pair_token"]);
  // Total clock movement is (kIdle-1)+(kIdle-1)+kIdle = 3*kIdle-2, so the fresh deadline is that
  // past kNow plus one kIdle.
  EXPECT_EQ(again["expires_at"], sync::format_utc_ms(kNow + 3 * kIdle - 2 + kIdle));
  const std::string again_url = again["lan_url"];
  const std::string again_token = again["pair_token"];
  EXPECT_EQ(lan_request(again_url, "GET", "/api/v1/pets", bearer(again_token)).status, 200);
}

// A phone left on the care screen polls every 20 s with its background mark:
// the session still closes 30 minutes after the last tap.
TEST(LanSyncApi, BackgroundPollingDoesNotKeepAnIdleSessionOpen) {
  sync::ScopedLanTimings timings({std::chrono::milliseconds(5), kIdle});
  auto fake = std::make_shared<util::FakeClock>(kNow);
  util::ScopedClock clock(fake);
  TestServer srv;
  auto s = srv.post_empty("/api/v1/sync/lan/start").json();
  const std::string url = s["lan_url"];
  const std::string token = s["pair_token"];
  auto poll = bearer(token);
  poll.emplace("X-Fernwhist-Background", "1");

  ASSERT_EQ(lan_request(url, "GET", "/api/v1/pets", bearer(token)).status, 200);  // the last tap
  // 89 polls at 20 s steps, reaching 1,780,000 ms, none of which renews the session.
  for (std::int64_t at = 20'000; at < kIdle; at += 20'000) {
    fake->advance_ms(20'000);
    ASSERT_EQ(lan_request(url, "GET", "/api/v1/schedules", poll).status, 200) << at;
  }
  // The last step reaches 1,800,000 ms = kIdle after the tap, which is the deadline that tap set.
  fake->advance_ms(20'000);
  ASSERT_TRUE(
      eventually([&] { return srv.get("/api/v1/sync/lan/status").json()["active"] == false; }));
  EXPECT_EQ(lan_request(url, "GET", "/api/v1/schedules", poll).status, 0);
}

TEST(LanSyncApi, SessionCanBeStoppedOrRestartedThroughItsOwnLink) {
  TestServer srv;
  auto s = srv.post_empty("/api/v1/sync/lan/start").json();
  const std::string url = s["lan_url"];
  const std::string token = s["pair_token"];

  // A start through the link replaces the session serving it.
  auto restarted = lan_request(url, "POST", "/api/v1/sync/lan/start", bearer(token));
  ASSERT_EQ(restarted.status, 200) << restarted.body;
  const std::string url2 = restarted.json()["lan_url"];
  const std::string token2 = restarted.json()["pair_token"];
  EXPECT_NE(token2, token);
  // The old link's closing is waited for, not asserted at once, since it ends after replying
  // through itself.
  EXPECT_TRUE(eventually([&] { return lan_request(url, "GET", "/health").status == 0; }));

  // Stop through the replacement link answers before its own port goes away.
  auto stopped = lan_request(url2, "POST", "/api/v1/sync/lan/stop", bearer(token2));
  ASSERT_EQ(stopped.status, 200) << stopped.body;
  EXPECT_EQ(stopped.json()["active"], false);
  EXPECT_TRUE(eventually([&] { return lan_request(url2, "GET", "/health").status == 0; }));
  EXPECT_EQ(srv.get("/api/v1/sync/lan/status").json()["active"], false);
}

TEST(LanSyncApi, ServesTheFrontEndFolderWithIndexFallback) {
  TempDir data;
  TempDir web;
  // Writes the index page whose text the fallback checks below compare against.
  std::ofstream(web.path() / "index.html") << "<!doctype html><title>app</title>";
  fs::create_directories(web.path() / "assets");
  std::ofstream(web.path() / "assets" / "app.js") << "console.log(1)";
  AppConfig config;
  config.data_dir = data.path();
  config.session_token = TestServer::kToken;
  config.web_dist_dir = web.path();
  auto state = init_state(config);
  ASSERT_TRUE(state) << state.error().debug_text();

  // Starts the LAN server directly on the state built from this config, bypassing the loopback
  // endpoint.
  auto status = sync::start_lan_sync(*state);
  ASSERT_TRUE(status) << status.error().debug_text();
  const std::string url = *status->lan_url;

  auto root = lan_request(url, "GET", "/?token=" + *status->pair_token);
  EXPECT_EQ(root.status, 200);
  EXPECT_EQ(root.body, "<!doctype html><title>app</title>");
  // Content types come from the file extensions.
  EXPECT_EQ(root.header("Content-Type"), "text/html; charset=utf-8");
  auto js = lan_request(url, "GET", "/assets/app.js");
  EXPECT_EQ(js.status, 200);
  EXPECT_EQ(js.body, "console.log(1)");
  EXPECT_EQ(js.header("Content-Type"), "text/javascript; charset=utf-8");
  // An unknown non-API path gets the index page's body with status 404.
  auto route = lan_request(url, "GET", "/settings");
  EXPECT_EQ(route.status, 404);
  EXPECT_EQ(route.body, "<!doctype html><title>app</title>");
  // A path that tries to leave the web folder is refused with 404.
  EXPECT_EQ(lan_request(url, "GET", "/../index.html").status, 404);
  // Unknown API paths stay the API's empty 404.
  auto api = lan_request(url, "GET", "/api/v1/nothing-here", bearer(*status->pair_token));
  // Unknown API paths get the API's empty 404, not the index page.
  EXPECT_EQ(api.status, 404);
  EXPECT_EQ(api.body, "");

  // No eventually is needed afterwards: once this stop returns, the very next request must already
  // find the port closed.
  sync::stop_lan_sync(*state->lan_sync, sync::LanStopWait::ThreadsEnded);
  EXPECT_EQ(lan_request(url, "GET", "/").status, 0);
}

}  // namespace
}  // namespace tavvik::test
