// Writes sent again under their press key (Idempotency-Key): a browser sends a
// request again by itself when the connection it reused drops before the
// answer. The server applies it once and answers the repeat the first reply,
// on the loopback API and the LAN server alike, and a key never answers
// another request.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <future>
#include <gtest/gtest.h>

#include "tavvik/http/server.h"

#include "http/replay.h"
#include "support/raw_client.h"
#include "support/step_hold.h"
#include "support/test_server.h"

namespace tavvik::test {
// Its own namespace: the unity build puts the test files' unnamed ones together.
namespace repeats {
namespace {

using http::ReplayMemory;

// One server's API as the page speaks to it: its base address and token.
struct Api {
  // Base address of one server; send puts "/api/v1" in front of every path given to it.
  std::string base;
  std::string token;

  // Builds a bare httplib request rather than calling Get or Post, so PATCH and DELETE go through
  // the same path. An empty key sends no Idempotency-Key header, and an empty body sends neither
  // body nor Content-Type. result_of turns the httplib result into an HttpResult.
  HttpResult send(const std::string& method, const std::string& path, const std::string& body,
                  const std::string& key) const {
    httplib::Client c(base);
    httplib::Request req;
    req.method = method;
    req.path = "/api/v1" + path;
    req.headers = {{"Authorization", "Bearer " + token}};
    // The key-less DELETE at the end of the first test relies on this: without the header, the
    // server treats the request as its own.
    if (!key.empty()) req.headers.emplace("Idempotency-Key", key);
    if (!body.empty()) {
      req.body = body;
      req.headers.emplace("Content-Type", "application/json");
    }
    return result_of(c.send(req));
  }
  // An unkeyed GET parsed as JSON; the tests count the list's entries with size().
  json::Json get(const std::string& path) const { return send("GET", path, "", "").json(); }
};

// Runs the same four writes against the loopback API and then the LAN server, each sent twice
// under one key. It checks that the second reply repeats the first and that the data changed once.
TEST(WriteRepeats, AWriteSentAgainUnderItsKeyIsAppliedOnceOnTheApiAndTheLanServer) {
  TestServer srv;
  auto started = srv.post("/api/v1/sync/lan/start", "{}");
  ASSERT_EQ(started.status, 200) << started.body;
  const Api loopback{srv.base_url(), TestServer::kToken};
  // The LAN server is reached at the address from the start reply, with its pair token as the
  // bearer.
  const Api lan{started.json()["lan_url"], started.json()["pair_token"]};

  // Numbers the keys and names per server, so the LAN pass never meets a key or pet name from the
  // loopback pass.
  int round = 0;
  for (const Api* api : {&loopback, &lan}) {
    SCOPED_TRACE(api == &loopback ? "loopback API" : "LAN server");
    const std::string n = std::to_string(++round);

    // A new row: one, and the repeat carries the first one's reply.
    const std::string pet_body = R"({"name":"Repeat )" + n + R"(","species":"cat"})";
    const auto pets_before = api->get("/pets").size();
    const auto made = api->send("POST", "/pets", pet_body, "pet-" + n);
    ASSERT_EQ(made.status, 201) << made.body;
    const auto again = api->send("POST", "/pets", pet_body, "pet-" + n);
    EXPECT_EQ(again.status, 201);
    EXPECT_EQ(again.body, made.body);
    // Only the repeat carries the replay header; the first reply must not.
    EXPECT_EQ(again.header("Idempotency-Replayed"), "true");
    EXPECT_FALSE(made.has_header("Idempotency-Replayed"));
    EXPECT_EQ(api->get("/pets").size(), pets_before + 1);

    // A stock step: 10 less one, once.
    const auto item = api->send(
        "POST", "/inventory",
        R"({"name":"Drops )" + n + R"(","category":"medicine","quantity":10,"unit":"支"})", "");
    ASSERT_EQ(item.status, 201) << item.body;
    const std::string item_path = "/inventory/" + item.json()["id"].get<std::string>();
    // Both PATCHes report 9. Had the repeat been applied, the second reply would read 8 (10 - 1 -
    // 1).
    for (int i = 0; i < 2; ++i) {
      const auto step = api->send("PATCH", item_path, R"({"quantity_delta":-1})", "step-" + n);
      ASSERT_EQ(step.status, 200) << step.body;
      EXPECT_EQ(step.json()["quantity"], 9.0);
    }

    // A check-in: one log.
    const auto task =
        api->send("POST", "/schedules",
                  R"({"title":"Walk )" + n +
                      R"(","category":"other","interval_days":1,"next_due_date":"2026-03-10"})",
                  "");
    ASSERT_EQ(task.status, 201) << task.body;
    const std::string id = task.json()["id"];
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(api->send("POST", "/schedules/" + id + "/complete",
                          R"({"completed_at":"2026-03-10"})", "check-in-" + n)
                    .status,
                200);
    }
    int logs = 0;
    // Counts only the logs of this schedule. Two completions applied would give 2.
    for (const auto& log : api->get("/care-logs")) logs += log["schedule_id"] == id ? 1 : 0;
    EXPECT_EQ(logs, 1);

    // A delete repeated gets the first one's 204, not a 404.
    EXPECT_EQ(api->send("DELETE", item_path, "", "delete-" + n).status, 204);
    // Under the same key the second DELETE is answered the first one's 204, although the row is
    // already gone.
    EXPECT_EQ(api->send("DELETE", item_path, "", "delete-" + n).status, 204);
    // Without a key each request is its own, as before.
    EXPECT_EQ(api->send("DELETE", item_path, "", "").status, 404);
  }
  ASSERT_EQ(srv.post_empty("/api/v1/sync/lan/stop").status, 200);
}

// Reuses a key on requests that differ from its first in path, query, credential or method. Each
// is refused with 400 and no replay header, and none is applied. Malformed keys are refused, and a
// refused request leaves its key free.
TEST(WriteRepeats, AKeyAnswersOnlyTheRequestItCameWithAndABadOneIsRefused) {
  TestServer srv;
  const Api api{srv.base_url(), TestServer::kToken};
  const auto made = api.send("POST", "/pets", R"({"name":"First","species":"cat"})", "k1");
  ASSERT_EQ(made.status, 201) << made.body;
  const std::string pet = made.json()["id"];
  // The error message expected whenever a key meets a request other than the one it first came
  // with.
  const std::string other_use = "Idempotency-Key 已用於另一個請求";

  struct Case {
    const char* what;
    std::string method;
    std::string target;
    std::string body;
  };
  // Each case differs from the first POST /api/v1/pets under k1 in one way only: the path, a query
  // string, or the token carried in the query instead of the Authorization header.
  const std::vector<Case> cases = {
      {"another path", "POST", "/api/v1/inventory",
       R"({"name":"x","category":"other","quantity":1,"unit":"個"})"},
      {"the same path with a query", "POST", "/api/v1/pets?x=1",
       R"({"name":"Second","species":"cat"})"},
      {"another credential", "POST", "/api/v1/pets?token=" + std::string(TestServer::kToken),
       R"({"name":"Second","species":"cat"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    httplib::Headers headers = {{"Idempotency-Key", "k1"}, {"Content-Type", "application/json"}};
    // For the credential case the Authorization header is left out, so the query token is the only
    // credential.
    if (c.what != std::string("another credential")) {
      headers.emplace("Authorization", std::string("Bearer ") + TestServer::kToken);
    }
    // srv.raw sends the target as given, query included.
    const auto r = srv.raw(c.method, c.target, c.body, headers);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(r.json()["error"]["message"], other_use);
    EXPECT_FALSE(r.has_header("Idempotency-Replayed"));
  }
  // None of the refused requests was applied: still one pet and no stock.
  EXPECT_EQ(api.get("/pets").size(), 1u);
  EXPECT_EQ(api.get("/inventory").size(), 0u);
  // Another method on the same row.
  ASSERT_EQ(api.send("PATCH", "/pets/" + pet, R"({"notes":"a"})", "k0").status, 200);
  const auto deleted = api.send("DELETE", "/pets/" + pet, "", "k0");
  EXPECT_EQ(deleted.status, 400) << deleted.body;
  EXPECT_EQ(deleted.json()["error"]["message"], other_use);
  EXPECT_EQ(api.get("/pets").size(), 1u);

  // One character past the 128 bound, a space, and a non-ASCII character; each is refused before
  // the pet is made.
  for (const std::string& key : {std::string(129, 'a'), std::string("a b"), std::string("鍵")}) {
    SCOPED_TRACE(key);
    const auto r = api.send("POST", "/pets", R"({"name":"Bad key","species":"cat"})", key);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(r.json()["error"]["message"], "Idempotency-Key 須為 1 至 128 個可見 ASCII 字元");
  }
  EXPECT_EQ(api.get("/pets").size(), 1u);

  // A refusal changed nothing and is not kept: the key's next request runs.
  EXPECT_EQ(api.send("PATCH", "/pets/" + pet, R"({"name":""})", "k2").status, 400);
  const auto renamed = api.send("PATCH", "/pets/" + pet, R"({"name":"Renamed"})", "k2");
  EXPECT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_EQ(renamed.json()["name"], "Renamed");
}

// A key names one request, its body included: another body under it is
// refused and changes nothing (it is not the first's repeat, and answering it
// the first's reply would tell its sender a change was made that was not);
// the same body again is answered the first reply.
TEST(WriteRepeats, AKeyAnswersOnlyTheBodyItCameWith) {
  TestServer srv;
  const Api api{srv.base_url(), TestServer::kToken};
  const std::string other_use = "Idempotency-Key 已用於另一個請求";
  const auto item =
      api.send("POST", "/inventory",
               R"({"name":"Drops","category":"medicine","quantity":10,"unit":"支"})", "");
  ASSERT_EQ(item.status, 201) << item.body;
  const std::string item_path = "/inventory/" + item.json()["id"].get<std::string>();

  // Every upload is sent under the one key "upload"; only the file content changes between calls.
  auto upload = [&](const std::string& content) {
    httplib::Client c(srv.base_url());
    httplib::MultipartFormDataItems items = {{"file", content, "a.png", "image/png"}};
    httplib::Headers headers = srv.auth_headers();
    headers.emplace("Idempotency-Key", "upload");
    return result_of(c.Post("/api/v1/uploads", headers, items));
  };
  struct Case {
    const char* what;
    std::function<HttpResult(const std::string& body)> send;
    std::string first;
    std::string other;
  };
  // Per case, the first body succeeds and the other body under the same key is refused. The first
  // body sent again is replayed.
  const std::vector<Case> cases = {
      {"a new row", [&](const std::string& b) { return api.send("POST", "/pets", b, "pet"); },
       R"({"name":"Mochi","species":"cat"})", R"({"name":"Tofu","species":"dog"})"},
      {"a stock step",
       [&](const std::string& b) { return api.send("PATCH", item_path, b, "step"); },
       R"({"quantity_delta":-1})", R"({"quantity_delta":1})"},
      {"an upload", upload, "png one", "png two"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto first = c.send(c.first);
    // Only successes are replayed, so the first send must succeed (200 or 201) for the later
    // checks to mean anything.
    ASSERT_LT(first.status, 300) << first.body;
    const auto other = c.send(c.other);
    EXPECT_EQ(other.status, 400) << other.body;
    EXPECT_EQ(other.json()["error"]["message"], other_use);
    EXPECT_FALSE(other.has_header("Idempotency-Replayed"));
    const auto again = c.send(c.first);
    EXPECT_EQ(again.status, first.status);
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(again.header("Idempotency-Replayed"), "true");
  }
  EXPECT_EQ(api.get("/pets").size(), 1u);
  // 10 less one from the first step; the refused +1 changed nothing.
  EXPECT_EQ(api.get("/inventory")[0]["quantity"], 9.0);
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(srv.data_dir() / "uploads")) {
    files += entry.is_regular_file() ? 1 : 0;
  }
  // The refused second upload wrote no file and the replay wrote none either, so exactly one file
  // remains.
  EXPECT_EQ(files, 1u);
}

// A long note's reply is as long as the note: it is applied once all the same.
TEST(WriteRepeats, AWriteWithALargeReplyIsAppliedOnce) {
  TestServer srv;
  const Api api{srv.base_url(), TestServer::kToken};
  // A 200 KiB note. The reply echoes it, which makes the reply larger than 200 * 1024 bytes, as
  // the next assertion checks.
  const std::string body =
      R"({"title":"Long","content_markdown":")" + std::string(200 * 1024, 'x') + R"("})";
  const auto made = api.send("POST", "/wiki", body, "long-note");
  ASSERT_EQ(made.status, 201) << made.body.substr(0, 200);
  ASSERT_GT(made.body.size(), 200u * 1024);
  const auto again = api.send("POST", "/wiki", body, "long-note");
  EXPECT_EQ(again.status, 201);
  // Compared with EXPECT_TRUE so a failure does not print both 200 KiB bodies.
  EXPECT_TRUE(again.body == made.body) << "the repeat's reply is not the first's";
  EXPECT_EQ(api.get("/wiki").size(), 1u);
}

// A write that counts its runs and waits at a held step.
StepHold* g_hold = nullptr;
// Atomic, since the handler runs on server worker threads. Both values are globals because the
// handler gets only the AppState.
std::atomic<int> g_runs{0};

// Takes a run number, then blocks at the "run" step while a hold is set. The number goes into the
// reply, so two runs would give two different bodies.
Result<http::Reply> counted(const AppState&) {
  const int n = ++g_runs;
  if (g_hold) g_hold->reach("run");
  json::OJson body;
  body["run"] = n;
  return http::Reply::ok(body);
}

// A repeat that arrives while the first run is held inside its handler waits. It is answered the
// first run's body, and the handler runs once.
TEST(WriteRepeats, ARepeatThatComesWhileTheFirstRunsGetsItsReply) {
  StepHold hold("run", std::chrono::seconds(30));
  g_hold = &hold;
  g_runs = 0;
  http::ServerOptions options;
  // A router with only this route; the request below reaches it at /api/v1/count.
  options.router = std::make_shared<http::Router>(
      std::vector<http::Route>{{http::Method::Post, "/count", http::handler(counted)}});
  http::HttpServer server(options);
  auto port = server.bind("127.0.0.1", 0);
  ASSERT_TRUE(port);
  server.start();

  // Both connections send this same request, key "same" with an empty body, so the second is a
  // repeat of the first.
  const std::string request =
      "POST /api/v1/count HTTP/1.1\r\nHost: x\r\nIdempotency-Key: same\r\nContent-Length: "
      "0\r\n\r\n";
  RawConn first("127.0.0.1", *port, std::chrono::seconds(30));
  ASSERT_TRUE(first.send(request));
  // Sends the repeat only once the first is inside the handler, so the repeat meets a claim that
  // is still running.
  ASSERT_TRUE(hold.wait_for("run"));
  RawConn repeat("127.0.0.1", *port, std::chrono::seconds(30));
  ASSERT_TRUE(repeat.send(request));
  // The repeat's reply is read on its own thread because it arrives only after release; releasing
  // first could let the first end before the repeat arrives.
  auto repeated = std::async(std::launch::async, [&] { return repeat.read_reply(); });
  hold.release();
  const std::string answer = first.read_reply();
  const std::string again = repeated.get();
  EXPECT_EQ(status_of(answer), 200) << answer;
  EXPECT_EQ(status_of(again), 200) << again;
  EXPECT_EQ(body_of(again), body_of(answer));
  EXPECT_EQ(g_runs, 1);
  server.stop();
  // hold is about to be destroyed, so the global must not point at it afterwards.
  g_hold = nullptr;
}

// The body's length is the reply's size, so in the size bound below "aaa" counts as 3 bytes.
http::Reply ok_reply(std::string body) {
  return http::Reply::bytes("application/json", std::move(body));
}

TEST(ReplayMemoryTest, KeepsSuccessesForABoundedTimeCountAndSize) {
  {
    SCOPED_TRACE("the count: the oldest answered key goes first");
    // With room for two entries, answering c evicts a, the oldest.
    ReplayMemory memory({.entries = 2});
    for (const char* key : {"a", "b", "c"}) {
      auto claim = memory.claim(key, "POST /x");
      ASSERT_TRUE(claim.run);
      claim.run->done(ok_reply(key), std::nullopt);
    }
    EXPECT_TRUE(memory.claim("a", "POST /x").run);  // forgotten: runs again
    const auto c = memory.claim("c", "POST /x");
    ASSERT_TRUE(c.answer);
    EXPECT_EQ(c.answer->body, "c");
  }
  {
    // Claiming a again neither evicts b nor adds an entry.
    SCOPED_TRACE("a repeat takes no room: the oldest key of a full memory still answers");
    ReplayMemory memory({.entries = 2});
    for (const char* key : {"a", "b"})
      memory.claim(key, "POST /x").run->done(ok_reply(key), std::nullopt);
    const auto a = memory.claim("a", "POST /x");
    ASSERT_TRUE(a.answer);
    EXPECT_EQ(a.answer->body, "a");
    EXPECT_FALSE(a.run);
  }
  {
    SCOPED_TRACE("the size: the oldest answered reply goes first");
    // aaa and bbb together are 6 bytes, over the bound of 5, so aaa goes and bbb stays.
    ReplayMemory memory({.bytes = 5});
    for (const char* key : {"aaa", "bbb"})
      memory.claim(key, "POST /x").run->done(ok_reply(key), std::nullopt);
    EXPECT_TRUE(memory.claim("aaa", "POST /x").run);  // forgotten: runs again
    const auto b = memory.claim("bbb", "POST /x");
    ASSERT_TRUE(b.answer);
    EXPECT_EQ(b.answer->body, "bbb");
  }
  {
    SCOPED_TRACE("the time");
    // A keep time of zero: the answer has expired by the next claim.
    ReplayMemory memory({.keep = std::chrono::milliseconds(0)});
    memory.claim("a", "POST /x").run->done(ok_reply("a"), std::nullopt);
    EXPECT_TRUE(memory.claim("a", "POST /x").run);
  }
  {
    SCOPED_TRACE(
        "what is not kept: a failure, a large reply, a file, a run that ended without a reply");
    // The 5-byte "12345" exceeds the 4-byte bound; the 500 and the file reply are not kept
    // whatever their size.
    ReplayMemory memory({.bytes = 4});
    http::Reply refused = ok_reply("{}");
    refused.status = 500;
    http::Reply file = ok_reply("");
    file.file = "/tmp/x";
    const std::vector<std::pair<const char*, http::Reply>> outcomes = {
        {"failed", refused}, {"large", ok_reply("12345")}, {"file", file}};
    for (const auto& [key, reply] : outcomes) {
      memory.claim(key, "POST /x").run->done(reply, std::nullopt);
      EXPECT_TRUE(memory.claim(key, "POST /x").run) << key;
    }
    { auto dropped = memory.claim("dropped", "POST /x"); }
    EXPECT_TRUE(memory.claim("dropped", "POST /x").run);
  }
}

TEST(ReplayMemoryTest, ARepeatWaitsForTheFirstAtMostItsBound) {
  // The first claim is never finished. The repeat waits up to 50 ms and then gets a 503 answer
  // with no run.
  ReplayMemory memory({.wait = std::chrono::milliseconds(50)});
  auto first = memory.claim("k", "POST /x");
  ASSERT_TRUE(first.run);
  // The first never ends within the bound: the repeat is told to come back.
  const auto repeat = memory.claim("k", "POST /x");
  ASSERT_TRUE(repeat.answer);
  EXPECT_EQ(repeat.answer->status, 503);
  EXPECT_FALSE(repeat.run);
}

}  // namespace
}  // namespace repeats
}  // namespace tavvik::test
