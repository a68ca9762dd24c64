// The weight log over HTTP: checks, rounding, dates, corrections, deletes,
// ordering and the request reader's answers.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tavvik/util/clock.h"

#include "support/fake_clock.h"
#include "support/test_server.h"

namespace tavvik {
namespace {

using test::DirectDb;
using test::HttpResult;
using test::TestServer;

constexpr std::int64_t kNoon = 1717243200000;  // 2024-06-01T12:00:00Z

// Each test starts with one fresh server and one pet created in SetUp. The members are built in
// declaration order: the fake clock first, then the scoped clock that installs it, then the
// server. Because members are destroyed in reverse order, the fake clock is in force for the
// server's whole life, and timestamps come out of it.
class PetsWeightsApi : public ::testing::Test {
 protected:
  std::shared_ptr<util::FakeClock> clock = std::make_shared<util::FakeClock>(kNoon);
  // Declared before srv so the clock is installed before the server is built and removed only
  // after it is gone.
  util::ScopedClock scoped{clock};
  TestServer srv;
  // Holds the id returned by the create call in SetUp; every weight route in the fixture is built
  // from it.
  std::string pet;

  void SetUp() override {
    auto r = srv.post("/api/v1/pets", R"({"name":"Mochi","species":"cat"})");
    ASSERT_EQ(r.status, 201);
    pet = r.json()["id"].get<std::string>();
  }

  HttpResult add(const std::string& body) {
    return srv.post("/api/v1/pets/" + pet + "/weights", body);
  }

  // Records a non-fatal failure on a non-201 status but still reads the id from the reply, so a
  // failed create usually surfaces again at the first use of the id.
  std::string add_ok(const std::string& body) {
    auto r = add(body);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json()["id"].get<std::string>();
  }

  // Counts every row in the table with no filter, so soft-deleted rows still count; tests use it
  // to prove that a rejected request wrote nothing.
  long long weight_rows() {
    return DirectDb(srv.data_dir()).count("SELECT COUNT(*) FROM weight_logs");
  }
};

// Shared check for rule failures: the status is 400 with the validation code, and the message must
// match exactly, which pins which rule fired first.
void expect_validation(const HttpResult& r, const std::string& message) {
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(r.json()["error"]["code"], "VALIDATION_ERROR");
  EXPECT_EQ(r.json()["error"]["message"], message);
}

constexpr const char* kWeightMsg = "體重數值必須介於 0.01 至 200 公斤之間";
constexpr const char* kDateMsg = "日期格式須為 YYYY-MM-DD";
constexpr const char* kSourceMsg = "量測來源必須為 home、clinic 或 other";
constexpr const char* kBcsMsg = "體態評分 BCS 必須介於 1 至 9 分";

// The create reply and the list item differ only in the trailing alerts field. An empty
// source_name stays an empty string rather than null, notes keep their spaces, and a missing
// source_type becomes home.
TEST_F(PetsWeightsApi, CreateAnswersTheRowAndItsAlerts) {
  auto r = add(
      R"({"weight_kg":4.2,"recorded_at":"2024-05-01","source_name":"","bcs_score":5,"notes":" x "})");
  ASSERT_EQ(r.status, 201) << r.body;
  auto body = json::OJson::parse(r.body);
  std::vector<std::string> keys;
  // Keys are collected by iterating the parsed object, so the test pins the reply's field order,
  // not only its field set.
  for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "pet_id", "weight_kg", "recorded_at",
                                            "source_type", "source_name", "bcs_score", "notes",
                                            "created_at", "updated_at", "triggered_alerts"}));
  EXPECT_EQ(body["pet_id"], pet);
  EXPECT_EQ(body["weight_kg"], 4.2);
  EXPECT_EQ(body["source_type"], "home");
  EXPECT_EQ(body["source_name"], "");
  EXPECT_EQ(body["bcs_score"], 5);
  EXPECT_EQ(body["notes"], " x ");
  EXPECT_EQ(body["triggered_alerts"], json::OJson::array());

  auto list = srv.get("/api/v1/pets/" + pet + "/weights").json();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_FALSE(list[0].contains("triggered_alerts"));
  EXPECT_EQ(list[0]["id"], body["id"]);
}

TEST_F(PetsWeightsApi, WeightBoundsAndFourDecimalRounding) {
  struct Case {
    std::string sent;
    double stored;
  };
  // Values are rounded to four decimals when stored. For example, 1.23456 becomes 1.2346, 4.12345
  // becomes 4.1235 and 3.00004 becomes 3.0, while values with three or fewer decimals pass
  // unchanged.
  const std::vector<Case> accepted = {
      {"0.01", 0.01},      {"200", 200},     {"4.125", 4.125},
      {"0.135", 0.135},    {"4.124", 4.124}, {"1.23456", 1.2346},
      {"4.12345", 4.1235}, {"3.00004", 3.0}, {"7", 7},
  };
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.sent);
    auto r = add(R"({"weight_kg":)" + c.sent + R"(,"recorded_at":"2024-05-01"})");
    ASSERT_EQ(r.status, 201) << r.body;
    // The answer is read back from the row, so this is the stored value.
    EXPECT_EQ(r.json()["weight_kg"].get<double>(), c.stored);
  }
  const long long stored = weight_rows();
  // 0.0099999 would round to 0.01, which is in range, yet it is rejected. So the bounds are
  // checked on the value as sent, before rounding.
  for (const std::string sent : {"0", "-1", "0.009", "0.0099999", "200.001", "1e308"}) {
    SCOPED_TRACE(sent);
    expect_validation(add(R"({"weight_kg":)" + sent + R"(,"recorded_at":"2024-05-01"})"),
                      kWeightMsg);
  }
  // Rejected weights add no rows: the count is the same as after the nine accepted cases.
  EXPECT_EQ(weight_rows(), stored);
}

TEST_F(PetsWeightsApi, DatesMustBeRealCalendarDays) {
  // The surrounding characters, a raw multibyte sequence and an escaped tab among them, are
  // trimmed, so the stored date is the bare day.
  auto r =
      add("{\"weight_kg\":4,\"recorded_at\":\" \xE3\x80\x80"
          "2024-05-01\\t\"}");
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.json()["recorded_at"], "2024-05-01");
  EXPECT_EQ(add(R"({"weight_kg":4,"recorded_at":"2024-02-29"})").status, 201);

  // Rejects wrong shapes, impossible days (the 30th of February, the 29th in a non-leap year,
  // month 13), an empty string, a time suffix and year zero.
  for (const std::string date : {"2024-5-1", "2024/05/01", "abcdefghij", "2024-02-30", "2023-02-29",
                                 "2024-13-01", "", "2024-05-01T00:00", "0000-01-01"}) {
    SCOPED_TRACE(date);
    expect_validation(add(R"({"weight_kg":4,"recorded_at":")" + date + "\"}"), kDateMsg);
  }
  // Only the two accepted dates above produced rows.
  EXPECT_EQ(weight_rows(), 2);
}

TEST_F(PetsWeightsApi, SourceAndBcsChecksInOrder) {
  // An explicit null for source_type means the default, home, and a null bcs_score stays null.
  EXPECT_EQ(
      add(R"({"weight_kg":4,"recorded_at":"2024-05-01","source_type":null})").json()["source_type"],
      "home");
  EXPECT_EQ(add(R"({"weight_kg":4,"recorded_at":"2024-05-01","source_type":"clinic"})")
                .json()["source_type"],
            "clinic");
  EXPECT_TRUE(add(R"({"weight_kg":4,"recorded_at":"2024-05-01","bcs_score":null})")
                  .json()["bcs_score"]
                  .is_null());
  struct Case {
    std::string body;
    std::string message;
  };
  const std::vector<Case> cases = {
      {R"({"weight_kg":4,"recorded_at":"2024-05-01","source_type":"Home"})", kSourceMsg},
      {R"({"weight_kg":4,"recorded_at":"2024-05-01","source_type":" home"})", kSourceMsg},
      {R"({"weight_kg":4,"recorded_at":"2024-05-01","bcs_score":0})", kBcsMsg},
      {R"({"weight_kg":4,"recorded_at":"2024-05-01","bcs_score":10})", kBcsMsg},
      // weight, then source, then BCS, then the date
      {R"({"weight_kg":0,"recorded_at":"x","source_type":"x","bcs_score":0})", kWeightMsg},
      {R"({"weight_kg":4,"recorded_at":"x","source_type":"x","bcs_score":0})", kSourceMsg},
      {R"({"weight_kg":4,"recorded_at":"x","bcs_score":0})", kBcsMsg},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    expect_validation(add(c.body), c.message);
  }
  // The three rows come from the three accepted calls at the top. Every case in the table,
  // including the order cases, wrote nothing.
  EXPECT_EQ(weight_rows(), 3);
}

TEST_F(PetsWeightsApi, PetLookupAndReaderAnswers) {
  // The unknown pet gives 404 even though the body would fail the weight check, so the pet lookup
  // runs before the body rules.
  auto missing = srv.post("/api/v1/pets/01NOPE/weights", R"({"weight_kg":0,"recorded_at":"x"})");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json()["error"]["message"], "找不到該寵物檔案");

  // Archived and deleted pets still take weights.
  ASSERT_EQ(srv.patch("/api/v1/pets/" + pet, R"({"status":"archived"})").status, 200);
  // Weights are still accepted after the pet is archived and then deleted.
  ASSERT_EQ(srv.del("/api/v1/pets/" + pet).status, 204);
  EXPECT_EQ(add(R"({"weight_kg":4,"recorded_at":"2024-05-01"})").status, 201);

  // Missing fields, wrong JSON types, a null weight, a fractional bcs_score and a repeated key are
  // shape errors (422), not rule errors (400).
  for (const std::string body : {R"({"recorded_at":"2024-05-01"})", R"({"weight_kg":4})",
                                 R"({"weight_kg":"4","recorded_at":"2024-05-01"})",
                                 R"({"weight_kg":null,"recorded_at":"2024-05-01"})",
                                 R"({"weight_kg":4,"recorded_at":"2024-05-01","bcs_score":5.5})",
                                 R"({"weight_kg":4,"recorded_at":"2024-05-01","weight_kg":5})"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(add(body).status, 422);
  }
  // Unlike add, this goes through raw with only the auth headers, and the expected answer is 415.
  EXPECT_EQ(srv.raw("POST", "/api/v1/pets/" + pet + "/weights", "{}", srv.auth_headers()).status,
            415);
  // Malformed JSON is a 400, distinct from the 422 shape errors above.
  EXPECT_EQ(add("{").status, 400);
  EXPECT_EQ(weight_rows(), 1);
}

TEST_F(PetsWeightsApi, UpdateKeepsClearsAndRechecks) {
  auto id = add_ok(
      R"({"weight_kg":4,"recorded_at":"2024-05-01","source_name":"Vet","bcs_score":5,"notes":"n"})");
  clock->advance_ms(1000);

  // An empty patch keeps every field but still stamps updated_at. The one-second clock advance
  // makes it read noon plus one second.
  auto r = srv.patch("/api/v1/weights/" + id, "{}");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["weight_kg"], 4.0);
  EXPECT_EQ(r.json()["source_name"], "Vet");
  EXPECT_EQ(r.json()["notes"], "n");
  EXPECT_EQ(r.json()["updated_at"], "2024-06-01T12:00:01.000Z");
  EXPECT_EQ(r.json()["triggered_alerts"], json::Json::array());

  r = srv.patch("/api/v1/weights/" + id,
                R"({"weight_kg":4.12345,"notes":null,"source_type":null})");
  EXPECT_EQ(r.json()["weight_kg"], 4.1235);
  EXPECT_EQ(r.json()["bcs_score"], 5);
  EXPECT_TRUE(r.json()["notes"].is_null());
  EXPECT_EQ(r.json()["source_type"], "home");

  r = srv.patch(
      "/api/v1/weights/" + id,
      R"({"bcs_score":null,"recorded_at":" 2024-05-02 ","source_type":"other","source_name":null})");
  EXPECT_TRUE(r.json()["bcs_score"].is_null());
  EXPECT_EQ(r.json()["recorded_at"], "2024-05-02");
  EXPECT_EQ(r.json()["source_type"], "other");
  EXPECT_TRUE(r.json()["source_name"].is_null());

  struct Case {
    std::string body;
    std::string message;
  };
  const std::vector<Case> cases = {
      {R"({"weight_kg":200.5})", kWeightMsg},
      {R"({"recorded_at":"2024-02-30"})", kDateMsg},
      {R"({"source_type":"vet"})", kSourceMsg},
      {R"({"bcs_score":10})", kBcsMsg},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    expect_validation(srv.patch("/api/v1/weights/" + id, c.body), c.message);
  }
  // A fractional score is a type error (422), while 10 in the table above is a range error (400).
  EXPECT_EQ(srv.patch("/api/v1/weights/" + id, R"({"bcs_score":2.5})").status, 422);
  // The unknown id gives 404 even though the weight 0 is out of range, so the row lookup runs
  // before the body rules.
  auto missing = srv.patch("/api/v1/weights/01NOPE", R"({"weight_kg":0})");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json()["error"]["message"], "找不到該體重紀錄");

  // A deleted row can be corrected and stays deleted.
  ASSERT_EQ(srv.del("/api/v1/weights/" + id).status, 204);
  r = srv.patch("/api/v1/weights/" + id, R"({"notes":"late fix"})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.json()["notes"], "late fix");
  // The patched row still belongs to the pet but is left out of the list, because the list hides
  // deleted rows.
  EXPECT_EQ(srv.get("/api/v1/pets/" + pet + "/weights").json(), json::Json::array());
}

// The list is written straight from the rows: each item must read exactly as
// the row does in the write's own reply, nulls and escaped texts included.
TEST_F(PetsWeightsApi, ListItemsMatchTheWrittenRowsByteForByte) {
  const std::vector<std::string> bodies = {
      R"({"weight_kg":4,"recorded_at":"2024-05-01"})",
      R"({"weight_kg":4.25,"recorded_at":"2024-05-02","source_type":"clinic",)"
      R"("source_name":"Dr. \"Paws\"\\ 動物醫院","bcs_score":5,"notes":"line\nnext\ttab \u0001 🐱"})",
      R"({"weight_kg":0.01,"recorded_at":"2024-05-03","source_name":"","notes":""})",
  };
  std::vector<std::string> items;
  for (const auto& body : bodies) {
    auto r = add(body);
    ASSERT_EQ(r.status, 201) << r.body;
    // The list omits triggered_alerts, so that tail is cut from each write reply and the object is
    // closed again.
    const std::string tail = ",\"triggered_alerts\":[]}";
    ASSERT_TRUE(r.body.ends_with(tail)) << r.body;
    // Each new row goes to the front because its date is later, and the list is newest first.
    items.insert(items.begin(), r.body.substr(0, r.body.size() - tail.size()) + "}");
  }
  std::string expected = "[";
  // Joins the items with commas and no spaces, which is the exact byte form the list must produce.
  for (std::size_t i = 0; i < items.size(); ++i) expected += (i ? "," : "") + items[i];
  expected += "]";
  EXPECT_EQ(srv.get("/api/v1/pets/" + pet + "/weights").body, expected);
}

// The list is ordered by recorded_at descending; within the same day, the later-created row comes
// first.
TEST_F(PetsWeightsApi, DeleteAndListOrder) {
  auto first = add_ok(R"({"weight_kg":4,"recorded_at":"2024-05-01"})");
  auto newer_day = add_ok(R"({"weight_kg":4.4,"recorded_at":"2024-05-03"})");
  auto later_same_day = add_ok(R"({"weight_kg":4.1,"recorded_at":"2024-05-01"})");
  auto list = srv.get("/api/v1/pets/" + pet + "/weights").json();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["id"], newer_day);
  EXPECT_EQ(list[1]["id"], later_same_day);
  EXPECT_EQ(list[2]["id"], first);

  EXPECT_EQ(srv.del("/api/v1/weights/" + first).status, 204);
  // A second delete of the same row is a 404, so deletes do not repeat silently.
  auto again = srv.del("/api/v1/weights/" + first);
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(again.json()["error"]["message"], "找不到該體重紀錄");
  EXPECT_EQ(srv.get("/api/v1/pets/" + pet + "/weights").json().size(), 2u);
  // The delete is soft: the row stays and its deleted_at equals its updated_at. The query returns
  // the comparison as the text 1.
  EXPECT_EQ(
      DirectDb(srv.data_dir())
          .scalar("SELECT deleted_at = updated_at FROM weight_logs WHERE id = '" + first + "'"),
      "1");
  // Listing an unknown pet returns an empty array, not a 404.
  EXPECT_EQ(srv.get("/api/v1/pets/01NOPE/weights").json(), json::Json::array());
}

}  // namespace
}  // namespace tavvik
