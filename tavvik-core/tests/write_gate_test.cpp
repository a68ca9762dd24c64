// Writes that come while an import or a LAN exchange holds the journal's
// write lock wait in the connection intake; reads, and whatever does not
// write the journal, are answered meanwhile.

#include "http/write_gate.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <future>
#include <gtest/gtest.h>
#include <httplib.h>

#include "tavvik/db/db.h"
#include "tavvik/http/server.h"

#include "db/raw.h"
#include "support/raw_client.h"
#include "support/step_hold.h"
#include "support/test_server.h"
#include "sync/delta.h"

namespace tavvik::test {
namespace {

// Only a guard against a hang: every wait below ends on what its step caused.
constexpr auto kBound = std::chrono::seconds(90);

bool wait_until(const std::function<bool()>& done) {
  const auto bound = std::chrono::steady_clock::now() + kBound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > bound) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The journal's write lock held and announced, as an import's copy holds it.
class ImportLock {
 public:
  explicit ImportLock(const std::filesystem::path& file) {
    auto opened = db::open_connection(file, false);
    EXPECT_TRUE(opened);
    if (!opened) return;
    conn_.emplace(*opened);
    EXPECT_TRUE(db::exec(conn_->get(), "BEGIN IMMEDIATE"));
    announce();
  }
  ~ImportLock() { release(); }
  // The announcement alone ends or starts again; the lock stays taken. Ended
  // and started again, it is the next import taking the lock at once.
  void end_announcement() { announced_.reset(); }
  void announce() { announced_.emplace(conn_->get()); }
  // As the import ends: the lock goes, then the announcement.
  void release() {
    if (!announced_) return;
    EXPECT_TRUE(db::exec(conn_->get(), "ROLLBACK"));
    announced_.reset();
  }

 private:
  std::optional<db::RawDb> conn_;
  std::optional<db::LongWrite> announced_;
};

// Its own server on the test server's state, whose intake the test can see.
struct Api {
  explicit Api(const TestServer& srv, http::ConnectionLimits limits = {})
      : server(options_for(srv, limits)) {
    auto bound = server.bind("127.0.0.1", 0);
    EXPECT_TRUE(bound);
    port = bound ? *bound : 0;
    server.start();
  }
  static http::ServerOptions options_for(const TestServer& srv, http::ConnectionLimits limits) {
    http::ServerOptions options;
    options.state = srv.state();
    options.limits = limits;
    return options;
  }
  HttpResult send(const std::string& method, const std::string& path, const std::string& body = "",
                  bool auth = true) const {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::duration_cast<std::chrono::seconds>(kBound).count(), 0);
    httplib::Headers headers;
    if (auth) headers.emplace("Authorization", std::string("Bearer ") + TestServer::kToken);
    httplib::Result r = method == "GET" ? client.Get(path, headers)
                                        : client.Post(path, headers, body, "application/json");
    HttpResult out;
    if (r) {
      out.status = r->status;
      out.body = r->body;
    }
    return out;
  }
  http::HttpServer server;
  int port = 0;
};

std::string weight_body(const std::string& note) {
  return R"({"weight_kg":5,"recorded_at":"2025-02-01","notes":")" + note + "\"}";
}

std::string raw_weight_post(const std::string& note,
                            const std::string& token = TestServer::kToken) {
  const std::string body = weight_body(note);
  return "POST /api/v1/pets/P1/weights HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

long long rows_noted(const TestServer& srv, const std::string& like) {
  return DirectDb(srv.data_dir())
      .count("SELECT count(*) FROM weight_logs WHERE notes LIKE '" + like + "'");
}

// The room's rules, on connections that are only descriptors: its bound,
// shared by every room of the process; the oldest let go first, a few at a
// time; and a request let go that meets a lock again back in its place.
TEST(WaitingRoom, HoldsToItsBoundAndLetsTheOldestGoAFewAtATime) {
  struct Conn {
    int fd;
  };
  auto conn = [](int fd) { return std::make_unique<Conn>(Conn{fd}); };
  auto fd_of = [](const std::unique_ptr<Conn>& c) { return c ? c->fd : -1; };
  // 512 descriptors stay for the rest, or half of a lower limit.
  EXPECT_EQ(http::room_bound(1024), 512u);
  EXPECT_EQ(http::room_bound(20000), 19488u);
  EXPECT_EQ(http::released_at_once(64), 4u);

  http::WaitingRoom<Conn> room(3, 2);
  http::WaitingRoom<Conn> other(3, 2);
  for (int fd : {1, 2, 3}) EXPECT_EQ(room.hold(conn(fd)), nullptr) << fd;
  EXPECT_EQ(fd_of(room.hold(conn(4))), 4) << "past the bound, given back to be turned away";
  EXPECT_EQ(fd_of(other.hold(conn(5))), 5) << "the bound is the process's";
  EXPECT_EQ(db::long_write_waiters(), 3);

  EXPECT_EQ(fd_of(room.release()), 1);
  EXPECT_EQ(fd_of(room.release()), 2);
  EXPECT_EQ(room.release(), nullptr) << "two let go keep their places";
  room.leave_place(1);
  EXPECT_EQ(fd_of(room.release()), 3);
  EXPECT_EQ(room.size(), 0u);

  // Places freed as they went. A lock taken again sends 3 back ahead of
  // later arrivals, even with the room full; a client gone leaves its place.
  for (int fd : {6, 7}) EXPECT_EQ(room.hold(conn(fd)), nullptr) << fd;
  EXPECT_EQ(other.hold(conn(8)), nullptr);
  room.hold_again(conn(3));
  EXPECT_EQ(fd_of(room.hold(conn(9))), 9);
  EXPECT_EQ(db::long_write_waiters(), 4);
  EXPECT_EQ(fd_of(room.take(6)), 6);
  // Left once when its worker first waits on the client, told again when
  // answered: one place freed, not two.
  room.leave_place(2);
  room.leave_place(2);
  EXPECT_EQ(fd_of(room.release()), 3);
  EXPECT_EQ(fd_of(room.release()), 7);
  EXPECT_EQ(room.hold(conn(10)), nullptr);
  EXPECT_EQ(room.release(), nullptr);
  room.leave_place(3);
  EXPECT_EQ(fd_of(room.release()), 10);
  EXPECT_EQ(fd_of(other.take_all().at(0)), 8);
  EXPECT_EQ(db::long_write_waiters(), 0);
}

class WriteGate : public ::testing::Test {
 protected:
  void SetUp() override { DirectDb(srv.data_dir()).insert_pet("P1"); }
  const std::filesystem::path& journal() const { return srv.state().db->options().path; }
  TestServer srv;
};

// More writes than the pool has connections meet the lock; reads are
// answered while it is held, and every write once it is gone. Writes that
// waited inside SQLite held every pooled connection, and a read then got a
// 500 when its wait for one timed out.
TEST_F(WriteGate, ReadsAreAnsweredWhileWritesWaitForTheLock) {
  Api api(srv);
  ImportLock lock(journal());
  constexpr int kWrites = 12;
  std::vector<std::future<HttpResult>> writes;
  for (int i = 0; i < kWrites; ++i) {
    writes.push_back(std::async(std::launch::async, [&api, i] {
      return api.send("POST", "/api/v1/pets/P1/weights", weight_body("crowd-" + std::to_string(i)));
    }));
  }
  // Every write waits, for the lock or for a connection (not fatal: they
  // are let go below).
  const auto& pool = *srv.state().db;
  EXPECT_TRUE(
      wait_until([&] { return db::long_write_waiters() + pool.waiting_count() == kWrites; }));
  for (const char* read : {"/api/v1/pets", "/api/v1/pets/P1/weights", "/health"}) {
    SCOPED_TRACE(read);
    const HttpResult r = api.send("GET", read);
    EXPECT_EQ(r.status, 200) << r.body;
  }
  // They wait in the intake, holding no worker and no connection.
  EXPECT_EQ(api.server.waiting_writes(), kWrites);
  lock.release();
  for (auto& w : writes) {
    const HttpResult r = w.get();
    EXPECT_EQ(r.status, 201) << r.body;
  }
  EXPECT_EQ(rows_noted(srv, "crowd-%"), kWrites);
  EXPECT_EQ(api.server.waiting_writes(), 0);
}

// What does not write the journal, and what is refused from its head,
// is answered while the lock is held.
TEST_F(WriteGate, WhatWritesNoJournalGoesOnAtOnce) {
  Api api(srv);
  ImportLock lock(journal());
  struct Case {
    const char* method;
    const char* path;
    bool auth;
    int status;
  };
  for (const Case& c :
       {Case{"GET", "/health", false, 200}, Case{"POST", "/api/v1/sync/lan/stop", true, 200},
        Case{"POST", "/api/v1/pets/P1/weights", false, 401},
        Case{"POST", "/api/v1/no-such-route", true, 404}}) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const HttpResult r = api.send(c.method, c.path, weight_body("refused"), c.auth);
    EXPECT_EQ(r.status, c.status) << r.body;
  }
  EXPECT_EQ(api.server.waiting_writes(), 0);
  lock.release();
  EXPECT_EQ(rows_noted(srv, "refused"), 0);
}

// A waiting write whose client half-closes its side, as scripts and HTTP
// tools do once the request is out, is kept and answered after the lock; one
// whose client resets is dropped, and not done. Alone on a new connection,
// or sent behind a read on a kept one.
TEST_F(WriteGate, AHalfClosedWaitingWriteIsAnsweredAndAResetOneDropped) {
  Api api(srv);
  ImportLock lock(journal());
  struct Case {
    const char* note;
    bool behind_read;
    bool reset;
  };
  const Case cases[] = {{"alone-halfclosed", false, false},
                        {"behind-halfclosed", true, false},
                        {"alone-reset", false, true},
                        {"behind-reset", true, true}};
  std::vector<std::unique_ptr<RawConn>> kept;
  int waiting = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    auto conn = std::make_unique<RawConn>("127.0.0.1", api.port, kBound);
    ASSERT_TRUE(conn->send((c.behind_read ? "GET /health HTTP/1.1\r\nHost: x\r\n\r\n" : "") +
                           raw_weight_post(c.note)));
    if (c.behind_read) {
      EXPECT_EQ(status_of(conn->read_reply()), 200);
    }
    ASSERT_TRUE(wait_until([&] { return api.server.waiting_writes() == waiting + 1; }));
    if (c.reset) {
      conn->reset();
      ASSERT_TRUE(wait_until([&] { return api.server.waiting_writes() == waiting; }));
    } else {
      conn->half_close();
      kept.push_back(std::move(conn));
      ++waiting;
    }
  }
  lock.release();
  for (auto& conn : kept) {
    EXPECT_EQ(status_of(conn->read_reply()), 201);
  }
  for (const Case& c : cases) {
    EXPECT_EQ(rows_noted(srv, c.note), c.reset ? 0 : 1) << c.note;
  }
}

// A crowd of writes past the room's bound, on a server whose descriptor
// limit is low: the room holds what leaves descriptors for everything else,
// the rest is answered 503 at once, reads are answered meanwhile, and every
// held write goes through once the lock is gone.
TEST_F(WriteGate, ACrowdPastTheRoomsBoundIsTurnedAwayAtOnce) {
  http::ConnectionLimits limits;
  limits.descriptor_limit = 64;
  Api api(srv, limits);
  ImportLock lock(journal());
  const int bound = static_cast<int>(http::room_bound(limits.descriptor_limit));
  std::vector<std::unique_ptr<RawConn>> held;
  for (int i = 0; i < bound; ++i) {
    held.push_back(std::make_unique<RawConn>("127.0.0.1", api.port, kBound));
    ASSERT_TRUE(held.back()->send(raw_weight_post("held-" + std::to_string(i))));
    ASSERT_TRUE(wait_until([&] { return api.server.waiting_writes() == i + 1; }));
  }
  for (int i = 0; i < 8; ++i) {
    RawConn past("127.0.0.1", api.port, kBound);
    ASSERT_TRUE(past.send(raw_weight_post("past")));
    const std::string reply = past.read_reply();
    ASSERT_EQ(status_of(reply), 503) << reply;
    EXPECT_FALSE(header_of(reply, "Retry-After").empty()) << reply;
    EXPECT_TRUE(past.closed_by_peer());
  }
  for (const char* read : {"/health", "/api/v1/pets"}) {
    EXPECT_EQ(api.send("GET", read).status, 200) << read;
  }
  EXPECT_EQ(api.server.waiting_writes(), bound);
  lock.release();
  for (auto& conn : held) {
    EXPECT_EQ(status_of(conn->read_reply()), 201);
  }
  EXPECT_EQ(rows_noted(srv, "held-%"), bound);
  EXPECT_EQ(rows_noted(srv, "past"), 0);
}

// The next import takes the lock right after the first, before the writes
// the first held have gone through: those already let go wait for it in
// their workers, or back in the room, and fresh requests still find a
// worker. Let go all at once, the writes took every worker, and a read
// waited for the second lock to end.
TEST_F(WriteGate, TheNextLockRightAfterTheFirstLeavesWorkersForFreshRequests) {
  Api api(srv);
  ImportLock lock(journal());
  const int writes = http::ConnectionLimits{}.workers + 6;
  std::vector<std::unique_ptr<RawConn>> conns;
  for (int i = 0; i < writes; ++i) {
    conns.push_back(std::make_unique<RawConn>("127.0.0.1", api.port, kBound));
    ASSERT_TRUE(conns.back()->send(raw_weight_post("twice-" + std::to_string(i))));
  }
  ASSERT_TRUE(wait_until([&] { return api.server.waiting_writes() == writes; }));
  lock.end_announcement();
  ASSERT_TRUE(wait_until([&] { return api.server.waiting_writes() < writes; }));
  lock.announce();
  for (const char* read : {"/health", "/api/v1/pets"}) {
    EXPECT_EQ(api.send("GET", read).status, 200) << read;
  }
  lock.release();
  for (auto& conn : conns) {
    EXPECT_EQ(status_of(conn->read_reply()), 201);
  }
  EXPECT_EQ(rows_noted(srv, "twice-%"), writes);
}

// The first writes let go after the lock are four whose bodies have not all
// come: the whole writes held behind them are answered while those bodies
// are still short, and the four once their last bytes come. The four kept
// their places while they waited for their bodies, and the whole writes
// waited until the server gave up on those clients.
TEST_F(WriteGate, WholeWritesGoOnWhileTheFirstLetGoStillWaitForTheirBodies) {
  Api api(srv);
  ImportLock lock(journal());
  const int slow = static_cast<int>(http::released_at_once(http::ConnectionLimits{}.workers));
  constexpr int kWhole = 8;
  constexpr std::size_t kUnsent = 10;
  std::vector<std::unique_ptr<RawConn>> conns;
  std::vector<std::string> rests;
  for (int i = 0; i < slow + kWhole; ++i) {
    const bool short_body = i < slow;
    std::string request = raw_weight_post((short_body ? "slow-" : "whole-") + std::to_string(i));
    if (short_body) {
      rests.push_back(request.substr(request.size() - kUnsent));
      request.resize(request.size() - kUnsent);
    }
    conns.push_back(std::make_unique<RawConn>("127.0.0.1", api.port, kBound));
    ASSERT_TRUE(conns.back()->send(request));
    ASSERT_TRUE(wait_until([&] { return api.server.waiting_writes() == i + 1; }));
  }
  lock.release();
  for (int i = slow; i < slow + kWhole; ++i) {
    EXPECT_EQ(status_of(conns[i]->read_reply()), 201) << i;
  }
  EXPECT_EQ(rows_noted(srv, "slow-%"), 0);
  for (int i = 0; i < slow; ++i) {
    ASSERT_TRUE(conns[i]->send(rests[i]));
    EXPECT_EQ(status_of(conns[i]->read_reply()), 201) << i;
  }
  EXPECT_EQ(rows_noted(srv, "whole-%"), kWhole);
  EXPECT_EQ(rows_noted(srv, "slow-%"), slow);
}

// Stopping the server closes the connections whose writes wait, unanswered
// and undone.
TEST_F(WriteGate, StoppingClosesTheWaitingConnections) {
  std::optional<Api> api(std::in_place, srv);
  ImportLock lock(journal());
  std::vector<std::unique_ptr<RawConn>> conns;
  for (int i = 0; i < 3; ++i) {
    conns.push_back(std::make_unique<RawConn>("127.0.0.1", api->port));
    ASSERT_TRUE(conns.back()->send(raw_weight_post("stopped")));
  }
  ASSERT_TRUE(wait_until([&] { return api->server.waiting_writes() == 3; }));
  api->server.stop();
  for (auto& c : conns) EXPECT_TRUE(c->closed_by_peer());
  api.reset();
  lock.release();
  EXPECT_EQ(rows_noted(srv, "stopped"), 0);
}

// The LAN server's intake holds an exchange in the same way; a download
// from it, and a read of the API, are answered meanwhile.
TEST_F(WriteGate, TheLanServerHoldsAnExchangeAndServesFiles) {
  const json::Json lan = srv.post_empty("/api/v1/sync/lan/start").json();
  const std::string url = lan["lan_url"];
  const httplib::Headers paired = {{"X-Pair-Token", lan["pair_token"].get<std::string>()}};
  {
    std::ofstream photo(srv.data_dir() / "uploads" / "a.jpg", std::ios::binary);
    photo << "photo";
  }
  ImportLock lock(journal());
  auto exchanged = std::async(std::launch::async, [&] {
    httplib::Client client(url);
    client.set_read_timeout(std::chrono::duration_cast<std::chrono::seconds>(kBound).count(), 0);
    auto r = client.Post("/lan-sync/exchange", paired,
                         R"({"device_id":"peer","generated_at":"2026-01-01T00:00:00.000Z",)"
                         R"("tables":{},"media_manifest":[]})",
                         "application/json");
    return r ? r->status : 0;
  });
  EXPECT_TRUE(wait_until([] { return db::long_write_waiters() == 1; }));
  httplib::Client client(url);
  auto file = client.Get("/lan-sync/files/a.jpg", paired);
  EXPECT_EQ(file ? file->status : 0, 200);
  EXPECT_EQ(file ? file->body : "", "photo");
  EXPECT_EQ(srv.get("/api/v1/pets").status, 200);
  lock.release();
  EXPECT_EQ(exchanged.get(), 200);
  srv.post_empty("/api/v1/sync/lan/stop");
}

// The first requests let go on the LAN server are four exchanges whose
// peers do not read their replies yet, each the whole journal and far more
// than the sockets take in: a whole write held behind them is answered
// meanwhile, and each peer then reads its whole reply. The exchanges kept
// their places while their replies waited on the peers, and the write
// waited until the server gave up sending them.
TEST_F(WriteGate, AWholeWriteGoesOnWhileTheFirstLetGoAreReadSlowly) {
  DirectDb(srv.data_dir())
      .exec(
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
          "INSERT INTO weight_logs (id,pet_id,weight_kg,recorded_at,notes,created_at,updated_at) "
          "SELECT printf('BIG%06d', i), 'P1', 5, '2024-01-01', hex(zeroblob(2048)), "
          "'2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z' FROM n");
  const json::Json lan = srv.post_empty("/api/v1/sync/lan/start").json();
  const std::string url = lan["lan_url"];
  const std::string pair_token = lan["pair_token"];
  const auto colon = url.rfind(':');
  const std::string host = url.substr(7, colon - 7);
  const int port = std::stoi(url.substr(colon + 1));
  const std::string payload =
      R"({"device_id":"peer","generated_at":"2026-01-01T00:00:00.000Z","tables":{},)"
      R"("media_manifest":[]})";
  const std::string exchange =
      "POST /lan-sync/exchange HTTP/1.1\r\nHost: x\r\nX-Pair-Token: " + pair_token +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(payload.size()) +
      "\r\n\r\n" + payload;
  ImportLock lock(journal());
  const int slow = static_cast<int>(http::released_at_once(http::ConnectionLimits{}.workers));
  std::vector<std::unique_ptr<RawConn>> peers;
  for (int i = 0; i < slow; ++i) {
    peers.push_back(std::make_unique<RawConn>(host, port, kBound, 4096));
    ASSERT_TRUE(peers.back()->send(exchange));
    ASSERT_TRUE(wait_until([&] { return db::long_write_waiters() == i + 1; }));
  }
  RawConn write(host, port, kBound);
  ASSERT_TRUE(write.send(raw_weight_post("behind-readers", pair_token)));
  ASSERT_TRUE(wait_until([&] { return db::long_write_waiters() == slow + 1; }));
  lock.release();
  EXPECT_EQ(status_of(write.read_reply()), 201);
  for (auto& peer : peers) {
    const std::string reply = peer->read_reply();
    ASSERT_EQ(status_of(reply), 200) << reply.substr(0, 200);
    EXPECT_GT(body_of(reply).size(), std::size_t{24} * 1000 * 1000);
  }
  EXPECT_EQ(rows_noted(srv, "behind-readers"), 1);
  srv.post_empty("/api/v1/sync/lan/stop");
}

// Holds an exchange whose apply took the write lock there until released;
// the applies after the release pass.
class HeldApply : public StepHold {
 public:
  HeldApply() : StepHold("locked", std::chrono::duration_cast<std::chrono::seconds>(kBound)) {
    sync::detail::set_apply_locked_hook_for_tests([this] { reach("locked"); });
  }
  ~HeldApply() {
    release();
    sync::detail::set_apply_locked_hook_for_tests(nullptr);
  }
};

// A peer's payload of `rows` new weight rows of P1, ids `tag` and a number.
std::string weights_payload(const std::string& tag, int rows) {
  std::string out =
      R"({"device_id":"peer","generated_at":"2026-01-01T00:00:00.000Z","media_manifest":[],)"
      R"("tables":{"weight_logs":[)";
  char id[32];
  for (int i = 0; i < rows; ++i) {
    std::snprintf(id, sizeof id, "%s%06d", tag.c_str(), i);
    if (i > 0) out += ',';
    out += R"({"id":")" + std::string(id) +
           R"(","pet_id":"P1","weight_kg":4.5,"recorded_at":"2024-01-01","source_type":"home",)"
           R"("source_name":null,"bcs_score":null,"notes":"exchanged","deleted_at":null,)"
           R"("created_at":"2026-01-01T00:00:00.000Z","updated_at":"2026-01-01T00:00:00.000Z"})";
  }
  return out + "]}}";
}

// Writes of every kind that writes the journal meet a peer's exchange while
// its apply holds the write lock: more API writes than the pool has
// connections, a write through the LAN server's API and a second exchange.
// Each waits for the apply to end and is then answered as usual, reads are
// answered meanwhile, and every row is kept. An apply that did not announce
// its lock failed them all with 500 after the busy timeout.
TEST_F(WriteGate, WritesThatMeetAnExchangeWaitForItsApplyAndGoThrough) {
  const json::Json lan = srv.post_empty("/api/v1/sync/lan/start").json();
  const std::string url = lan["lan_url"];
  const std::string pair_token = lan["pair_token"];
  auto send_lan = [&](const std::string& path, const httplib::Headers& headers,
                      const std::string& body) {
    httplib::Client client(url);
    client.set_read_timeout(std::chrono::duration_cast<std::chrono::seconds>(kBound).count(), 0);
    auto r = client.Post(path, headers, body, "application/json");
    HttpResult out;
    if (r) {
      out.status = r->status;
      out.body = r->body;
    }
    return out;
  };
  const httplib::Headers paired = {{"X-Pair-Token", pair_token}};
  constexpr int kRows = 2000;
  HeldApply held;
  auto exchanged = std::async(std::launch::async, [&] {
    return send_lan("/lan-sync/exchange", paired, weights_payload("XA", kRows));
  });
  ASSERT_TRUE(held.wait_for("locked"));

  struct Sent {
    const char* what;
    int status;
    std::future<HttpResult> reply;
  };
  std::vector<Sent> sent;
  constexpr int kApiWrites = 12;
  for (int i = 0; i < kApiWrites; ++i) {
    sent.push_back({"API write", 201, std::async(std::launch::async, [&, i] {
                      return srv.post("/api/v1/pets/P1/weights",
                                      weight_body("crowd-" + std::to_string(i)));
                    })});
  }
  sent.push_back({"LAN API write", 201, std::async(std::launch::async, [&] {
                    return send_lan("/api/v1/pets/P1/weights",
                                    {{"Authorization", "Bearer " + pair_token}},
                                    weight_body("lan-api"));
                  })});
  sent.push_back({"second exchange", 200, std::async(std::launch::async, [&] {
                    return send_lan("/lan-sync/exchange", paired, weights_payload("XB", 1));
                  })});
  // Each one waits for the lock, or for a connection, or was answered.
  const auto& pool = *srv.state().db;
  auto answered = [&] {
    int n = 0;
    for (auto& s : sent) {
      if (s.reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready) ++n;
    }
    return n;
  };
  EXPECT_TRUE(wait_until([&] {
    return db::long_write_waiters() + pool.waiting_count() + answered() ==
           static_cast<int>(sent.size());
  }));
  for (const char* read : {"/api/v1/pets", "/api/v1/pets/P1/weights"}) {
    SCOPED_TRACE(read);
    const HttpResult r = srv.get(read);
    EXPECT_EQ(r.status, 200) << r.body;
  }

  held.release();
  const HttpResult first = exchanged.get();
  EXPECT_EQ(first.status, 200) << first.body.substr(0, 200);
  EXPECT_EQ(first.json()["server_apply"]["applied_rows"], kRows);
  for (auto& s : sent) {
    SCOPED_TRACE(s.what);
    const HttpResult r = s.reply.get();
    EXPECT_EQ(r.status, s.status) << r.body.substr(0, 200);
  }
  EXPECT_EQ(rows_noted(srv, "crowd-%"), kApiWrites);
  EXPECT_EQ(rows_noted(srv, "lan-api"), 1);
  DirectDb direct(srv.data_dir());
  EXPECT_EQ(direct.count("SELECT count(*) FROM weight_logs WHERE id LIKE 'XA%'"), kRows);
  EXPECT_EQ(direct.count("SELECT count(*) FROM weight_logs WHERE id LIKE 'XB%'"), 1);
  srv.post_empty("/api/v1/sync/lan/stop");
}

}  // namespace
}  // namespace tavvik::test
