// The LAN delta exchange and file transfer: two servers on this machine
// brought to the same journal through their LAN routes, and a peer sending
// hand-built requests.

#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>

#include "tavvik/http/request.h"
#include "tavvik/sync/lan.h"
#include "tavvik/util/clock.h"

#include "repo/synced_tables.h"
#include "support/fake_clock.h"
#include "support/fake_disk.h"
#include "support/files.h"
#include "support/journal_fixture.h"
#include "support/test_server.h"
#include "sync/delta.h"
#include "sync/lan_routes.h"
#include "sync/row_spool.h"
#include "util/files.h"

namespace tavvik::test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kSyncedTables(repo::kSyncedTables.begin(),
                                             repo::kSyncedTables.end());

constexpr const char* kEmptyPayload =
    R"({"device_id":"peer","generated_at":"2026-01-01T00:00:00.000Z","tables":{},"media_manifest":[]})";

void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::map<std::string, std::string> uploads_of(const fs::path& data_dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(data_dir / "uploads", ec)) {
    out[e.path().filename().string()] = e.is_regular_file() ? read_file(e.path()) : "<dir>";
  }
  return out;
}

std::string payload(const std::string& tables, const std::string& manifest = "[]") {
  return R"({"device_id":"peer","generated_at":"2026-01-01T00:00:00.000Z","tables":)" + tables +
         R"(,"media_manifest":)" + manifest + "}";
}

// A journal with a running LAN session, spoken to as a peer would.
class LanPeer {
 public:
  LanPeer() {
    auto s = srv.post_empty("/api/v1/sync/lan/start").json();
    url = s["lan_url"];
    token = s["pair_token"];
  }
  ~LanPeer() { srv.post_empty("/api/v1/sync/lan/stop"); }

  HttpResult send(const std::string& method, const std::string& target, const std::string& body,
                  httplib::Headers headers, const std::string& content_type = "") {
    httplib::Client c(url);
    c.set_read_timeout(60, 0);
    httplib::Request req;
    req.method = method;
    req.path = target;
    req.headers = std::move(headers);
    req.body = body;
    if (!content_type.empty()) req.set_header("Content-Type", content_type);
    HttpResult out;
    if (auto res = c.send(req)) {
      out.status = res->status;
      out.body = res->body;
      out.headers = res->headers;
    }
    return out;
  }
  httplib::Headers paired() const { return {{"X-Pair-Token", token}}; }
  HttpResult exchange(const std::string& body) {
    return send("POST", "/lan-sync/exchange", body, paired(), "application/json");
  }
  HttpResult get_file(const std::string& name) {
    return send("GET", "/lan-sync/files/" + name, "", paired());
  }
  HttpResult put_file(const std::string& name, const std::string& bytes) {
    return send("POST", "/lan-sync/files/" + name, bytes, paired(), "image/jpeg");
  }
  fs::path db_file() const { return srv.data_dir() / "tavvik.db"; }

  TestServer srv;
  std::string url;
  std::string token;
};

struct SyncCounts {
  json::Json into_b;  // B's summary of A's rows
  json::Json into_a;  // A's summary of B's rows
};

// What a peer does: its rows to the desktop, the desktop's rows back, then
// the files each side lacks, in both directions. A plays the peer's journal.
SyncCounts sync_pair(LanPeer& a, LanPeer& b) {
  auto own = a.exchange(kEmptyPayload);
  EXPECT_EQ(own.status, 200) << own.body;
  auto at_b = b.exchange(own.json()["server_delta"].dump());
  EXPECT_EQ(at_b.status, 200) << at_b.body;
  const auto b_reply = at_b.json();
  for (const auto& name : b_reply["server_apply"]["missing_files"]) {
    auto file = a.get_file(name);
    EXPECT_EQ(file.status, 200) << name;
    EXPECT_EQ(b.put_file(name, file.body).status, 201) << name;
  }
  auto at_a = a.exchange(b_reply["server_delta"].dump());
  EXPECT_EQ(at_a.status, 200) << at_a.body;
  const auto a_reply = at_a.json();
  for (const auto& name : a_reply["server_apply"]["missing_files"]) {
    auto file = b.get_file(name);
    EXPECT_EQ(file.status, 200) << name;
    EXPECT_EQ(a.put_file(name, file.body).status, 201) << name;
  }
  return {b_reply["server_apply"], a_reply["server_apply"]};
}

struct CheckedIn {
  std::string task;
  std::string log;
};

// A one-time task of a new pet P1, checked in on `peer`'s journal, which
// switched it off.
CheckedIn check_in_one_time_task(LanPeer& peer) {
  DirectDb(peer.srv.data_dir()).insert_pet("P1");
  auto created = peer.srv.post(
      "/api/v1/schedules", R"({"pet_id":"P1","title":"狂犬病疫苗","category":"vaccine",)"
                           R"("interval_days":1,"is_one_time":true,"next_due_date":"2027-02-20"})");
  EXPECT_EQ(created.status, 201) << created.body;
  const std::string task = created.json().value("id", "");
  auto done =
      peer.srv.post("/api/v1/schedules/" + task + "/complete", R"({"completed_at":"2027-02-20"})");
  EXPECT_EQ(done.status, 200) << done.body;
  const auto reply = done.json();
  return {task, reply.contains("log") ? reply["log"].value("id", "") : ""};
}

void expect_same_journals(LanPeer& a, LanPeer& b) {
  const Dump da = dump_journal(a.db_file(), kSyncedTables);
  const Dump db = dump_journal(b.db_file(), kSyncedTables);
  for (const auto& table : kSyncedTables) EXPECT_EQ(da.at(table), db.at(table)) << table;
  EXPECT_EQ(uploads_of(a.srv.data_dir()), uploads_of(b.srv.data_dir()));
}

TEST(LanExchange, TwoServersConvergeInBothDirections) {
  LanPeer a;
  LanPeer b;
  {
    DirectDb da(a.srv.data_dir());
    DirectDb db(b.srv.data_dir());
    seed_journal(da);
    seed_journal(db);
    // B changed the pet later, A changed the weight later: each newer side wins.
    db.exec(
        "UPDATE pets SET name = 'Mochi B', updated_at = '2025-06-01T00:00:00.000Z' WHERE id = "
        "'P1'");
    da.exec(
        "UPDATE weight_logs SET weight_kg = 4.5, updated_at = '2025-06-01T00:00:00.000Z' WHERE id "
        "= 'W1'");
    db.exec(
        "UPDATE weight_logs SET weight_kg = 9.0, updated_at = '2025-03-01T00:00:00.000Z' WHERE id "
        "= 'W1'");
    // A tombstone on B, a reverted check-in on A (care logs go by their own stamp).
    db.exec(
        "UPDATE health_records SET deleted_at = '2025-06-02T00:00:00.000Z', "
        "updated_at = '2025-06-02T00:00:00.000Z' WHERE id = 'H1'");
    da.exec("UPDATE care_logs SET reverted_at = '2025-02-01T00:00:00.000Z' WHERE id = 'C1'");
    // B rated the same food again under a new id, later: that review must win
    // on both sides, and A's older one give way through the unique key.
    db.exec("DELETE FROM pet_food_reviews");
    db.exec(
        "INSERT INTO pet_food_reviews (id,pet_id,food_id,tier,updated_at) VALUES "
        "('FR2','P1','F1','T1','2025-05-01T00:00:00.000Z')");
  }
  ASSERT_EQ(a.srv.post("/api/v1/pets", R"({"name":"Only A","species":"dog"})").status, 201);
  ASSERT_EQ(b.srv.post("/api/v1/pets", R"({"name":"Only B","species":"cat"})").status, 201);
  write_file(a.srv.data_dir() / "uploads" / "a.jpg", "photo from A");
  write_file(b.srv.data_dir() / "uploads" / "b.jpg", std::string("photo\0from B", 12));
  write_file(a.srv.data_dir() / "uploads" / "same.jpg", "shared");
  write_file(b.srv.data_dir() / "uploads" / "same.jpg", "shared");

  const auto first = sync_pair(a, b);
  // B took A's new pet, A's newer weight and A's reverted check-in; skipped
  // the rest (as new or older), A's review among them.
  EXPECT_EQ(first.into_b["applied_rows"], 3);
  EXPECT_EQ(first.into_b["missing_files"], json::Json::parse(R"(["a.jpg"])"));
  EXPECT_EQ(first.into_a["missing_files"], json::Json::parse(R"(["b.jpg"])"));
  expect_same_journals(a, b);

  DirectDb da(a.srv.data_dir());
  EXPECT_EQ(da.scalar("SELECT name FROM pets WHERE id = 'P1'"), "Mochi B");
  EXPECT_EQ(da.scalar("SELECT weight_kg FROM weight_logs WHERE id = 'W1'"), "4.5");
  EXPECT_EQ(da.scalar("SELECT deleted_at FROM health_records WHERE id = 'H1'"),
            "2025-06-02T00:00:00.000Z");
  EXPECT_EQ(da.scalar("SELECT reverted_at FROM care_logs WHERE id = 'C1'"),
            "2025-02-01T00:00:00.000Z");
  EXPECT_EQ(da.scalar("SELECT group_concat(id) FROM pet_food_reviews"), "FR2");
  EXPECT_EQ(da.count("SELECT COUNT(*) FROM pets WHERE name IN ('Only A', 'Only B')"), 2);
  EXPECT_EQ(read_file(a.srv.data_dir() / "uploads" / "b.jpg"), std::string("photo\0from B", 12));

  // A second round moves only what changed since.
  auto pets = a.srv.get("/api/v1/pets").json();
  std::string only_a;
  for (const auto& p : pets) {
    if (p["name"] == "Only A") only_a = p["id"];
  }
  ASSERT_EQ(a.srv.patch("/api/v1/pets/" + only_a, R"({"name":"Renamed on A"})").status, 200);
  ASSERT_EQ(b.srv.del("/api/v1/pets/P1").status, 204);
  const auto second = sync_pair(a, b);
  EXPECT_EQ(second.into_b["applied_rows"], 1);
  // B's deletion: the pet's tombstone and its care schedule switched off.
  EXPECT_EQ(second.into_a["applied_rows"], 2);
  EXPECT_TRUE(second.into_b["missing_files"].empty());
  expect_same_journals(a, b);
  EXPECT_NE(da.scalar("SELECT deleted_at FROM pets WHERE id = 'P1'"), "NULL");
  EXPECT_EQ(da.scalar("SELECT enabled FROM care_schedules WHERE id = 'S1'"), "0");
  EXPECT_EQ(da.count("SELECT COUNT(*) FROM pets WHERE name = 'Renamed on A'"), 1);
}

TEST(LanExchange, RowRulesOnHandBuiltPayloads) {
  LanPeer d;
  DirectDb db(d.srv.data_dir());
  seed_journal(db);
  const auto before = dump_journal(d.db_file(), kSyncedTables);

  const std::string pet_row =
      R"({"id":"P9","name":"New","species":"cat","created_at":"2025-01-01T00:00:00.000Z","updated_at":"2025-01-01T00:00:00.000Z"})";
  const struct {
    const char* what;
    std::string tables;
    int applied;
    int skipped;
  } cases[] = {
      {"empty", "{}", 0, 0},
      {"not synchronised",
       R"({"app_settings":[{"key":"locale","id":"x","value":"zh-CN","updated_at":"2030-01-01"}],"nope":[{"id":"1"}]})",
       0, 0},
      {"ids that are no text", R"({"pets":[{"name":"x"},{"id":null},{"id":7}]})", 0, 0},
      {"equal stamp keeps ours where its values sort higher",
       R"({"pets":[{"id":"P1","name":"Less","species":"cat","created_at":"2025-01-01T00:00:00.000Z","updated_at":"2025-01-01T00:00:00.000Z"}]})",
       0, 1},
      {"no stamp on a known id", R"({"pets":[{"id":"P1","name":"Theirs"}]})", 0, 1},
      {"older review under another id",
       R"({"pet_food_reviews":[{"id":"FR9","pet_id":"P1","food_id":"F1","tier":"T3","updated_at":"2024-12-31T00:00:00.000Z"}]})",
       0, 1},
      {"older care log that adds no undo or deletion",
       R"({"care_logs":[{"id":"C1","schedule_id":"S1","completed_at":"2025-01-01","prev_due_date":"2025-01-01","created_at":"2024-01-01T00:00:00.000Z","notes":"theirs"}]})",
       0, 1},
  };
  for (const auto& c : cases) {
    auto r = d.exchange(payload(c.tables));
    ASSERT_EQ(r.status, 200) << c.what << ": " << r.body;
    const auto summary = r.json()["server_apply"];
    EXPECT_EQ(summary["applied_rows"], c.applied) << c.what;
    EXPECT_EQ(summary["skipped_older_rows"], c.skipped) << c.what;
  }
  EXPECT_EQ(dump_journal(d.db_file(), kSyncedTables), before);

  // Statements that break the schema fail the whole apply; the valid row
  // sent before them is gone with it.
  const struct {
    const char* what;
    std::string tables;
  } failing[] = {
      {"unknown column",
       R"({"pets":[)" + pet_row +
           R"(,{"id":"P8","name":"x","species":"cat","created_at":"2025-01-01T00:00:00.000Z","updated_at":"2025-01-01T00:00:00.000Z","evil\") VALUES (1); --":1}]})"},
      {"check constraint",
       R"({"pets":[)" + pet_row +
           R"(,{"id":"P8","name":"x","species":"dragon","created_at":"2025-01-01T00:00:00.000Z","updated_at":"2025-01-01T00:00:00.000Z"}]})"},
  };
  for (const auto& c : failing) {
    auto r = d.exchange(payload(c.tables));
    EXPECT_EQ(r.status, 500) << c.what << ": " << r.body;
    EXPECT_EQ(message_of(r), "資料庫操作發生錯誤") << c.what;
  }
  EXPECT_EQ(dump_journal(d.db_file(), kSyncedTables), before);

  // A newer care log replaces ours by its deletion time; a newer review with
  // a new id replaces ours through the unique key; values are typed by the
  // wire's rules.
  auto r = d.exchange(payload(
      R"({"care_logs":[{"id":"C1","schedule_id":"S1","pet_id":"P1","completed_at":"2025-01-01","prev_due_date":"2025-01-01","created_at":"2025-01-01T00:00:00.000Z","deleted_at":"2025-02-01T00:00:00.000Z"}],)"
      R"("pet_food_reviews":[{"id":"FR9","pet_id":"P1","food_id":"F1","tier":"T3","updated_at":"2025-02-01T00:00:00.000Z"}],)"
      R"("pets":[{"id":"P9","name":"New","species":"cat","neutered":true,"notes":"n","created_at":"2025-01-01T00:00:00.000Z","updated_at":"2025-01-01T00:00:00.000Z"}],)"
      R"("weight_logs":[{"id":"W9","pet_id":"P9","weight_kg":4,"bcs_score":5,"recorded_at":"2025-01-01","created_at":"2025-01-01T00:00:00.000Z","updated_at":"2025-01-01T00:00:00.000Z"}],)"
      R"("wiki_notes":[{"id":"N9","title":"t","content_markdown":"m","tags":["a","貓 \"q\""],"created_at":"2025-01-01T00:00:00.000Z","updated_at":"2025-01-01T00:00:00.000Z"}]})"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["server_apply"]["applied_rows"], 5);
  EXPECT_EQ(db.scalar("SELECT deleted_at FROM care_logs WHERE id = 'C1'"),
            "2025-02-01T00:00:00.000Z");
  EXPECT_EQ(db.scalar("SELECT group_concat(id) FROM pet_food_reviews"), "FR9");
  EXPECT_EQ(db.scalar("SELECT typeof(neutered) || neutered FROM pets WHERE id = 'P9'"), "integer1");
  // A list column takes a list of texts as the JSON text the table keeps.
  EXPECT_EQ(db.scalar("SELECT tags FROM wiki_notes WHERE id = 'N9'"), R"(["a","貓 \"q\""])");
  // A column the object left out takes its default.
  EXPECT_EQ(db.scalar("SELECT gender FROM pets WHERE id = 'P9'"), "unknown");

  // The reply: tables and row keys in byte order, numbers typed by column.
  auto again = d.exchange(kEmptyPayload);
  ASSERT_EQ(again.status, 200);
  const std::string body = again.body;
  EXPECT_EQ(body.rfind(R"({"server_delta":{"device_id":")", 0), 0u) << body.substr(0, 80);
  const auto delta = again.json()["server_delta"];
  std::vector<std::string> names;
  for (const auto& [name, rows] : delta["tables"].items()) names.push_back(name);
  EXPECT_EQ(names.size(), 19u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_LT(body.find(R"("care_logs")"), body.find(R"("care_schedules")"));
  const std::string pet_text = R"({"adoption_date":null,"archived_at":null,"avatar_url":null,)";
  EXPECT_NE(body.find(pet_text), std::string::npos);
  json::Json p9, w9;
  for (const auto& p : delta["tables"]["pets"])
    if (p["id"] == "P9") p9 = p;
  for (const auto& w : delta["tables"]["weight_logs"])
    if (w["id"] == "W9") w9 = w;
  EXPECT_EQ(p9["neutered"], 1);
  for (const auto& n : delta["tables"]["wiki_notes"]) {
    if (n["id"] == "N9") {
      EXPECT_EQ(n["tags"], R"(["a","貓 \"q\""])");
    }
  }
  EXPECT_TRUE(w9["weight_kg"].is_number_float()) << w9.dump();
  EXPECT_NE(body.find(R"("weight_kg":4.0)"), std::string::npos);
  EXPECT_TRUE(w9["bcs_score"].is_number_integer());
  EXPECT_EQ(delta["device_id"], d.exchange(kEmptyPayload).json()["server_delta"]["device_id"]);
  EXPECT_EQ(delta["device_id"].get<std::string>().size(), 26u);
}

TEST(LanExchange, RefusesBadRequestsAndChangesNothing) {
  LanPeer d;
  DirectDb db(d.srv.data_dir());
  seed_journal(db);
  const auto before = dump_journal(d.db_file(), kSyncedTables);
  const std::string row =
      R"({"pets":[{"id":"P9","name":"New","species":"cat","created_at":"2025-01-01T00:00:00.000Z","updated_at":"2025-01-01T00:00:00.000Z"}]})";

  const struct {
    const char* what;
    httplib::Headers headers;
    std::string content_type;
    std::string body;
    int status;
    std::string message;  // the envelope's, or the start of the plain text
  } cases[] = {
      {"no token", {}, "application/json", kEmptyPayload, 401, "區網同步配對碼無效"},
      {"wrong token",
       {{"X-Pair-Token", "nope"}},
       "application/json",
       kEmptyPayload,
       401,
       "區網同步配對碼無效"},
      {"token and more",
       {{"X-Pair-Token", d.token + "x"}},
       "application/json",
       kEmptyPayload,
       401,
       "區網同步配對碼無效"},
      {"bearer is not the header",
       {{"Authorization", "Bearer " + d.token}},
       "application/json",
       kEmptyPayload,
       401,
       "區網同步配對碼無效"},
      {"token checked before the body",
       {{"X-Pair-Token", "nope"}},
       "application/json",
       "{",
       401,
       "區網同步配對碼無效"},
      {"not JSON typed", d.paired(), "text/plain", kEmptyPayload, 415, "Expected request with"},
      {"bad syntax", d.paired(), "application/json", "{\"tables\":", 400,
       "Failed to parse the request body as JSON"},
      {"missing manifest", d.paired(), "application/json",
       R"({"device_id":"p","generated_at":"g","tables":)" + row + "}", 422,
       "Failed to deserialize"},
      {"tables not a map", d.paired(), "application/json", payload("[]"), 422,
       "Failed to deserialize"},
      {"rows not a list", d.paired(), "application/json", payload(R"({"pets":{}})"), 422,
       "Failed to deserialize"},
      {"row not an object", d.paired(), "application/json", payload(R"({"pets":[1]})"), 422,
       "Failed to deserialize"},
      {"manifest entry incomplete", d.paired(), "application/json",
       payload(row, R"([{"filename":"a","size_bytes":1}])"), 422, "Failed to deserialize"},
      {"negative size", d.paired(), "application/json",
       payload(row, R"([{"filename":"a","size_bytes":-1,"sha256":"x"}])"), 422,
       "Failed to deserialize"},
      {"duplicate key", d.paired(), "application/json",
       payload(R"({"pets":[{"id":"P9","id":"P8"}]})"), 422, "Failed to deserialize"},
      {"rows then a bad manifest", d.paired(), "application/json", payload(row, "5"), 422,
       "Failed to deserialize"},
  };
  for (const auto& c : cases) {
    auto r = d.send("POST", "/lan-sync/exchange", c.body, c.headers, c.content_type);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    if (c.status == 401) {
      EXPECT_EQ(message_of(r), c.message) << c.what;
    } else {
      EXPECT_EQ(r.body.rfind(c.message, 0), 0u) << c.what << ": " << r.body;
    }
  }
  EXPECT_EQ(dump_journal(d.db_file(), kSyncedTables), before);

  // Unknown paths and methods under /lan-sync/ are the framework's.
  EXPECT_EQ(d.send("GET", "/lan-sync/exchange", "", d.paired()).status, 405);
  EXPECT_EQ(d.send("GET", "/lan-sync/nothing", "", d.paired()).status, 404);
  // The routes exist only on the LAN server.
  EXPECT_EQ(d.srv
                .raw("POST", "/lan-sync/exchange", kEmptyPayload,
                     {{"X-Pair-Token", d.token}, {"Content-Type", "application/json"}})
                .status,
            404);
}

// Bodies and replies pass through `backups` and are gone once answered
// (a reply's file once it has been sent, so allow the server a moment).
void expect_no_staged_exchange(const fs::path& data_dir) {
  const auto staged = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(data_dir / "backups")) {
      const std::string name = e.path().filename().string();
      if (name.starts_with(sync::kExchangeStagingPrefix)) names.push_back(name);
    }
    return names;
  };
  for (int i = 0; i < 100 && !staged().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(staged(), std::vector<std::string>{});
}

// What a crash in the middle of an exchange or an upload leaves in
// `backups` goes at the next start.
TEST(LanExchange, StagedFilesOfACrashGoAtTheNextStart) {
  TestServer srv;
  const fs::path backups = srv.data_dir() / "backups";
  srv.stop();
  const std::vector<std::string> leftovers = {"lan-exchange-01J0000000000000000000000.in.tmp",
                                              "lan-exchange-01J0000000000000000000000.out.tmp",
                                              "lan-upload-01J0000000000000000000001.tmp"};
  for (const auto& name : leftovers) write_file(backups / name, "x");
  write_file(backups / "lan-notes.txt", "x");
  srv.restart();
  for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(backups / name)) << name;
  EXPECT_TRUE(fs::exists(backups / "lan-notes.txt"));
}

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(LanExchange, ValuesTheirColumnsCannotTakeRefuseTheWholeExchange) {
  LanPeer d;
  DirectDb db(d.srv.data_dir());
  seed_journal(db);
  const auto before = dump_journal(d.db_file(), kSyncedTables);
  const std::string pet_row =
      R"({"id":"P9","name":"New","species":"cat","created_at":"2025-01-01T00:00:00.000Z","updated_at":"2025-01-01T00:00:00.000Z"})";
  // A note with every required column; `extra` adds or overrides members.
  const auto note = [](const std::string& extra) {
    return R"({"id":"N9","content_markdown":"m","created_at":"2025-01-01T00:00:00.000Z","updated_at":"2025-01-01T00:00:00.000Z",)" +
           extra + "}";
  };
  const auto lab = [](const std::string& value) {
    return R"({"id":"L9","pet_id":"P1","recorded_at":"2025-01-01","metric_code":"BUN","metric_name":"BUN","unit":"mg/dL","created_at":"2025-01-01T00:00:00.000Z","updated_at":"2025-01-01T00:00:00.000Z","value":)" +
           value + "}";
  };

  const struct {
    const char* what;
    std::string table;
    std::string row;
    std::string detail;  // after the rejection's own words
  } cases[] = {
      {"text in a REAL column", "lab_results", lab(R"("not-a-number")"),
       R"(tables.lab_results[0].value: invalid type: string "not-a-number", expected f64)"},
      {"null in a REAL NOT NULL column", "lab_results", lab("null"),
       "tables.lab_results[0].value: invalid type: null, expected f64"},
      {"integer past 64 bits", "wiki_notes", note(R"("title":"t","pinned":9223372036854775808)"),
       "tables.wiki_notes[0].pinned: invalid value: integer `9223372036854775808`, expected i64"},
      {"integer past any integer", "wiki_notes",
       note(R"("title":"t","pinned":99999999999999999999)"),
       "tables.wiki_notes[0].pinned: invalid type: floating point `99999999999999999999`, "
       "expected i64"},
      {"fraction in an INTEGER column", "wiki_notes", note(R"("title":"t","pinned":1.5)"),
       "tables.wiki_notes[0].pinned: invalid type: floating point `1.5`, expected i64"},
      {"number in a TEXT column", "wiki_notes", note(R"("title":5)"),
       "tables.wiki_notes[0].title: invalid type: integer `5`, expected a string"},
      {"list in a TEXT column", "wiki_notes", note(R"("title":["t"])"),
       "tables.wiki_notes[0].title: invalid type: sequence, expected a string"},
      {"object in a list column", "wiki_notes", note(R"("title":"t","tags":{"a":"b"})"),
       "tables.wiki_notes[0].tags: invalid type: map, expected a list of strings (or its JSON "
       "text)"},
      {"list of numbers", "wiki_notes", note(R"("title":"t","tags":["a",1])"),
       "tables.wiki_notes[0].tags: invalid type: sequence, expected a list of strings (or its "
       "JSON text)"},
      {"list of lists", "wiki_notes", note(R"("title":"t","tags":[["a"]])"),
       "tables.wiki_notes[0].tags: invalid type: sequence, expected a list of strings (or its "
       "JSON text)"},
      {"text that is no list", "wiki_notes", note(R"("title":"t","tags":"a,b")"),
       R"(tables.wiki_notes[0].tags: invalid value: string "a,b", expected a list of strings (or its JSON text))"},
      {"null in a NOT NULL column with a default", "wiki_notes", note(R"("title":"t","tags":null)"),
       "tables.wiki_notes[0].tags: invalid type: null, expected a list of strings (or its JSON "
       "text)"},
      {"missing NOT NULL column", "pets", R"({"id":"P8","updated_at":"2025-01-01T00:00:00.000Z"})",
       "tables.pets[1]: missing field `created_at`"},
      {"value nested past the bound", "wiki_notes",
       note(R"("title":"t","tags":)" + nested(100'000)),
       "tables.wiki_notes[0].tags: nesting deeper than 64 levels"},
      {"text value nested past the bound", "wiki_notes", note(R"("title":)" + nested(100'000)),
       "tables.wiki_notes[0].title: nesting deeper than 64 levels"},
  };
  for (const auto& c : cases) {
    // The valid pet goes first and is written before the bad row shows.
    const std::string tables =
        c.table == "pets" ? R"({"pets":[)" + pet_row + "," + c.row + "]}"
                          : R"({"pets":[)" + pet_row + R"(],")" + c.table + R"(":[)" + c.row + "]}";
    auto r = d.exchange(payload(tables));
    EXPECT_EQ(r.status, 422) << c.what << ": " << r.body.substr(0, 300);
    EXPECT_EQ(r.body, "Failed to deserialize the JSON body into the target type: " + c.detail)
        << c.what;
  }
  EXPECT_EQ(dump_journal(d.db_file(), kSyncedTables), before);

  // Deep nesting where no row is: the reader's own refusal, at one level past
  // the bound; up to it the member is passed over.
  const auto with_member = [](const std::string& value) {
    return R"({"device_id":"p","generated_at":"g","tables":{"nope":[{"x":1}]},"media_manifest":[],"x":)" +
           value + "}";
  };
  EXPECT_EQ(d.exchange(with_member(nested(63))).status, 200);
  for (const std::string& body : {with_member(nested(64)), with_member(nested(100'000)),
                                  payload(R"({"nope":[{"x":)" + nested(100'000) + "}]}")}) {
    auto r = d.exchange(body);
    EXPECT_EQ(r.status, 400) << r.body.substr(0, 200);
    EXPECT_EQ(r.body, "Failed to parse the request body as JSON: nesting deeper than 64 levels");
  }
  // A body that is a list from its first byte is no payload, however deep.
  EXPECT_EQ(d.exchange(nested(100'000)).body,
            "Failed to deserialize the JSON body into the target type: invalid type: sequence, "
            "expected struct SyncDeltaPayload");
  // The desktop's own API reader keeps the same bound.
  for (const auto& [path, body] :
       {std::pair<std::string, std::string>{"/api/v1/pets", nested(100'000)},
        {"/api/v1/pets", R"({"name":"x","species":"cat","notes":)" + nested(100'000) + "}"}}) {
    auto r = d.srv.post(path, body);
    EXPECT_EQ(r.status, 400) << r.body.substr(0, 200);
    EXPECT_EQ(r.body, "Failed to parse the request body as JSON: nesting deeper than 64 levels");
  }
  EXPECT_EQ(dump_journal(d.db_file(), kSyncedTables), before);
  EXPECT_EQ(d.exchange(kEmptyPayload).status, 200);
  EXPECT_EQ(d.srv.get("/api/v1/pets").status, 200);
  expect_no_staged_exchange(d.srv.data_dir());
}

TEST(LanExchange, AParseErrorNamesAHugeTokenByItsFirstBytesOnBothServers) {
  LanPeer d;
  DirectDb db(d.srv.data_dir());
  seed_journal(db);
  const auto before = dump_journal(d.db_file(), kSyncedTables);
  const std::string digits(std::size_t{8} << 20, '9');
  const std::string shown = "'" + std::string(64, '9') + "…'";
  const std::string expected =
      "Failed to parse the request body as JSON: number overflow parsing " + shown;
  const struct {
    const char* what;
    bool lan;
    std::string body;
  } cases[] = {
      {"exchange row", true,
       payload(R"({"weight_logs":[{"id":"W9","weight_kg":)" + digits + "}]}")},
      {"exchange member", true,
       R"({"device_id":"p","generated_at":"g","tables":{},"media_manifest":[],"x":)" + digits +
           "}"},
      {"API body", false, R"({"name":"x","species":"cat","weight_kg":)" + digits + "}"},
  };
  for (const auto& c : cases) {
    auto r = c.lan ? d.exchange(c.body) : d.srv.post("/api/v1/pets", c.body);
    EXPECT_EQ(r.status, 400) << c.what;
    EXPECT_EQ(r.body, expected) << c.what << ": " << r.body.size() << " bytes";
  }
  EXPECT_EQ(dump_journal(d.db_file(), kSyncedTables), before);
  // A long number that is a double is applied as that double.
  const auto long_weight = d.exchange(payload(
      R"({"weight_logs":[{"id":"W8","pet_id":"P1","weight_kg":4.5)" + std::string(5000, '0') +
      R"(1,"recorded_at":"2025-01-01","source_type":"home","created_at":"2025-01-01T00:00:00.000Z","updated_at":"2025-01-01T00:00:00.000Z"}]})"));
  EXPECT_EQ(long_weight.status, 200) << long_weight.body.substr(0, 300);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM weight_logs WHERE id = 'W8' AND weight_kg = 4.5"), 1);
  expect_no_staged_exchange(d.srv.data_dir());
}

// A key of megabytes that the parser refuses at its end comes back as its
// first 64 bytes, where the message goes on after the quoted key.
TEST(LanExchange, ARefusedHugeKeyIsNamedByItsFirstBytesOnBothServers) {
  LanPeer d;
  DirectDb db(d.srv.data_dir());
  seed_journal(db);
  const auto before = dump_journal(d.db_file(), kSyncedTables);
  const std::string key = "\"" + std::string(std::size_t{15} << 20, 'a') + "\x01\"";
  const struct {
    const char* what;
    bool lan;
    std::string body;
  } cases[] = {
      {"exchange row", true, payload(R"({"weight_logs":[{"id":"W9",)" + key + ":1}]}")},
      {"exchange member", true, "{" + key + R"(:1,"device_id":"p"})"},
      {"API body", false, R"({"name":"x",)" + key + R"(:1,"species":"cat"})"},
  };
  for (const auto& c : cases) {
    auto r = c.lan ? d.exchange(c.body) : d.srv.post("/api/v1/pets", c.body);
    EXPECT_EQ(r.status, 400) << c.what;
    EXPECT_EQ(r.body.substr(0, 1000),
              "Failed to parse the request body as JSON: parse error at line 1, column " +
                  std::to_string(c.body.find('\x01') + 1) +
                  ": syntax error while parsing object key - invalid string: control character "
                  "U+0001 (SOH) must be escaped to \\u0001; last read: '\"" +
                  std::string(63, 'a') + "…'; expected string literal")
        << c.what;
    EXPECT_LT(r.body.size(), 4096u) << c.what;
  }
  EXPECT_EQ(dump_journal(d.db_file(), kSyncedTables), before);
  EXPECT_EQ(d.exchange(kEmptyPayload).status, 200);
  expect_no_staged_exchange(d.srv.data_dir());
}

// A table or column name the peer made up is named by its first 64 bytes,
// in the answer and in the log line of a failed apply; a key that is no
// column fails a written row even when it is the empty name.
TEST(LanExchange, NamesThePeerMadeUpAreCutInAnswersAndLogs) {
  LanPeer d;
  DirectDb db(d.srv.data_dir());
  seed_journal(db);
  const auto before = dump_journal(d.db_file(), kSyncedTables);
  const std::string big(std::size_t{8} << 20, 'k');
  const std::string shown = std::string(64, 'k') + "…";
  const std::string pet =
      R"({"id":"P9","name":"x","species":"cat","created_at":"2025-01-01T00:00:00.000Z","updated_at":"2025-01-01T00:00:00.000Z",)";
  const struct {
    const char* what;
    std::string tables;
    int status;
    std::string said;  // in the answer (4xx) or the log (500)
  } cases[] = {
      {"unknown column", R"({"pets":[)" + pet + "\"" + big + R"(":1}]})", 500,
       "table pets has no column named " + shown},
      {"empty column name", R"({"pets":[)" + pet + R"("":1}]})", 500,
       "table pets has no column named "},
      {"unknown table holding a number", "{\"" + big + "\":5}", 422,
       "tables." + shown + ": invalid type: integer `5`, expected a sequence"},
      {"unknown table holding a number in a list", "{\"" + big + "\":[5]}", 422,
       "tables." + shown + ": invalid type: integer `5`, expected a map"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    auto r = d.exchange(payload(c.tables));
    const std::string logged = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body.substr(0, 300);
    EXPECT_LT(r.body.size(), 4096u) << c.what;
    EXPECT_LT(logged.size(), 16384u) << c.what;
    EXPECT_NE((c.status == 500 ? logged : r.body).find(c.said), std::string::npos)
        << c.what << ": " << (c.status == 500 ? logged : r.body).substr(0, 300);
  }
  EXPECT_EQ(dump_journal(d.db_file(), kSyncedTables), before);
  expect_no_staged_exchange(d.srv.data_dir());
}

TEST(LanExchange, SyncGoesOnAfterAPeerSentValuesOfTheWrongType) {
  LanPeer a;
  LanPeer b;
  {
    DirectDb da(a.srv.data_dir());
    DirectDb db(b.srv.data_dir());
    seed_journal(da);
    seed_journal(db);
    da.exec("UPDATE pets SET name = 'Newer on A', updated_at = '2026-01-01T00:00:00.000Z'");
  }
  // A peer's own rows, made newer, with values no column of ours can keep:
  // once stored, they came back null from every export after it.
  auto own = a.exchange(kEmptyPayload).json()["server_delta"];
  auto bad = own;
  bad["tables"]["lab_results"][0]["value"] = "not-a-number";
  bad["tables"]["lab_results"][0]["updated_at"] = "2030-01-01T00:00:00.000Z";
  auto refused = b.exchange(bad.dump());
  EXPECT_EQ(refused.status, 422) << refused.body;
  EXPECT_NE(refused.body.find("tables.lab_results[0].value"), std::string::npos) << refused.body;
  bad = own;
  bad["tables"]["wiki_notes"][0]["pinned"] = json::Json::parse("18446744073709551615");
  bad["tables"]["wiki_notes"][0]["updated_at"] = "2030-01-01T00:00:00.000Z";
  refused = b.exchange(bad.dump());
  EXPECT_EQ(refused.status, 422) << refused.body;
  EXPECT_NE(refused.body.find("tables.wiki_notes[0].pinned"), std::string::npos) << refused.body;

  DirectDb db(b.srv.data_dir());
  EXPECT_EQ(db.scalar("SELECT typeof(value) FROM lab_results"), "real");
  EXPECT_EQ(db.scalar("SELECT name FROM pets WHERE id = 'P1'"), "Mochi");
  const auto counts = sync_pair(a, b);
  EXPECT_EQ(counts.into_b["applied_rows"], 1);
  expect_same_journals(a, b);
  EXPECT_EQ(db.scalar("SELECT name FROM pets WHERE id = 'P1'"), "Newer on A");
  EXPECT_EQ(b.exchange(kEmptyPayload).status, 200);
  expect_no_staged_exchange(b.srv.data_dir());
}

// A synchronised table's columns as a test builds rows for them: the kind
// ('i'nteger, 'r'eal, 't'ext, 'l'ist of texts), whether null is allowed, and
// whether a CHECK clause names it (such a column keeps a value the schema takes).
struct TestColumn {
  std::string name;
  char kind = 't';
  bool nullable = true;
  bool checked = false;
};

std::vector<TestColumn> columns_of(DirectDb& db, const std::string& table) {
  const std::string sql =
      db.scalar("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = '" + table + "'");
  std::string checks;
  for (auto pos = sql.find("CHECK"); pos != std::string::npos; pos = sql.find("CHECK", pos + 1)) {
    const auto open = sql.find('(', pos);
    int depth = 0;
    std::size_t i = open;
    for (; i < sql.size(); ++i) {
      if (sql[i] == '(') ++depth;
      if (sql[i] == ')' && --depth == 0) break;
    }
    checks += sql.substr(open, i - open + 1) + " ";
  }
  const std::string info = db.scalar(
      "SELECT group_concat(name || '|' || upper(type) || '|' || \"notnull\" || '|' || "
      "coalesce(dflt_value, ''), char(10)) FROM pragma_table_info('" +
      table + "')");
  std::vector<TestColumn> out;
  std::istringstream lines(info);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, '|');) f.push_back(x);
    f.resize(4);
    TestColumn c;
    c.name = f[0];
    if (f[1].find("INT") != std::string::npos) {
      c.kind = 'i';
    } else if (f[1].find("REAL") != std::string::npos) {
      c.kind = 'r';
    } else if (f[3].starts_with("'[")) {
      c.kind = 'l';
    }
    c.nullable = f[2] == "0";
    c.checked = std::regex_search(checks, std::regex("\\b" + c.name + "\\b"));
    out.push_back(c);
  }
  return out;
}

TEST(LanExchange, EveryColumnRoundTripsThroughApplyAndExport) {
  // Valid values for the columns under a CHECK come from a seeded journal.
  LanPeer seeded;
  {
    DirectDb db(seeded.srv.data_dir());
    seed_journal(db);
  }
  const auto seed = seeded.exchange(kEmptyPayload).json()["server_delta"]["tables"];
  DirectDb schema(seeded.srv.data_dir());

  const std::vector<json::Json> ints = {0, -42, 9007199254740993LL,
                                        std::numeric_limits<std::int64_t>::max(),
                                        std::numeric_limits<std::int64_t>::min()};
  const std::vector<json::Json> reals = {0.0, -1.5, 0.1, 1e-7, 9007199254740993LL, 12345.678};
  const std::vector<std::string> texts = {"", "貓咪 🐈 \"q\" \\ \n\t\x01 end", "x"};
  // Row stamps take only times in the journal's own form.
  const std::set<std::string> stamp_columns = {"created_at", "updated_at", "deleted_at",
                                               "reverted_at"};
  const std::vector<std::string> stamps = {"2025-01-01T00:00:00.000Z", "2026-06-30T23:59:59.999Z",
                                           "0001-01-01T00:00:00.000Z"};
  json::Json tables = json::Json::object();
  json::Json expected = json::Json::object();  // what the export must give back, by id
  std::map<std::string, char> kinds;           // table.column -> kind
  for (const auto& table : kSyncedTables) {
    ASSERT_EQ(seed[table].size(), 1u) << table;
    // A column that stays on its journal is neither sent nor given back.
    auto columns = columns_of(schema, table);
    std::erase_if(columns,
                  [&](const TestColumn& c) { return sync::is_local_column(table, c.name); });
    for (int row = 0; row < 3; ++row) {
      json::Json sent = json::Json::object();
      json::Json back = json::Json::object();
      for (std::size_t col = 0; col < columns.size(); ++col) {
        const auto& c = columns[col];
        kinds[table + "." + c.name] = c.kind;
        json::Json v;
        if (c.name == "id") {
          v = "RT" + std::to_string(row) + "-" + table;
        } else if (c.checked) {
          v = seed[table][0][c.name];
        } else if (row == 2 && c.nullable) {
          v = nullptr;
        } else if (c.kind == 'i') {
          v = ints[(row * 7 + col) % ints.size()];
        } else if (c.kind == 'r') {
          v = reals[(row * 7 + col) % reals.size()];
        } else if (c.kind == 'l') {
          v = row == 1 ? json::Json::parse(R"(["a","貓 \"q\""])")
                       : json::Json(row == 0 ? "[]" : R"(["x"])");
        } else if (stamp_columns.contains(c.name)) {
          v = stamps[row];
        } else {
          v = texts[row];
        }
        sent[c.name] = v;
        back[c.name] = v.is_array() ? json::Json(v.dump()) : v;
      }
      tables[table].push_back(sent);
      expected[sent["id"].get<std::string>()] = back;
    }
  }

  LanPeer b;
  auto applied = b.exchange(payload(tables.dump()));
  ASSERT_EQ(applied.status, 200) << applied.body.substr(0, 300);
  EXPECT_EQ(applied.json()["server_apply"]["applied_rows"], 3 * kSyncedTables.size());
  const auto at_b = b.exchange(kEmptyPayload).json()["server_delta"];
  std::size_t found = 0;
  for (const auto& table : kSyncedTables) {
    for (const auto& row : at_b["tables"][table]) {
      const std::string id = row["id"];
      if (!expected.contains(id)) continue;
      ++found;
      ASSERT_EQ(row.size(), expected[id].size()) << id;
      for (const auto& [column, value] : expected[id].items()) {
        // (2^53 + 1 in a REAL column reads back as the nearest double, which
        // compares equal.)
        EXPECT_EQ(row[column], value) << table << "." << column << " of " << id;
        if (value.is_number()) {
          EXPECT_EQ(row[column].is_number_float(), kinds[table + "." + column] == 'r')
              << table << "." << column << " of " << id;
        }
      }
    }
  }
  EXPECT_EQ(found, 3 * kSyncedTables.size());

  // What the export wrote applies on a third journal unchanged.
  LanPeer c;
  auto again = c.exchange(at_b.dump());
  ASSERT_EQ(again.status, 200) << again.body.substr(0, 300);
  EXPECT_EQ(again.json()["server_delta"]["tables"], at_b["tables"]);
  EXPECT_EQ(dump_journal(c.db_file(), kSyncedTables), dump_journal(b.db_file(), kSyncedTables));
}

// Whether a check-in switched its one-time task off stays with this journal:
// a peer of an earlier build refuses a row that names a column it lacks, so
// the export leaves it out. A peer's check-in cannot say, so its undo here
// leaves the task's switch as it is; this journal's own keeps its word when
// the peer sends the row back unchanged.
TEST(LanExchange, WhetherACheckinSwitchedItsTaskOffStaysOnThisJournal) {
  LanPeer d;
  DirectDb here(d.srv.data_dir());
  const auto [own, own_log] = check_in_one_time_task(d);

  auto reply = d.exchange(kEmptyPayload);
  ASSERT_EQ(reply.status, 200) << reply.body;
  const auto delta = reply.json()["server_delta"];
  ASSERT_EQ(delta["tables"]["care_logs"].size(), 1u);
  EXPECT_FALSE(delta["tables"]["care_logs"][0].contains("switched_schedule_off"));

  // A journal without the column takes the reply whole, and checks in a task
  // of its own (a one-time task it switched off).
  LanPeer earlier;
  DirectDb there(earlier.srv.data_dir());
  there.exec("ALTER TABLE care_logs DROP COLUMN switched_schedule_off");
  auto at_earlier = earlier.exchange(delta.dump());
  ASSERT_EQ(at_earlier.status, 200) << at_earlier.body;
  EXPECT_EQ(at_earlier.json()["server_apply"]["applied_rows"], 3);
  there.exec(R"sql(
    INSERT INTO care_schedules (id,pet_id,title,category,interval_days,next_due_date,
        last_completed_at,enabled,is_one_time,created_at,updated_at) VALUES
      ('S2','P1','三合一疫苗','vaccine',0,'2027-03-01','2027-03-01',0,1,
       '2027-01-01T00:00:00.000Z','2027-03-01T00:00:00.000Z');
    INSERT INTO care_logs (id,schedule_id,pet_id,completed_at,prev_due_date,created_at) VALUES
      ('L2','S2','P1','2027-03-01','2027-03-01','2027-03-01T00:00:00.000Z');
  )sql");
  auto back = d.exchange(earlier.exchange(kEmptyPayload).json()["server_delta"].dump());
  ASSERT_EQ(back.status, 200) << back.body;
  EXPECT_EQ(back.json()["server_apply"]["applied_rows"], 2);
  EXPECT_EQ(back.json()["server_apply"]["skipped_older_rows"], 3);

  ASSERT_EQ(d.srv.post_empty("/api/v1/care-logs/L2/undo").status, 200);
  EXPECT_EQ(here.scalar("SELECT enabled FROM care_schedules WHERE id = 'S2'"), "0");
  ASSERT_EQ(d.srv.post_empty("/api/v1/care-logs/" + own_log + "/undo").status, 200);
  EXPECT_EQ(here.scalar("SELECT enabled FROM care_schedules WHERE id = '" + own + "'"), "1");
}

// A peer's newer copy of a check-in (deleted there) replaces this journal's,
// yet this journal still knows that the check-in switched its task off.
TEST(LanExchange, APeersNewerCopyOfACheckinKeepsWhetherItSwitchedItsTaskOff) {
  // 2027-02-20T12:00:00.000Z, moved on only where a later stamp is needed.
  const auto clock = std::make_shared<util::FakeClock>(1803124800000);
  util::ScopedClock scoped(clock);
  LanPeer a;
  LanPeer b;
  const auto [task, log] = check_in_one_time_task(a);
  sync_pair(a, b);
  clock->advance_ms(1);
  ASSERT_EQ(b.srv.del("/api/v1/care-logs/" + log).status, 204);
  EXPECT_EQ(sync_pair(a, b).into_a["applied_rows"], 1);

  DirectDb here(a.srv.data_dir());
  EXPECT_NE(here.scalar("SELECT deleted_at FROM care_logs WHERE id = '" + log + "'"), "NULL");
  ASSERT_EQ(a.srv.post_empty("/api/v1/care-logs/" + log + "/undo").status, 200);
  EXPECT_EQ(here.scalar("SELECT enabled FROM care_schedules WHERE id = '" + task + "'"), "1");
}

// The same check-in deleted on the other journal and merged back from its
// archive: that journal's copy cannot know that the check-in switched the
// task off here, and this journal keeps its word on it.
TEST(LanExchange, AnotherJournalsArchiveKeepsWhetherACheckinSwitchedItsTaskOff) {
  const auto clock = std::make_shared<util::FakeClock>(1803124800000);
  util::ScopedClock scoped(clock);
  LanPeer a;
  LanPeer b;
  const auto [task, log] = check_in_one_time_task(a);
  sync_pair(a, b);
  clock->advance_ms(1);
  ASSERT_EQ(b.srv.del("/api/v1/care-logs/" + log).status, 204);
  auto archive = b.srv.get("/api/v1/backup/export");
  ASSERT_EQ(archive.status, 200);
  auto merged = a.srv.upload("/api/v1/backup/import?mode=merge", "file", "b.fernwhist",
                             archive.body, "application/octet-stream");
  ASSERT_EQ(merged.status, 200) << merged.body;

  DirectDb here(a.srv.data_dir());
  EXPECT_NE(here.scalar("SELECT deleted_at FROM care_logs WHERE id = '" + log + "'"), "NULL");
  ASSERT_EQ(a.srv.post_empty("/api/v1/care-logs/" + log + "/undo").status, 200);
  EXPECT_EQ(here.scalar("SELECT enabled FROM care_schedules WHERE id = '" + task + "'"), "1");
}

// The undo and the deletion of a check-in only ever go one way, so when two
// copies meet, the one kept carries both, whichever copy had them and in
// whatever order they came: each journal holds the check-in undone, its
// stock given back once, a second undo is refused on either side, and the
// next exchange leaves both journals the same.
TEST(LanExchange, AnUndoReachesEveryCopyOfACheckin) {
  enum class Step { UndoOnA, DeleteOnA, DeleteOnB, Exchange };
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"undone on A, then deleted on B", {Step::UndoOnA, Step::DeleteOnB, Step::Exchange}},
      {"deleted on A and exchanged, then undone on A",
       {Step::DeleteOnA, Step::Exchange, Step::UndoOnA, Step::Exchange}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // 2027-02-20T12:00:00.000Z; each step a millisecond later.
    const auto clock = std::make_shared<util::FakeClock>(1803124800000);
    util::ScopedClock scoped(clock);
    LanPeer a;
    LanPeer b;
    // A daily task that takes 1 of an item of 10, checked in on A.
    auto item = a.srv.post("/api/v1/inventory",
                           R"({"name":"驅蟲藥","category":"medicine","quantity":10,"unit":"顆"})");
    ASSERT_EQ(item.status, 201) << item.body;
    auto task = a.srv.post("/api/v1/schedules",
                           R"({"title":"餵藥","category":"medication","interval_days":1,)"
                           R"("next_due_date":"2027-02-20","consume_quantity":1,)"
                           R"("linked_inventory_id":")" +
                               item.json()["id"].get<std::string>() + R"("})");
    ASSERT_EQ(task.status, 201) << task.body;
    auto done =
        a.srv.post("/api/v1/schedules/" + task.json()["id"].get<std::string>() + "/complete", "{}");
    ASSERT_EQ(done.status, 200) << done.body;
    const std::string log = done.json()["log"]["id"];
    sync_pair(a, b);

    for (const auto step : c.steps) {
      clock->advance_ms(1);
      switch (step) {
        case Step::UndoOnA:
          ASSERT_EQ(a.srv.post_empty("/api/v1/care-logs/" + log + "/undo").status, 200);
          break;
        case Step::DeleteOnA:
          ASSERT_EQ(a.srv.del("/api/v1/care-logs/" + log).status, 204);
          break;
        case Step::DeleteOnB:
          ASSERT_EQ(b.srv.del("/api/v1/care-logs/" + log).status, 204);
          break;
        case Step::Exchange:
          sync_pair(a, b);
          break;
      }
    }
    clock->advance_ms(1);
    for (LanPeer* side : {&a, &b}) {
      SCOPED_TRACE(side == &a ? "on A" : "on B");
      DirectDb db(side->srv.data_dir());
      EXPECT_EQ(db.scalar("SELECT (reverted_at IS NOT NULL) || (deleted_at IS NOT NULL) "
                          "FROM care_logs WHERE id = '" +
                          log + "'"),
                "11");
      auto again = side->srv.post_empty("/api/v1/care-logs/" + log + "/undo");
      EXPECT_EQ(again.status, 400) << again.body;
      EXPECT_EQ(message_of(again), "該筆打卡紀錄已經撤銷過了");
      EXPECT_EQ(db.scalar("SELECT quantity FROM inventory_items"), "10.0");
    }
    sync_pair(a, b);
    expect_same_journals(a, b);
  }
}

// A row stamp from a peer that is no time in this journal's form is refused
// like any value its column cannot take. "" sorts before every time, so a
// check-in's undo or deletion stamped so would win every join without its
// effects; a time in another form (no milliseconds, an offset) sorts apart
// from the same moment in ours. Nothing is written, and the check-in stays
// live and can be undone.
TEST(LanExchange, StampsThatAreNoTimesOfOursRefuseTheWholeExchange) {
  // 2027-02-20T12:00:00.000Z
  util::ScopedClock scoped(std::make_shared<util::FakeClock>(1803124800000));
  LanPeer d;
  const auto [task, log] = check_in_one_time_task(d);
  const auto own = d.exchange(kEmptyPayload).json()["server_delta"]["tables"];
  ASSERT_EQ(own["care_logs"].size(), 1u);
  const auto before = dump_journal(d.db_file(), kSyncedTables);
  const std::string time_form = ", expected a UTC time written YYYY-MM-DDTHH:MM:SS.sssZ";

  const struct {
    const char* table;
    const char* column;
    json::Json value;
    std::string detail;  // after the column's path
  } cases[] = {
      {"care_logs", "reverted_at", "", R"(invalid value: string "")" + time_form},
      {"care_logs", "deleted_at", "", R"(invalid value: string "")" + time_form},
      {"care_logs", "created_at", "", R"(invalid value: string "")" + time_form},
      {"care_logs", "reverted_at", 5, "invalid type: integer `5`" + time_form},
      {"care_logs", "deleted_at", "soon", R"(invalid value: string "soon")" + time_form},
      {"care_logs", "reverted_at", "2027-02-30T12:00:00.000Z",
       R"(invalid value: string "2027-02-30T12:00:00.000Z")" + time_form},
      {"care_logs", "reverted_at", "2027-02-20T12:00:01Z",
       R"(invalid value: string "2027-02-20T12:00:01Z")" + time_form},
      {"care_logs", "deleted_at", "2027-02-20T20:00:01.000+08:00",
       R"(invalid value: string "2027-02-20T20:00:01.000+08:00")" + time_form},
      {"pets", "deleted_at", "", R"(invalid value: string "")" + time_form},
      {"care_schedules", "updated_at", "2099-01-01t00:00:00.000z",
       R"(invalid value: string "2099-01-01t00:00:00.000z")" + time_form},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.table) + "." + c.column + " = " + c.value.dump());
    json::Json row = own[c.table][0];
    row[c.column] = c.value;
    if (row.contains("updated_at") && std::string(c.column) != "updated_at") {
      row["updated_at"] = "2099-01-01T00:00:00.000Z";
    }
    json::Json tables = json::Json::object();
    tables[c.table] = json::Json::array({row});
    auto r = d.exchange(payload(tables.dump()));
    EXPECT_EQ(r.status, 422);
    // A reply that is not the refusal shows only its head.
    EXPECT_EQ(r.body.substr(0, 300),
              "Failed to deserialize the JSON body into the target type: tables." +
                  std::string(c.table) + "[0]." + c.column + ": " + c.detail);
  }
  EXPECT_EQ(dump_journal(d.db_file(), kSyncedTables), before);
  auto undo = d.srv.post_empty("/api/v1/care-logs/" + log + "/undo");
  EXPECT_EQ(undo.status, 200) << undo.body;
  expect_no_staged_exchange(d.srv.data_dir());
}

constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 60 * kMinute;

// The desktop and a phone that exchanges through its LAN routes, on clocks
// that disagree. One pinned clock serves both: each step sets it to the
// reading of the device that acts, a minute of real time after the last step.
class SkewedPair {
 public:
  SkewedPair(std::int64_t desk_skew, std::int64_t phone_skew)
      : desk_skew_(desk_skew), phone_skew_(phone_skew) {}

  void on_desk() { clock_->set_now_ms(next_real() + desk_skew_); }
  // The desktop's clock put right (or moved) from the next step on.
  void set_desk_skew(std::int64_t skew) { desk_skew_ = skew; }
  void on_phone() { clock_->set_now_ms(next_real() + phone_skew_); }
  void exchange() {
    clock_->set_now_ms(next_real());
    sync_pair(phone, desk);
  }
  // The phone's archive merged on the desktop.
  void merge_phone_archive() {
    on_phone();
    auto archive = phone.srv.get("/api/v1/backup/export");
    ASSERT_EQ(archive.status, 200);
    on_desk();
    auto merged = desk.srv.upload("/api/v1/backup/import?mode=merge", "file", "phone.fernwhist",
                                  archive.body, "application/octet-stream");
    ASSERT_EQ(merged.status, 200) << merged.body;
  }
  // The desktop's archive merged on the phone.
  void merge_desk_archive() {
    on_desk();
    auto archive = desk.srv.get("/api/v1/backup/export");
    ASSERT_EQ(archive.status, 200);
    on_phone();
    auto merged = phone.srv.upload("/api/v1/backup/import?mode=merge", "file", "desk.fernwhist",
                                   archive.body, "application/octet-stream");
    ASSERT_EQ(merged.status, 200) << merged.body;
  }
  // The journals meet by the exchange, or by each one's archive merged on
  // the other, the phone's or the desktop's first.
  enum class Meeting { Exchange, PhoneArchiveFirst, DeskArchiveFirst };
  void meet(Meeting way) {
    switch (way) {
      case Meeting::Exchange:
        exchange();
        break;
      case Meeting::PhoneArchiveFirst:
        merge_phone_archive();
        merge_desk_archive();
        break;
      case Meeting::DeskArchiveFirst:
        merge_desk_archive();
        merge_phone_archive();
        break;
    }
  }

 private:
  // 2027-02-20T12:00:00.000Z and on.
  std::int64_t next_real() { return 1803124800000 + ++steps_ * kMinute; }

  std::int64_t desk_skew_;
  std::int64_t phone_skew_;
  std::int64_t steps_ = 0;
  std::shared_ptr<util::FakeClock> clock_ = std::make_shared<util::FakeClock>(next_real());
  util::ScopedClock scoped_{clock_};
  // Clocks a year apart never end the session.
  sync::ScopedLanTimings timings_{{std::chrono::seconds(10), 2 * 366 * 24 * kHour}};

 public:
  LanPeer desk;
  LanPeer phone;
};

// A daily medication of pet P1 on the desktop, due 2027-02-20, that takes 1
// of an item of 10 and writes a health record at each check-in.
std::string add_care_task(LanPeer& desk) {
  DirectDb(desk.srv.data_dir()).insert_pet("P1");
  auto item = desk.srv.post("/api/v1/inventory",
                            R"({"name":"驅蟲藥","category":"medicine","quantity":10,"unit":"顆"})");
  EXPECT_EQ(item.status, 201) << item.body;
  auto task = desk.srv.post(
      "/api/v1/schedules", R"({"pet_id":"P1","title":"餵藥","category":"medication",)"
                           R"("interval_days":1,"next_due_date":"2027-02-20","consume_quantity":1,)"
                           R"("sync_to_health_record":true,"linked_inventory_id":")" +
                               item.json().value("id", "") + R"("})");
  EXPECT_EQ(task.status, 201) << task.body;
  return task.json().value("id", "");
}

std::string check_in(LanPeer& side, const std::string& task, const std::string& day) {
  auto done = side.srv.post("/api/v1/schedules/" + task + "/complete",
                            R"({"completed_at":")" + day + R"("})");
  EXPECT_EQ(done.status, 200) << done.body;
  const auto reply = done.json();
  return reply.contains("log") ? reply["log"].value("id", "") : "";
}

HttpResult undo(LanPeer& side, const std::string& log) {
  return side.srv.post_empty("/api/v1/care-logs/" + log + "/undo");
}

// The task's stock and due date, then each check-in's state and its record's.
std::string care_state(LanPeer& side, const std::string& task,
                       const std::vector<std::string>& logs) {
  DirectDb db(side.srv.data_dir());
  std::string out = "stock " + db.scalar("SELECT quantity FROM inventory_items") + ", due " +
                    db.scalar("SELECT next_due_date FROM care_schedules WHERE id = '" + task + "'");
  for (const auto& log : logs) {
    out += "; " + db.scalar(
                      "SELECT CASE WHEN l.reverted_at IS NULL THEN 'live' ELSE 'undone' END || "
                      "CASE WHEN h.id IS NULL THEN ', no record' WHEN h.deleted_at IS NULL "
                      "THEN ', record kept' ELSE ', record deleted' END FROM care_logs l "
                      "LEFT JOIN health_records h ON h.id = l.synced_health_record_id "
                      "WHERE l.id = '" +
                      log + "'");
  }
  return out;
}

// A check-in undone on a device whose clock is behind the one that made it
// is undone everywhere with its effects: stock given back once, the due date
// restored, the record deleted, and no second undo; whether the undo comes
// by the exchange or in the phone's archive merged on the desktop.
TEST(LanExchange, AnUndoOnASlowerClockTakesTheCheckinBackEverywhere) {
  const struct {
    const char* what;
    std::int64_t desk_skew;
    std::int64_t phone_skew;
  } clocks[] = {
      {"phone 10 minutes slow", 0, -10 * kMinute},
      {"phone 8 hours slow", 0, -8 * kHour},
      {"desktop 8 hours ahead", 8 * kHour, 0},
  };
  for (const auto& c : clocks) {
    for (const bool by_archive : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (by_archive ? ", by archive" : ", by exchange"));
      SkewedPair pair(c.desk_skew, c.phone_skew);
      pair.on_desk();
      const std::string task = add_care_task(pair.desk);
      const std::string log = check_in(pair.desk, task, "2027-02-20");
      pair.exchange();
      pair.on_phone();
      ASSERT_EQ(undo(pair.phone, log).status, 200);
      if (by_archive) {
        pair.merge_phone_archive();
      } else {
        pair.exchange();
      }
      for (LanPeer* side : {&pair.desk, &pair.phone}) {
        SCOPED_TRACE(side == &pair.desk ? "on the desktop" : "on the phone");
        EXPECT_EQ(care_state(*side, task, {log}),
                  "stock 10.0, due 2027-02-20; undone, record deleted");
        auto again = undo(*side, log);
        EXPECT_EQ(again.status, 400) << again.body;
        EXPECT_EQ(message_of(again), "該筆打卡紀錄已經撤銷過了");
      }
      pair.exchange();
      expect_same_journals(pair.desk, pair.phone);
    }
  }
}

// After a phone whose clock runs ahead undid a check-in, the desktop's next
// check-in holds with its effects on both journals, and so does its undo;
// a check-in the phone made ahead of time blocks no undo of a desktop
// check-in made after it.
TEST(LanExchange, CheckinsAfterAFasterClocksWritesHoldEverywhere) {
  SkewedPair pair(0, 10 * kMinute);
  pair.on_desk();
  const std::string task = add_care_task(pair.desk);
  const std::string first = check_in(pair.desk, task, "2027-02-20");
  pair.exchange();
  pair.on_phone();
  ASSERT_EQ(undo(pair.phone, first).status, 200);
  pair.exchange();

  pair.on_desk();
  const std::string second = check_in(pair.desk, task, "2027-02-21");
  pair.exchange();
  for (LanPeer* side : {&pair.desk, &pair.phone}) {
    SCOPED_TRACE(side == &pair.desk ? "on the desktop" : "on the phone");
    EXPECT_EQ(care_state(*side, task, {first, second}),
              "stock 9.0, due 2027-02-22; undone, record deleted; live, record kept");
  }
  pair.on_desk();
  ASSERT_EQ(undo(pair.desk, second).status, 200);
  pair.exchange();
  for (LanPeer* side : {&pair.desk, &pair.phone}) {
    SCOPED_TRACE(side == &pair.desk ? "on the desktop" : "on the phone");
    EXPECT_EQ(care_state(*side, task, {second}),
              "stock 10.0, due 2027-02-20; undone, record deleted");
  }

  pair.on_phone();
  const std::string third = check_in(pair.phone, task, "2027-02-22");
  pair.exchange();
  pair.on_desk();
  const std::string fourth = check_in(pair.desk, task, "2027-02-23");
  auto undone = undo(pair.desk, fourth);
  EXPECT_EQ(undone.status, 200) << undone.body;
  pair.exchange();
  for (LanPeer* side : {&pair.desk, &pair.phone}) {
    SCOPED_TRACE(side == &pair.desk ? "on the desktop" : "on the phone");
    EXPECT_EQ(care_state(*side, task, {third, fourth}),
              "stock 9.0, due 2027-02-23; live, record kept; undone, record deleted");
  }
  expect_same_journals(pair.desk, pair.phone);
}

// Once a clock that ran a year ahead is put right, care writes on either
// device are stamped just after the rows that clock stamped, so writes made
// on both devices before they next meet can carry the very same stamp. Both
// journals still end holding the same copy of every row, whether they meet
// through the exchange or by each merging the other's archive.
TEST(LanExchange, CareWritesStampedAlikeOnTwoDevicesEndTheSameOnBoth) {
  constexpr std::int64_t kYear = 365 * 24 * kHour;
  enum class Write { Checkin, Undo, Snooze };
  const struct {
    const char* what;
    Write desk;
    Write phone;
  } cases[] = {
      {"a check-in on each", Write::Checkin, Write::Checkin},
      {"an undo on the desktop, a snooze on the phone", Write::Undo, Write::Snooze},
      {"an undo on the desktop, a check-in on the phone", Write::Undo, Write::Checkin},
  };
  for (const auto& c : cases) {
    for (const bool by_archive : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (by_archive ? ", by archives" : ", by exchange"));
      SkewedPair pair(kYear, 0);
      pair.on_desk();
      const std::string task = add_care_task(pair.desk);
      const std::string log = check_in(pair.desk, task, "2027-02-20");
      pair.exchange();
      pair.set_desk_skew(0);
      const auto write = [&](LanPeer& side, Write w) {
        switch (w) {
          case Write::Checkin:
            check_in(side, task, &side == &pair.desk ? "2027-02-21" : "2027-02-22");
            break;
          case Write::Undo:
            EXPECT_EQ(undo(side, log).status, 200);
            break;
          case Write::Snooze:
            EXPECT_EQ(
                side.srv.post("/api/v1/schedules/" + task + "/snooze", R"({"days":3})").status,
                200);
            break;
        }
      };
      pair.on_desk();
      write(pair.desk, c.desk);
      pair.on_phone();
      write(pair.phone, c.phone);
      pair.meet(by_archive ? SkewedPair::Meeting::PhoneArchiveFirst
                           : SkewedPair::Meeting::Exchange);
      expect_same_journals(pair.desk, pair.phone);
    }
  }
}

// An edit or a deletion of a synced row made on a device whose clock is
// behind the one that wrote the row holds on both journals: it is stamped
// after the copy it replaced, as are the rows it changes with it.
TEST(LanExchange, AnEditOnASlowerClockHoldsEverywhere) {
  SkewedPair pair(0, -10 * kMinute);
  pair.on_desk();
  const auto created = [&](const std::string& path, const std::string& body) {
    auto r = pair.desk.srv.post("/api/v1" + path, body);
    EXPECT_EQ(r.status, 201) << path << " " << r.body;
    return r.json().value("id", "");
  };
  const std::string pet = created("/pets", R"({"name":"Mochi","species":"cat"})");
  const std::string kept = created("/pets", R"({"name":"Kuro","species":"cat"})");
  const std::string task =
      created("/schedules", R"({"pet_id":")" + kept +
                                R"(","title":"梳毛","category":"grooming","interval_days":7,)"
                                R"("next_due_date":"2027-03-01"})");
  const struct {
    const char* what;
    std::string id;
    const char* method;
    std::string path;  // the id follows
    const char* body;
    std::string check;  // a query of the edited values, ?id the row
    const char* expected;
  } cases[] = {
      {"inventory PATCH",
       created("/inventory", R"({"name":"罐頭","category":"food","quantity":9,"unit":"罐"})"),
       "PATCH", "/inventory/", R"({"quantity":20})",
       "SELECT quantity FROM inventory_items WHERE id = ?id", "20.0"},
      {"health record PATCH",
       created("/pets/" + pet + "/health-records",
               R"({"record_type":"vaccine","title":"三合一","recorded_at":"2027-02-01"})"),
       "PATCH", "/health-records/", R"({"title":"五合一"})",
       "SELECT title FROM health_records WHERE id = ?id", "五合一"},
      {"pet PATCH", pet, "PATCH", "/pets/", R"({"name":"Momo"})",
       "SELECT name FROM pets WHERE id = ?id", "Momo"},
      {"pet archive, which switches its task off", kept, "PATCH", "/pets/",
       R"({"status":"archived"})",
       "SELECT p.status || ' ' || s.enabled FROM pets p JOIN care_schedules s ON s.pet_id = p.id "
       "WHERE p.id = ?id",
       "archived 0"},
      {"expense PATCH",
       created("/expenses", R"({"expense_date":"2027-02-01","category":"other","item_name":"x",)"
                            R"("currency":"TWD","original_amount_minor":300})"),
       "PATCH", "/expenses/", R"({"item_name":"y"})",
       "SELECT item_name FROM expenses WHERE id = ?id", "y"},
      {"expense DELETE",
       created("/expenses", R"({"expense_date":"2027-02-01","category":"other","item_name":"z",)"
                            R"("currency":"TWD","original_amount_minor":300})"),
       "DELETE", "/expenses/", "", "SELECT deleted_at IS NOT NULL FROM expenses WHERE id = ?id",
       "1"},
      {"schedule PATCH", task, "PATCH", "/schedules/", R"({"title":"剪指甲"})",
       "SELECT title FROM care_schedules WHERE id = ?id", "剪指甲"},
      {"weight PATCH",
       created("/pets/" + pet + "/weights", R"({"weight_kg":4.2,"recorded_at":"2027-02-01"})"),
       "PATCH", "/weights/", R"({"weight_kg":4.5})",
       "SELECT weight_kg FROM weight_logs WHERE id = ?id", "4.5"},
      {"food PATCH",
       created("/foods", R"({"brand":"Acana","product_name":"Wild Prairie","food_type":"dry"})"),
       "PATCH", "/foods/", R"({"product_name":"Grasslands"})",
       "SELECT product_name FROM food_items WHERE id = ?id", "Grasslands"},
  };
  pair.exchange();
  pair.on_phone();
  for (const auto& c : cases) {
    const std::string target = "/api/v1" + c.path + c.id;
    auto r = std::string(c.method) == "DELETE" ? pair.phone.srv.del(target)
                                               : pair.phone.srv.patch(target, c.body);
    EXPECT_LT(r.status, 300) << c.what << ": " << r.body;
  }
  pair.exchange();
  for (LanPeer* side : {&pair.desk, &pair.phone}) {
    SCOPED_TRACE(side == &pair.desk ? "on the desktop" : "on the phone");
    DirectDb db(side->srv.data_dir());
    for (const auto& c : cases) {
      std::string sql = c.check;
      sql.replace(sql.find("?id"), 3, "'" + c.id + "'");
      EXPECT_EQ(db.scalar(sql), c.expected) << c.what;
    }
  }
  expect_same_journals(pair.desk, pair.phone);
}

// Edits made on both devices behind a clock that ran a year ahead, once it
// is put right, are stamped alike (just after that clock's stamps); both
// journals still end holding the same copy, by exchange or by archives.
TEST(LanExchange, EditsStampedAlikeOnTwoDevicesEndTheSameOnBoth) {
  constexpr std::int64_t kYear = 365 * 24 * kHour;
  for (const bool by_archive : {false, true}) {
    SCOPED_TRACE(by_archive ? "by archives" : "by exchange");
    SkewedPair pair(kYear, 0);
    pair.on_desk();
    auto pet = pair.desk.srv.post("/api/v1/pets", R"({"name":"Mochi","species":"cat"})");
    ASSERT_EQ(pet.status, 201) << pet.body;
    auto spent = pair.desk.srv.post(
        "/api/v1/expenses", R"({"expense_date":"2027-02-01","category":"other","item_name":"x",)"
                            R"("currency":"TWD","original_amount_minor":300})");
    ASSERT_EQ(spent.status, 201) << spent.body;
    const std::string pet_path = "/api/v1/pets/" + pet.json().value("id", "");
    const std::string expense_path = "/api/v1/expenses/" + spent.json().value("id", "");
    pair.exchange();
    pair.set_desk_skew(0);
    pair.on_desk();
    EXPECT_EQ(pair.desk.srv.patch(pet_path, R"({"name":"Momo"})").status, 200);
    EXPECT_EQ(pair.desk.srv.del(expense_path).status, 204);
    pair.on_phone();
    EXPECT_EQ(pair.phone.srv.patch(pet_path, R"({"name":"Kuro"})").status, 200);
    EXPECT_EQ(pair.phone.srv.patch(expense_path, R"({"item_name":"y"})").status, 200);
    pair.meet(by_archive ? SkewedPair::Meeting::PhoneArchiveFirst : SkewedPair::Meeting::Exchange);
    expect_same_journals(pair.desk, pair.phone);
  }
}

// The same in every synchronised table: each device edits or deletes every
// kind of row behind a clock that ran a year ahead, so both stamp each row
// alike with other values; by exchange or by archives merged either way, both
// journals end holding the same copy of each.
TEST(LanExchange, EveryTableStampedAlikeOnTwoDevicesEndsTheSameOnBoth) {
  constexpr std::int64_t kYear = 365 * 24 * kHour;
  using enum SkewedPair::Meeting;
  for (const auto way : {Exchange, PhoneArchiveFirst, DeskArchiveFirst}) {
    SCOPED_TRACE(way == Exchange            ? "by exchange"
                 : way == PhoneArchiveFirst ? "phone's archive first"
                                            : "desk's first");
    SkewedPair pair(kYear, 0);
    pair.on_desk();
    const auto created = [&](const std::string& path, const std::string& body) {
      auto r = pair.desk.srv.post("/api/v1" + path, body);
      EXPECT_EQ(r.status, 201) << path << " " << r.body;
      return r.json().value("id", "");
    };
    const std::string pet = created("/pets", R"({"name":"Mochi","species":"cat"})");
    const std::string food =
        created("/foods", R"({"brand":"Acana","product_name":"Wild","food_type":"dry"})");
    const std::string review_path = "/pets/" + pet + "/food-reviews";
    const std::string review = R"({"food_id":")" + food + R"(","tier":)";
    ASSERT_EQ(pair.desk.srv.put("/api/v1" + review_path, review + R"("T1"})").status, 200);
    const std::string item =
        "/inventory/" +
        created("/inventory", R"({"name":"罐頭","category":"food","quantity":9,"unit":"罐"})");
    const std::string task =
        "/schedules/" +
        created("/schedules", R"({"pet_id":")" + pet +
                                  R"(","title":"梳毛","category":"grooming",)"
                                  R"("interval_days":7,"next_due_date":"2027-03-01"})");
    const std::string weight =
        "/weights/" +
        created("/pets/" + pet + "/weights", R"({"weight_kg":4.2,"recorded_at":"2027-02-01"})");
    const std::string record =
        "/health-records/" +
        created("/pets/" + pet + "/health-records",
                R"({"record_type":"vaccine","title":"三合一","recorded_at":"2027-02-01"})");
    const std::string alert =
        "/weight-alerts/" +
        created("/pets/" + pet + "/weight-alerts",
                R"({"alert_mode":"fixed_gte","threshold_value":9,"message":"heavy"})");
    const std::string expense =
        "/expenses/" +
        created("/expenses", R"({"expense_date":"2027-02-01","category":"other","item_name":"x",)"
                             R"("currency":"TWD","original_amount_minor":300,"status":"planned"})");
    const std::string wiki =
        "/wiki/" + created("/wiki", R"({"title":"筆記","content_markdown":"a"})");
    const std::string lab =
        "/lab-results/" +
        created("/pets/" + pet + "/lab-results",
                R"({"recorded_at":"2027-02-01","metric_code":"BUN","metric_name":"BUN",)"
                R"("value":22.5,"unit":"mg/dL"})");
    const std::string recurring =
        "/recurring-expenses/" + created("/recurring-expenses",
                                         R"({"category":"other","item_name":"保險",)"
                                         R"("amount_minor":500,"interval_days":30,)"
                                         R"("next_due_date":"2027-06-01"})");
    const std::string diary =
        "/diary/" +
        created("/diary", R"({"pet_id":")" + pet + R"(","caption":"hi","photo_urls":[]})");
    const std::string intake =
        "/intakes/" + created("/pets/" + pet + "/intakes",
                              R"({"intake_type":"food","item_name":"罐頭","amount_grams":85})");
    const std::string clinic = "/vet-clinics/" + created("/vet-clinics", R"({"name":"Clinic"})");
    pair.exchange();
    pair.set_desk_skew(0);
    // What each device does to the rows: {method, path, body}.
    using Writes = std::vector<std::array<std::string, 3>>;
    const Writes on_desk = {
        {"PATCH", "/pets/" + pet, R"({"name":"Momo"})"},
        {"PATCH", item, R"({"quantity":20})"},
        {"DELETE", task, ""},
        {"PATCH", weight, R"({"weight_kg":4.5})"},
        {"DELETE", record, ""},
        {"PATCH", alert, R"({"threshold_value":8})"},
        {"POST", expense + "/mark-paid", ""},
        {"DELETE", "/foods/" + food, ""},
        {"PUT", review_path, review + R"("T2"})"},
        {"PATCH", wiki, R"({"title":"A"})"},
        {"PATCH", lab, R"({"value":23})"},
        {"POST", recurring + "/record-now", ""},
        {"PATCH", diary, R"({"caption":"desk"})"},
        {"DELETE", intake, ""},
        {"DELETE", clinic, ""},
    };
    const Writes on_phone = {
        {"PATCH", "/pets/" + pet, R"({"breed":"Z","name":"Kuro"})"},
        {"PATCH", item, R"({"quantity":3})"},
        {"PATCH", task, R"({"title":"剪指甲"})"},
        {"DELETE", weight, ""},
        {"PATCH", record, R"({"title":"五合一"})"},
        {"DELETE", alert, ""},
        {"PATCH", expense, R"({"item_name":"y"})"},
        {"PATCH", "/foods/" + food, R"({"product_name":"Grass"})"},
        {"PUT", review_path, review + R"("T3"})"},
        {"DELETE", wiki, ""},
        {"DELETE", lab, ""},
        {"DELETE", recurring, ""},
        {"DELETE", diary, ""},
        {"DELETE", intake, ""},
        {"DELETE", clinic, ""},
    };
    const auto write = [](TestServer& srv, const Writes& writes) {
      for (const auto& [method, path, body] : writes) {
        const std::string target = "/api/v1" + path;
        const auto r = method == "DELETE"  ? srv.del(target)
                       : method == "PATCH" ? srv.patch(target, body)
                       : method == "PUT"   ? srv.put(target, body)
                                           : srv.post_empty(target);
        EXPECT_LT(r.status, 300) << method << " " << path << " " << r.body;
      }
    };
    pair.on_desk();
    write(pair.desk.srv, on_desk);
    pair.on_phone();
    write(pair.phone.srv, on_phone);
    pair.meet(way);
    expect_same_journals(pair.desk, pair.phone);
  }
}

TEST(LanExchange, ExpiredSessionRefusesTheToken) {
  httplib::Request req;
  req.headers.emplace("X-Pair-Token", "secret");
  http::RequestContext ctx(req, nullptr, "/lan-sync/exchange", "", {}, 0);
  auto deadline = std::make_shared<std::atomic<std::int64_t>>(util::now_ms() - 1);
  sync::LanServerState lan{AppState{}, "secret", deadline};
  auto expired = sync::verify_pair_token(ctx, lan);
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().message(), "區網同步配對碼已過期，請重新開啟");
  deadline->store(util::now_ms() + 60'000);
  EXPECT_TRUE(sync::verify_pair_token(ctx, lan));
  // A value with bytes outside printable ASCII counts as empty.
  httplib::Request odd;
  odd.headers.emplace("X-Pair-Token", "secr\xc3\xa9t");
  http::RequestContext odd_ctx(odd, nullptr, "/lan-sync/exchange", "", {}, 0);
  lan.pair_token = "secr\xc3\xa9t";
  auto refused = sync::verify_pair_token(odd_ctx, lan);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "區網同步配對碼無效");
}

TEST(LanExchange, FileNameRules) {
  const std::string three_byte = "\xe7\x8c\xab";  // 猫
  std::string ok_198, bad_201;
  for (int i = 0; i < 66; ++i) ok_198 += three_byte;
  bad_201 = ok_198 + three_byte;
  for (const std::string& good :
       {std::string("a.jpg"), std::string(".hidden"), std::string("x y.pdf"), ok_198}) {
    EXPECT_TRUE(sync::sanitize_filename(good)) << good;
  }
  for (const std::string& bad :
       {std::string(), std::string("."), std::string(".."), std::string("a..b"), std::string("a/b"),
        std::string("a\\b"), std::string("a\0b", 3), bad_201}) {
    auto r = sync::sanitize_filename(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(), "無效的檔案名稱");
  }
}

TEST(LanExchange, FilesMoveByNameWithinTheirLimits) {
  LanPeer d;
  // Over the API's old 2 MiB, up to the upload limit.
  const std::string big(15'728'640, 'x');
  EXPECT_EQ(d.put_file("big.jpg", big).status, 201);
  EXPECT_EQ(read_file(d.srv.data_dir() / "uploads" / "big.jpg"), big);
  EXPECT_EQ(d.put_file("big.jpg", big + "y").status, 413);
  EXPECT_EQ(read_file(d.srv.data_dir() / "uploads" / "big.jpg").size(), big.size());

  EXPECT_EQ(d.put_file("a.jpg", "one").status, 201);
  EXPECT_EQ(d.put_file("a.jpg", "two").status, 201);
  EXPECT_EQ(d.put_file("empty.bin", "").status, 201);
  auto got = d.get_file("a.jpg");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "two");
  EXPECT_EQ(got.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(d.get_file("empty.bin").body, "");
  EXPECT_EQ(d.get_file("%E7%8C%AB.jpg").status, 404);
  EXPECT_EQ(d.put_file("%E7%8C%AB.jpg", "cat").status, 201);
  EXPECT_EQ(d.get_file("%E7%8C%AB.jpg").body, "cat");

  const struct {
    std::string name;
    int status;
  } refused[] = {
      {"..", 400},          {"a..b.jpg", 400}, {"%2E%2E", 400},          {"sub%2Fx.jpg", 400},
      {"sub%5Cx.jpg", 400}, {"a%00b", 400},    {"%2Fetc%2Fpasswd", 400},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(d.put_file(c.name, "x").status, c.status) << c.name;
    auto r = d.get_file(c.name);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(message_of(r), "無效的檔案名稱") << c.name;
  }
  auto missing = d.get_file("nope.jpg");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(message_of(missing), "找不到該同步媒體檔案");
  fs::create_directories(d.srv.data_dir() / "uploads" / "folder");
  EXPECT_EQ(d.get_file("folder").status, 404);
  EXPECT_EQ(d.send("POST", "/lan-sync/files/x.jpg", "x", {{"X-Pair-Token", "nope"}}).status, 401);

  // Only whole files ever sit in uploads; nothing is left in staging.
  std::vector<std::string> names;
  for (const auto& [name, _] : uploads_of(d.srv.data_dir())) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "big.jpg", "empty.bin", "folder", "猫.jpg"}));
  for (const auto& e : fs::directory_iterator(d.srv.data_dir() / "backups")) {
    EXPECT_FALSE(e.path().filename().string().starts_with("lan-upload-")) << e.path();
  }

  // The exchange lists them with sizes and digests, sorted, folders left out.
  auto reply = d.exchange(payload("{}", R"([{"filename":"a.jpg","size_bytes":1,"sha256":"x"},)"
                                        R"({"filename":"gone.jpg","size_bytes":1,"sha256":"x"},)"
                                        R"({"filename":"gone.jpg","size_bytes":1,"sha256":"x"}])"));
  const auto delta = reply.json();
  EXPECT_EQ(delta["server_apply"]["missing_files"],
            json::Json::parse(R"(["gone.jpg","gone.jpg"])"));
  const auto manifest = delta["server_delta"]["media_manifest"];
  ASSERT_EQ(manifest.size(), 4u);
  EXPECT_NE(
      reply.body.find(R"("media_manifest":[{"filename":"a.jpg","size_bytes":3,"sha256":)"
                      R"("3fc4ccfe745870e2c0d99f71f30ff0656c8dedd41cc1d7d3d376b0dbe685e2f3"})"),
      std::string::npos);
  EXPECT_EQ(manifest[3]["filename"], "猫.jpg");
}

// A request announcing a body far past the limit is refused before it is sent.
int announced_status(const std::string& url, const std::string& head) {
  const auto host_start = url.find("//") + 2;
  const auto colon = url.rfind(':');
  const std::string host = url.substr(host_start, colon - host_start);
  const int port = std::stoi(url.substr(colon + 1));
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  int status = 0;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size())) {
    char buf[64] = {};
    if (::recv(fd, buf, sizeof buf - 1, 0) > 12) status = std::atoi(buf + 9);
  }
  ::close(fd);
  return status;
}

TEST(LanExchange, OversizedBodiesAreRefused) {
  LanPeer d;
  const std::string exchange_head =
      "POST /lan-sync/exchange HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
      "X-Pair-Token: " +
      d.token + "\r\nContent-Length: 268435457\r\n\r\n";
  EXPECT_EQ(announced_status(d.url, exchange_head), 413);
  // A journal far past the old 2 MiB goes through.
  std::string rows = "[";
  for (int i = 0; i < 12'000; ++i) {
    if (i > 0) rows += ',';
    rows += R"({"id":"P)" + std::to_string(i) +
            R"(","name":"A name long enough to fill the body quickly","species":"cat","notes":")" +
            std::string(200, 'n') +
            R"(","created_at":"2025-01-01T00:00:00.000Z","updated_at":"2025-01-01T00:00:00.000Z"})";
  }
  rows += "]";
  const std::string body = payload(R"({"pets":)" + rows + "}");
  ASSERT_GT(body.size(), 2'097'152u);
  auto r = d.exchange(body);
  ASSERT_EQ(r.status, 200) << r.body.substr(0, 200);
  EXPECT_EQ(r.json()["server_apply"]["applied_rows"], 12'000);
}

// ---- a small disk ----

// How a refusal for room begins; the figure of what is missing follows.
constexpr std::string_view kNoRoomHead = "同步失敗: 磁碟可用空間不足，尚缺 ";

// `count` pet rows whose ids start with `tag`, each carrying `notes` bytes.
std::string pet_rows(const std::string& tag, int count, std::size_t notes) {
  std::string rows = "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) rows += ',';
    rows += R"({"id":")" + tag + std::to_string(i) + R"(","name":"n","species":"cat","notes":")" +
            std::string(notes, 'n') +
            R"(","created_at":"2025-01-01T00:00:00.000Z","updated_at":"2026-01-01T00:00:00.000Z"})";
  }
  return payload(R"({"pets":)" + rows + "]}");
}

long long pets_tagged(LanPeer& d, const std::string& tag) {
  DirectDb db(d.srv.data_dir());
  return db.count("SELECT COUNT(*) FROM pets WHERE id LIKE '" + tag + "%'");
}

// The reply is staged before the rows commit: when it cannot be written,
// the peer is told so and none of its rows is in the journal.
TEST(LanExchange, AReplyThatCannotBeStagedLeavesTheRowsOut) {
  LanPeer d;
  const fs::path backups = d.srv.data_dir() / "backups";
  const fs::path away = d.srv.data_dir() / "backups.away";
  struct Hook {
    ~Hook() { sync::detail::set_apply_locked_hook_for_tests({}); }
  } hook;
  // Once the apply holds the lock, `backups` is a file: nothing more can be
  // staged in it.
  sync::detail::set_apply_locked_hook_for_tests([&] {
    fs::rename(backups, away);
    write_file(backups, "x");
  });
  const auto r = d.exchange(pet_rows("RS", 3, 10));
  sync::detail::set_apply_locked_hook_for_tests({});
  fs::remove(backups);
  fs::rename(away, backups);
  EXPECT_NE(r.status, 200);
  EXPECT_EQ(pets_tagged(d, "RS"), 0) << r.status << " " << r.body;

  const auto again = d.exchange(pet_rows("RS", 3, 10));
  ASSERT_EQ(again.status, 200) << again.body.substr(0, 200);
  EXPECT_EQ(pets_tagged(d, "RS"), 3);
}

// The body, the checked rows, their room in the journal and the reply are
// held against the free space less the exchange's margin: one that would
// not fit is refused whole and leaves nothing behind, wherever it stops.
TEST(LanExchange, StagingIsHeldAgainstTheFreeSpace) {
  LanPeer d;
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  // A journal whose reply is some 4 MiB.
  ASSERT_EQ(d.exchange(pet_rows("BIG", 2000, 2000)).status, 200);
  const struct {
    const char* what;
    std::uint64_t capacity;
    std::uint64_t available;
    int rows;
    std::size_t notes;
    bool fits;
  } cases[] = {
      {"ten rows on a small disk with 60 MiB free", 64 * kMiB, 60 * kMiB, 10, 100, true},
      {"ten rows on a large disk with 60 MiB free", kMiB << 20, 60 * kMiB, 10, 100, true},
      {"a body past the room, refused unread", 64 * kMiB, sync::kExchangeFreeMargin + kMiB, 1000,
       2000, false},
      {"one row whose reply is past the room", 64 * kMiB, sync::kExchangeFreeMargin + kMiB, 1, 100,
       false},
      {"no room at all", 64 * kMiB, sync::kExchangeFreeMargin / 2, 1, 100, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string tag = "C" + std::to_string(n++) + "_";
    HttpResult r;
    {
      FakeDiskSpace disk(c.capacity, c.available, d.srv.data_dir());
      r = d.exchange(pet_rows(tag, c.rows, c.notes));
    }
    if (c.fits) {
      EXPECT_EQ(r.status, 200) << c.what << ": " << r.body.substr(0, 200);
      EXPECT_EQ(pets_tagged(d, tag), c.rows) << c.what;
    } else {
      EXPECT_EQ(r.status, 400) << c.what << ": " << r.body.substr(0, 200);
      if (r.status == 400) {
        EXPECT_TRUE(message_of(r).starts_with(kNoRoomHead)) << c.what << ": " << message_of(r);
      }
      EXPECT_EQ(pets_tagged(d, tag), 0) << c.what;
    }
    expect_no_staged_exchange(d.srv.data_dir());
  }
}

// Two stagings at once (two exchanges, or an exchange beside an import) each
// see the free space before the other has written: what one has taken counts
// against the other, so that together they never reach into the margin.
TEST(LanExchange, StagingCountsWhatAnotherStagingHolds) {
  LanPeer d;
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  const std::string body = pet_rows("HELD", 100, 2000);
  FakeDiskSpace disk(64 * kMiB, sync::kExchangeFreeMargin + 8 * kMiB);
  {
    // Another staging holds all but a few bytes of the room.
    util::SpaceBudget other(d.srv.data_dir() / "backups", sync::kExchangeFreeMargin);
    ASSERT_TRUE(other.take(8 * kMiB - 1000));
    const auto r = d.exchange(body);
    EXPECT_EQ(r.status, 400) << r.body.substr(0, 200);
    if (r.status == 400) {
      EXPECT_TRUE(message_of(r).starts_with(kNoRoomHead)) << message_of(r);
    }
    EXPECT_EQ(pets_tagged(d, "HELD"), 0);
    expect_no_staged_exchange(d.srv.data_dir());
  }
  // Its room is back once it ends.
  const auto again = d.exchange(body);
  EXPECT_EQ(again.status, 200) << again.body.substr(0, 200);
  EXPECT_EQ(pets_tagged(d, "HELD"), 100);
}

}  // namespace
}  // namespace tavvik::test
