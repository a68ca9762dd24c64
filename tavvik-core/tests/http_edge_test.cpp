// What the server refuses before it reads a request's body, and what a
// connection may cost while its head arrives: sizes, deadlines, idle time.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tavvik/http/server.h"

#include "support/raw_client.h"
#include "support/test_server.h"

namespace tavvik::http {
namespace {

using test::body_of;
using test::RawConn;
using test::status_of;
using namespace std::chrono_literals;

constexpr const char* kToken = "edge-token";
constexpr const char* kGiB = "1073741824";

Result<Reply> items(const AppState&) { return Reply::text(200, "items"); }
Result<Reply> bare(const AppState&) { return Reply::text(200, "bare"); }
// Past what a reply's head is held with before it is sent.
Result<Reply> big(const AppState&) { return Reply::text(200, std::string(100'000, 'x') + "end"); }
Result<Reply> echo(const AppState&, Raw raw) {
  auto body = raw.ctx->read_body();
  if (!body) return Reply::text(body.error().status, body.error().body);
  return Reply::text(200, "got " + std::to_string(body->size()));
}

struct EdgeServer {
  explicit EdgeServer(ConnectionLimits limits = {}) {
    ServerOptions options;
    options.state.session_token = kToken;
    options.limits = limits;
    options.router = std::make_shared<Router>(std::vector<Route>{
        {Method::Get, "/items", handler(items)},
        {Method::Get, "/big", handler(big)},
        {Method::Post, "/bare", handler(bare)},
        {Method::Post, "/echo", handler(echo), 1024},
    });
    server = std::make_unique<HttpServer>(options);
    port = *server->bind("127.0.0.1", 0);
    server->start();
  }
  ~EdgeServer() { server->stop(); }
  std::unique_ptr<HttpServer> server;
  int port = 0;
};

std::string head(const std::string& line, const std::string& headers, bool token = true) {
  return line + " HTTP/1.1\r\nHost: x\r\n" +
         (token ? std::string("Authorization: Bearer ") + kToken + "\r\n" : "") + headers + "\r\n";
}

// The body is announced and never sent: only an answer given before
// reading it arrives.
TEST(HttpEdge, AnnouncedBodiesAreRefusedUnread) {
  EdgeServer srv;
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  const std::string gib = std::string("Content-Length: ") + kGiB + "\r\n";
  const Case cases[] = {
      {"GET /health with a body", head("GET /health", gib, false), 413},
      {"GET route with a body", head("GET /api/v1/items", gib), 413},
      // An action without a body answers, ignoring the body unread.
      {"POST route that takes no body", head("POST /api/v1/bare", gib), 200},
      {"chunked body on a bodiless action",
       head("POST /api/v1/bare", "Transfer-Encoding: chunked\r\n"), 200},
      {"chunked body on a GET route", head("GET /api/v1/items", "Transfer-Encoding: chunked\r\n"),
       413},
      {"body past the route's cap", head("POST /api/v1/echo", gib), 413},
      {"body before the token", head("POST /api/v1/echo", gib, false), 401},
      {"body to no route", head("POST /api/v1/nowhere", gib), 404},
      {"two lengths", head("POST /api/v1/echo", "Content-Length: 2\r\nContent-Length: 900\r\n"),
       400},
      {"length and chunks",
       head("POST /api/v1/echo", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n"), 400},
      {"negative length", head("POST /api/v1/echo", "Content-Length: -1\r\n"), 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawConn conn("127.0.0.1", srv.port);
    ASSERT_TRUE(conn.send(c.request));
    const std::string reply = conn.read_reply();
    EXPECT_EQ(status_of(reply), c.status) << reply;
    EXPECT_EQ(test::header_of(reply, "Connection"), "close") << reply;
    EXPECT_TRUE(conn.closed_by_peer());
  }
}

TEST(HttpEdge, BodiesWithinTheirCapAreReadOverAKeptConnection) {
  EdgeServer srv;
  RawConn conn("127.0.0.1", srv.port);
  // Two requests in one write, the second right behind the first's body.
  const std::string body(1024, 'b');
  ASSERT_TRUE(conn.send(head("POST /api/v1/echo", "Content-Length: 1024\r\n") + body +
                        head("GET /api/v1/items", "")));
  std::string first = conn.read_reply();
  EXPECT_EQ(status_of(first), 200) << first;
  EXPECT_EQ(test::body_of(first), "got 1024");
  std::string second = conn.read_reply();
  EXPECT_EQ(test::body_of(second), "items") << second;
  ASSERT_TRUE(conn.send(head("POST /api/v1/echo", "Transfer-Encoding: chunked\r\n") +
                        "3\r\nabc\r\n0\r\n\r\n"));
  EXPECT_EQ(test::body_of(conn.read_reply()), "got 3");
}

// Replies are written whole and in order whatever their size, and a client
// that waits for leave to send its body gets it before the server waits.
TEST(HttpEdge, RepliesComeWholeAndInterimAnswersAtOnce) {
  EdgeServer srv;
  RawConn conn("127.0.0.1", srv.port);
  ASSERT_TRUE(
      conn.send(head("POST /api/v1/echo", "Content-Length: 5\r\nExpect: 100-continue\r\n")));
  EXPECT_EQ(conn.read_reply(), "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(conn.send("hello"));
  EXPECT_EQ(body_of(conn.read_reply()), "got 5");
  ASSERT_TRUE(conn.send(head("GET /api/v1/big", "") + head("GET /api/v1/items", "")));
  EXPECT_EQ(body_of(conn.read_reply()), std::string(100'000, 'x') + "end");
  EXPECT_EQ(body_of(conn.read_reply()), "items");
  ASSERT_TRUE(conn.send(head("OPTIONS /api/v1/items", "")));
  const std::string preflight = conn.read_reply();
  EXPECT_EQ(status_of(preflight), 200) << preflight;
  EXPECT_EQ(body_of(preflight), "");
}

TEST(HttpEdge, OversizedHeadsAreRefused) {
  EdgeServer srv;
  std::string many;
  for (int i = 0; i < 101; ++i) many += "X-Flood: a\r\n";
  const std::string long_line = "X-Long: " + std::string(70 * 1024, 'a') + "\r\n";
  for (const std::string& extra : {many, long_line}) {
    RawConn conn("127.0.0.1", srv.port);
    ASSERT_TRUE(conn.send(head("GET /health", extra)));
    EXPECT_EQ(status_of(conn.read_reply()), 431);
    EXPECT_TRUE(conn.closed_by_peer());
  }
  // A hundred headers are still a request.
  std::string hundred;
  for (int i = 0; i < 97; ++i) hundred += "X-Many: a\r\n";
  RawConn conn("127.0.0.1", srv.port);
  ASSERT_TRUE(conn.send(head("GET /health", hundred)));
  EXPECT_EQ(status_of(conn.read_reply()), 200);
}

// NUL and a bare CR have no place in a head: a recipient that passed them on
// could read the fields differently from the sender. Refused before routing,
// on a fresh connection and on a kept one (whose next head a worker reads).
TEST(HttpEdge, HeadsWithNulOrBareCrAreRefused) {
  EdgeServer srv;
  using namespace std::string_literals;
  const std::string cases[] = {
      "X-A: a\0b\r\n"s, "X-A: a\rb\r\n"s, "X-\0A: ab\r\n"s,
      "X-\rA: ab\r\n"s, "X-A: ab\r\0\n"s, "X-A: ab\r\r\n"s,
  };
  for (const std::string& bad : cases) {
    SCOPED_TRACE(testing::PrintToString(bad));
    for (const bool kept : {false, true}) {
      RawConn conn("127.0.0.1", srv.port);
      if (kept) {
        ASSERT_TRUE(conn.send(head("GET /api/v1/items", "")));
        ASSERT_EQ(status_of(conn.read_reply()), 200);
      }
      ASSERT_TRUE(conn.send(head("GET /api/v1/items", bad)));
      const std::string reply = conn.read_reply();
      EXPECT_EQ(status_of(reply), 400) << reply;
      EXPECT_TRUE(conn.closed_by_peer());
    }
  }
  // A CR split from its LF across two writes still ends a line.
  RawConn conn("127.0.0.1", srv.port);
  ASSERT_TRUE(conn.send("GET /health HTTP/1.1\r"));
  std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(conn.send("\nHost: x\r\n\r\n"));
  EXPECT_EQ(status_of(conn.read_reply()), 200);
}

// One worker only: heads that trickle in or never come must not take it.
TEST(HttpEdge, SlowAndIdleConnectionsAreClosedWithoutHoldingWorkers) {
  ConnectionLimits limits;
  limits.workers = 1;
  limits.head_timeout = 300ms;
  limits.idle_timeout = 300ms;
  EdgeServer srv(limits);
  std::vector<std::unique_ptr<RawConn>> slow;
  for (int i = 0; i < 5; ++i) {
    slow.push_back(std::make_unique<RawConn>("127.0.0.1", srv.port));
    ASSERT_TRUE(slow.back()->send("GET /health HTTP/1.1\r\nHost: x\r\n"));
  }
  RawConn idle("127.0.0.1", srv.port);
  RawConn fresh("127.0.0.1", srv.port);
  ASSERT_TRUE(fresh.send(head("GET /health", "")));
  EXPECT_EQ(status_of(fresh.read_reply()), 200);
  for (auto& conn : slow) {
    EXPECT_EQ(status_of(conn->read_reply()), 408);
    EXPECT_TRUE(conn->closed_by_peer());
  }
  EXPECT_TRUE(idle.closed_by_peer());
  // A kept-alive connection that goes quiet after its request is closed too.
  EXPECT_TRUE(fresh.closed_by_peer());
}

// Requests whose bodies stall hold a worker each. A burst of them, sent while
// earlier workers wait idle, must not leave one queued behind the others; the
// next request gets a worker of its own. The reads' timeout is a hang guard:
// a stalled body holds its worker for half a minute.
TEST(HttpEdge, StalledBodiesLeaveAWorkerForTheNextRequest) {
  EdgeServer srv;
  const std::string stall = head("POST /api/v1/echo", "Content-Length: 100\r\n");
  // Workers that are idle when the burst comes: a round of stalled bodies,
  // then completed, each on a connection that closes after its answer.
  {
    std::vector<std::unique_ptr<RawConn>> warm;
    for (int i = 0; i < 8; ++i) {
      warm.push_back(std::make_unique<RawConn>("127.0.0.1", srv.port, 15s));
      ASSERT_TRUE(warm.back()->send(head("POST /api/v1/echo",
                                         "Content-Length: 100\r\n"
                                         "Connection: close\r\n")));
    }
    for (auto& conn : warm) ASSERT_TRUE(conn->send(std::string(100, 'b')));
    for (auto& conn : warm) ASSERT_EQ(body_of(conn->read_reply()), "got 100");
  }
  std::vector<std::unique_ptr<RawConn>> stalled;
  for (int i = 0; i < 20; ++i) {
    stalled.push_back(std::make_unique<RawConn>("127.0.0.1", srv.port, 15s));
    ASSERT_TRUE(stalled.back()->send(stall));
  }
  RawConn fresh("127.0.0.1", srv.port, 15s);
  ASSERT_TRUE(fresh.send(head("GET /health", "")));
  EXPECT_EQ(status_of(fresh.read_reply()), 200);
  // The burst's last request has a worker too: its body is read when it comes.
  ASSERT_TRUE(stalled.back()->send(std::string(100, 'b')));
  EXPECT_EQ(body_of(stalled.back()->read_reply()), "got 100");
}

// A crowd of requests at once takes a worker and a pooled connection each;
// once the server is quiet the extra ones end and it still answers.
constexpr int kCrowd = 6;
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  int arrived = 0;
} g_gate;

// Holds a pooled connection until the whole crowd is in.
Result<Reply> hold(const AppState& state) {
  auto conn = TRY(state.db->acquire());
  std::unique_lock lock(g_gate.mutex);
  ++g_gate.arrived;
  g_gate.cv.notify_all();
  g_gate.cv.wait_for(lock, 10s, [] { return g_gate.arrived >= kCrowd; });
  return Reply::text(200, std::to_string(g_gate.arrived));
}

TEST(HttpEdge, QuietServerEndsTheWorkersAndConnectionsACrowdTook) {
  test::TempDir dir;
  db::PoolOptions pool_options;
  pool_options.path = dir.path() / "quiet.db";
  auto pool = db::Pool::open(pool_options);
  ASSERT_TRUE(pool);
  ServerOptions options;
  options.state.session_token = kToken;
  options.state.db = *pool;
  options.limits.idle_workers = 2;
  options.router =
      std::make_shared<Router>(std::vector<Route>{{Method::Get, "/hold", handler(hold)}});
  g_gate.arrived = 0;  // the test may run more than once
  HttpServer server(options);
  const int port = *server.bind("127.0.0.1", 0);
  server.start();

  std::vector<std::unique_ptr<RawConn>> crowd;
  for (int i = 0; i < kCrowd; ++i) {
    crowd.push_back(std::make_unique<RawConn>("127.0.0.1", port));
    ASSERT_TRUE(crowd.back()->send(head("GET /api/v1/hold", "")));
  }
  for (auto& conn : crowd) {
    const std::string reply = conn->read_reply();
    ASSERT_EQ(status_of(reply), 200);
    EXPECT_EQ(body_of(reply), std::to_string(kCrowd));  // all were in at once
  }
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while ((server.worker_count() > 2 || (*pool)->open_count() > 2) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(server.worker_count(), 2);
  EXPECT_EQ((*pool)->open_count(), 2);
  RawConn fresh("127.0.0.1", port);
  ASSERT_TRUE(fresh.send(head("GET /api/v1/hold", "")));
  EXPECT_EQ(status_of(fresh.read_reply()), 200);
  server.stop();
}

}  // namespace
}  // namespace tavvik::http
