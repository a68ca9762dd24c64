// Pet profiles over HTTP: create, read, update with archiving, delete, the
// latest-weight summary and the request reader's answers.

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

// 2024-06-01T12:00:00Z
constexpr std::int64_t kNoon = 1717243200000;

// Members are built in the order they are declared: the fake clock starts at kNoon, `scoped`
// receives it, and only then is the server made. Tests call `advance_ms` to move time on, so for
// example a create at 12:00:00.000Z followed by `advance_ms(1000)` gives an `updated_at` of
// 12:00:01.000Z.
class PetsApi : public ::testing::Test {
 protected:
  std::shared_ptr<util::FakeClock> clock = std::make_shared<util::FakeClock>(kNoon);
  util::ScopedClock scoped{clock};
  TestServer srv;

  // Creates a pet through the API and returns its id. The default body is the smallest valid one,
  // a cat named Mochi.
  std::string make_pet(const std::string& body = R"({"name":"Mochi","species":"cat"})") {
    auto r = srv.post("/api/v1/pets", body);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json()["id"].get<std::string>();
  }

  // Writes a weekly grooming schedule straight into the database, bypassing the API, so that tests
  // can check how pet changes affect schedules. `enabled` is not given, so it takes the column
  // default, which the tests read back as "1". `deleted` puts a non-null value in `deleted_at`.
  void add_schedule(const std::string& id, const std::string& pet_id, bool deleted = false) {
    DirectDb(srv.data_dir())
        .exec(
            "INSERT INTO care_schedules (id, pet_id, title, category, interval_days, "
            "next_due_date, created_at, updated_at, deleted_at) VALUES ('" +
            id + "', '" + pet_id + "', 'Brush', 'grooming', 7, '2024-06-02', 'x', 'x', " +
            (deleted ? "'x'" : "NULL") + ")");
  }

  // Returns the schedule's `enabled` column as text, so "0" or "1".
  std::string enabled_of(const std::string& schedule_id) {
    return DirectDb(srv.data_dir())
        .scalar("SELECT enabled FROM care_schedules WHERE id = '" + schedule_id + "'");
  }
};

// A refused value must answer 400 with the `VALIDATION_ERROR` code and exactly the given message.
void expect_validation(const HttpResult& r, const std::string& message) {
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(r.json()["error"]["code"], "VALIDATION_ERROR");
  EXPECT_EQ(r.json()["error"]["message"], message);
}

// Get, patch and delete all answer an unknown or deleted pet with this same 404 body.
void expect_not_found(const HttpResult& r) {
  EXPECT_EQ(r.status, 404) << r.body;
  EXPECT_EQ(r.json()["error"]["code"], "NOT_FOUND");
  EXPECT_EQ(r.json()["error"]["message"], "找不到該寵物檔案");
}

// The name is wrapped in an ASCII space, an ideographic space (UTF-8 E3 80 80) and a trailing
// space; the expected "Mochi" shows that trimming also strips full-width spaces. The keys are read
// in document order, so the response must keep this exact field order, including the two summary
// fields at the end.
TEST_F(PetsApi, CreateAnswersEveryKeyInOrderWithDefaults) {
  auto r = srv.post("/api/v1/pets", "{\"name\":\" \xE3\x80\x80Mochi \",\"species\":\"cat\"}");
  ASSERT_EQ(r.status, 201) << r.body;
  auto body = json::OJson::parse(r.body);
  std::vector<std::string> keys;
  for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "name", "species", "breed", "gender", "birth_date", "adoption_date",
                      "neutered", "neutered_date", "microchip_id", "avatar_url", "weight_unit",
                      "status", "archived_at", "notes", "created_at", "updated_at",
                      "latest_weight_kg", "latest_weight_date"}));
  // The id is 26 characters long.
  EXPECT_EQ(body["id"].get<std::string>().size(), 26u);
  EXPECT_EQ(body["name"], "Mochi");
  EXPECT_EQ(body["gender"], "unknown");
  EXPECT_EQ(body["weight_unit"], "kg");
  // `neutered` is answered as an integer, 0 or 1, and never as a JSON boolean.
  EXPECT_EQ(body["neutered"], 0);
  EXPECT_TRUE(body["neutered"].is_number_integer());
  EXPECT_EQ(body["status"], "active");
  EXPECT_TRUE(body["archived_at"].is_null());
  EXPECT_TRUE(body["breed"].is_null());
  EXPECT_TRUE(body["latest_weight_kg"].is_null());
  EXPECT_TRUE(body["latest_weight_date"].is_null());
  EXPECT_EQ(body["created_at"], "2024-06-01T12:00:00.000Z");
  EXPECT_EQ(body["created_at"], body["updated_at"]);

  auto got = srv.get("/api/v1/pets/" + body["id"].get<std::string>());
  ASSERT_EQ(got.status, 200);
  // A GET of the new pet must return the create response byte for byte.
  EXPECT_EQ(got.body, r.body);
}

// Optional texts are stored as sent, without trimming: a single-space breed and an empty microchip
// id are kept. `adoption_date` is not checked as a date. The unknown key `extra` is ignored rather
// than refused.
TEST_F(PetsApi, CreateStoresGivenFieldsAsSent) {
  auto r = srv.post("/api/v1/pets",
                    R"({"name":"Bo","species":"small_mammal","breed":" ","gender":"female",
                        "birth_date":"2020-01-01","adoption_date":"anything","neutered":true,
                        "neutered_date":"2021-01-01","microchip_id":"","avatar_url":"/api/v1/files/a.webp",
                        "weight_unit":"g","notes":" n ","extra":1})");
  ASSERT_EQ(r.status, 201) << r.body;
  auto b = r.json();
  EXPECT_EQ(b["breed"], " ");
  EXPECT_EQ(b["microchip_id"], "");
  EXPECT_EQ(b["adoption_date"], "anything");
  EXPECT_EQ(b["neutered"], 1);
  EXPECT_EQ(b["weight_unit"], "g");
  EXPECT_EQ(b["notes"], " n ");
  EXPECT_EQ(b["gender"], "female");
}

// The final row count of zero shows that a refused create writes nothing. Species must match
// exactly, so case and leading spaces are refused, and "all" is not a species.
TEST_F(PetsApi, CreateRefusesBadValuesAndStoresNothing) {
  struct Case {
    std::string body;
    std::string message;
  };
  const std::vector<Case> cases = {
      {R"({"name":"   ","species":"cat"})", "請輸入寵物名字"},
      {"{\"name\":\"\xE3\x80\x80\",\"species\":\"cat\"}", "請輸入寵物名字"},
      {R"({"name":"A","species":"Cat"})", "不支援的寵物物種分類"},
      {R"({"name":"A","species":" cat"})", "不支援的寵物物種分類"},
      {R"({"name":"A","species":"all"})", "不支援的寵物物種分類"},
      {R"({"name":"A","species":"cat","gender":"Male"})", "性別必須為 male、female 或 unknown"},
      {R"({"name":"A","species":"cat","weight_unit":"lbs"})", "體重單位必須為 kg、lb 或 g"},
      // Checks run in order: the name before the species.
      {R"({"name":"","species":"x","gender":"x"})", "請輸入寵物名字"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    expect_validation(srv.post("/api/v1/pets", c.body), c.message);
  }
  EXPECT_EQ(DirectDb(srv.data_dir()).count("SELECT COUNT(*) FROM pets"), 0);
}

// These failures come from the request reader, not the handler, so their bodies are plain text
// rather than the JSON error shape.
TEST_F(PetsApi, ReaderRejectsBeforeTheHandler) {
  auto headers = srv.auth_headers();
  auto no_type = srv.raw("POST", "/api/v1/pets", R"({"name":"A","species":"cat"})", headers);
  EXPECT_EQ(no_type.status, 415);
  EXPECT_EQ(no_type.body, "Expected request with `Content-Type: application/json`");

  auto bad = srv.post("/api/v1/pets", R"({"name":"A",)");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body.rfind("Failed to parse the request body as JSON: ", 0), 0u) << bad.body;

  // Each body here is well-formed JSON that does not fit the request type: a duplicate key, a name
  // that is not a string, a missing species, a null required name, `neutered` as the number 1
  // instead of a boolean, a numeric breed, and a top-level array. Each answers 422.
  const std::vector<std::string> unprocessable = {
      R"({"name":"A","name":"B","species":"cat"})",
      R"({"name":5,"species":"cat"})",
      R"({"name":"A"})",
      R"({"name":null,"species":"cat"})",
      R"({"name":"A","species":"cat","neutered":1})",
      R"({"name":"A","species":"cat","breed":7})",
      R"(["A","cat"])",
  };
  for (const auto& body : unprocessable) {
    SCOPED_TRACE(body);
    auto r = srv.post("/api/v1/pets", body);
    EXPECT_EQ(r.status, 422);
    EXPECT_EQ(r.body.rfind("Failed to deserialize the JSON body into the target type: ", 0), 0u)
        << r.body;
  }
  auto id = make_pet();
  auto patch = srv.patch("/api/v1/pets/" + id, R"({"status":1})");
  EXPECT_EQ(patch.status, 422);
  // The count is 1 because only the pet from `make_pet` was ever stored.
  EXPECT_EQ(DirectDb(srv.data_dir()).count("SELECT COUNT(*) FROM pets"), 1);
}

// A key left out of the patch keeps its value (`notes` stays "n"). A null clears an optional text
// (`breed`). The name is trimmed, and the unknown key `name_x` is ignored.
TEST_F(PetsApi, UpdateKeepsAbsentClearsNullAndChecksInOrder) {
  auto id = make_pet(R"({"name":"Mochi","species":"cat","breed":"Tabby","notes":"n"})");
  clock->advance_ms(1000);

  auto r = srv.patch("/api/v1/pets/" + id, R"({"name":" Momo ","breed":null,"name_x":1})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["name"], "Momo");
  EXPECT_TRUE(r.json()["breed"].is_null());
  EXPECT_EQ(r.json()["notes"], "n");
  EXPECT_EQ(r.json()["updated_at"], "2024-06-01T12:00:01.000Z");

  // A null on a required field (`name`, `species`) leaves it unchanged instead of clearing it. An
  // empty `notes` is stored as "".
  r = srv.patch("/api/v1/pets/" + id,
                R"({"name":null,"species":null,"gender":"male","neutered":true,"notes":""})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["name"], "Momo");
  EXPECT_EQ(r.json()["species"], "cat");
  EXPECT_EQ(r.json()["gender"], "male");
  EXPECT_EQ(r.json()["neutered"], 1);
  EXPECT_EQ(r.json()["notes"], "");

  struct Case {
    std::string body;
    std::string message;
  };
  // The update's empty-name message differs from the create's. In the last case a valid `notes`
  // sits beside an invalid `status`, and the whole patch is refused.
  const std::vector<Case> cases = {
      {R"({"name":"  "})", "寵物名字不可為空"},
      {R"({"species":"Dog"})", "不支援的寵物物種分類"},
      {R"({"gender":"other"})", "性別必須為 male、female 或 unknown"},
      {R"({"weight_unit":"KG"})", "體重單位必須為 kg、lb 或 g"},
      {R"({"status":"deleted"})", "狀態必須為 active 或 archived"},
      {R"({"notes":"changed","status":"gone"})", "狀態必須為 active 或 archived"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    expect_validation(srv.patch("/api/v1/pets/" + id, c.body), c.message);
  }
  // `notes` is still "" here, which proves the "changed" patch above wrote nothing.
  EXPECT_EQ(srv.get("/api/v1/pets/" + id).json()["notes"], "");

  // The lookup comes first: an unknown id with bad values is a 404.
  expect_not_found(srv.patch("/api/v1/pets/01UNKNOWN", R"({"species":"x"})"));
  expect_not_found(srv.get("/api/v1/pets/01UNKNOWN"));
}

// The archive date is the day on the fake clock, which is 2024-06-01 at 12:00:01. All of this
// pet's schedule rows, including the soft-deleted s2, read 0 afterwards, and s1 gets the clock's
// time as its `updated_at`. The other pet's s3 is untouched.
TEST_F(PetsApi, ArchivingSetsTheDateAndSwitchesCareSchedulesOff) {
  auto id = make_pet();
  auto other = make_pet(R"({"name":"Bo","species":"dog"})");
  add_schedule("s1", id);
  add_schedule("s2", id, /*deleted=*/true);
  add_schedule("s3", other);
  clock->advance_ms(1000);

  auto r = srv.patch("/api/v1/pets/" + id, R"({"status":"archived"})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["status"], "archived");
  EXPECT_EQ(r.json()["archived_at"], "2024-06-01");
  EXPECT_EQ(enabled_of("s1"), "0");
  EXPECT_EQ(enabled_of("s2"), "0");
  EXPECT_EQ(enabled_of("s3"), "1");
  EXPECT_EQ(
      DirectDb(srv.data_dir()).scalar("SELECT updated_at FROM care_schedules WHERE id = 's1'"),
      "2024-06-01T12:00:01.000Z");

  // Archived pets list after active ones, though created first.
  auto list = srv.get("/api/v1/pets").json();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], other);
  EXPECT_EQ(list[1]["id"], id);

  // A later day keeps the stored archive date.
  clock->advance_ms(3LL * 86'400'000);
  r = srv.patch("/api/v1/pets/" + id, R"({"notes":"x"})");
  EXPECT_EQ(r.json()["archived_at"], "2024-06-01");

  // Restoring clears the date; schedules stay off.
  r = srv.patch("/api/v1/pets/" + id, R"({"status":"active"})");
  EXPECT_EQ(r.json()["status"], "active");
  EXPECT_TRUE(r.json()["archived_at"].is_null());
  EXPECT_EQ(enabled_of("s1"), "0");

  // A given archived_at is stored as is, null included.
  r = srv.patch("/api/v1/pets/" + id, R"({"status":"archived","archived_at":"2023-12-31"})");
  EXPECT_EQ(r.json()["archived_at"], "2023-12-31");
  r = srv.patch("/api/v1/pets/" + id, R"({"archived_at":null})");
  EXPECT_TRUE(r.json()["archived_at"].is_null());
  EXPECT_EQ(r.json()["status"], "archived");

  // An empty update of an archived pet fills the date and switches the
  // schedules off again.
  DirectDb(srv.data_dir()).exec("UPDATE care_schedules SET enabled = 1 WHERE id = 's1'");
  r = srv.patch("/api/v1/pets/" + id, "{}");
  EXPECT_EQ(r.json()["archived_at"], "2024-06-04");
  EXPECT_EQ(enabled_of("s1"), "0");

  // An explicit date on an active pet is cleared by an empty update.
  r = srv.patch("/api/v1/pets/" + other, R"({"archived_at":"2020-01-01"})");
  EXPECT_EQ(r.json()["archived_at"], "2020-01-01");
  r = srv.patch("/api/v1/pets/" + other, "{}");
  EXPECT_TRUE(r.json()["archived_at"].is_null());
  EXPECT_EQ(enabled_of("s3"), "1");
}

// The trigger makes every update of `care_schedules` fail. Because the rename in the same patch is
// also lost, the pet update and the schedule switch-off succeed or fail together. Delete also
// switches schedules off, so it fails the same way and the pet stays readable.
TEST_F(PetsApi, ArchiveIsAllOrNothing) {
  auto id = make_pet();
  add_schedule("s1", id);
  DirectDb(srv.data_dir())
      .exec(
          "CREATE TRIGGER fail_schedules BEFORE UPDATE ON care_schedules "
          "BEGIN SELECT RAISE(ABORT, 'no'); END");
  auto r = srv.patch("/api/v1/pets/" + id, R"({"status":"archived","name":"New"})");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.json()["error"]["code"], "DATABASE_ERROR");
  auto pet = srv.get("/api/v1/pets/" + id).json();
  EXPECT_EQ(pet["status"], "active");
  EXPECT_EQ(pet["name"], "Mochi");

  EXPECT_EQ(srv.del("/api/v1/pets/" + id).status, 500);
  EXPECT_EQ(srv.get("/api/v1/pets/" + id).status, 200);
}

// Delete is soft: it answers 204 with an empty body. SQLite's "1" for `deleted_at = updated_at`
// shows both columns get the same timestamp.
TEST_F(PetsApi, DeleteHidesThePetAndStopsItsReminders) {
  auto id = make_pet();
  add_schedule("s1", id);
  auto r = srv.del("/api/v1/pets/" + id);
  EXPECT_EQ(r.status, 204);
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(enabled_of("s1"), "0");
  DirectDb db(srv.data_dir());
  EXPECT_EQ(db.scalar("SELECT deleted_at = updated_at FROM pets WHERE id = '" + id + "'"), "1");

  // Once deleted, the pet answers 404 to every route and is left out of the list.
  expect_not_found(srv.del("/api/v1/pets/" + id));
  expect_not_found(srv.get("/api/v1/pets/" + id));
  expect_not_found(srv.patch("/api/v1/pets/" + id, R"({"name":"X"})"));
  EXPECT_EQ(srv.get("/api/v1/pets").json(), json::Json::array());
}

// The summary picks the weight with the latest `recorded_at`, not the one entered last. Each
// helper call advances the clock by 1 s, so when two weights share a day, the later entry wins
// (4.7). `std::to_string` writes 4.5 as "4.500000", which is still a valid JSON number.
TEST_F(PetsApi, SummaryShowsTheNewestLiveWeight) {
  auto id = make_pet();
  auto weight = [&](double kg, const std::string& date) {
    auto r = srv.post("/api/v1/pets/" + id + "/weights", R"({"weight_kg":)" + std::to_string(kg) +
                                                             R"(,"recorded_at":")" + date + "\"}");
    EXPECT_EQ(r.status, 201) << r.body;
    clock->advance_ms(1000);
    return r.json()["id"].get<std::string>();
  };
  weight(4.5, "2024-05-10");
  weight(4.0, "2024-05-01");  // entered later, older day
  auto summary = srv.get("/api/v1/pets/" + id).json();
  EXPECT_EQ(summary["latest_weight_kg"], 4.5);
  EXPECT_EQ(summary["latest_weight_date"], "2024-05-10");

  auto same_day = weight(4.7, "2024-05-10");
  EXPECT_EQ(srv.get("/api/v1/pets").json()[0]["latest_weight_kg"], 4.7);

  // Deleting the newest weight brings the summary back to 4.5. The PATCH response carries the same
  // summary fields as GET.
  ASSERT_EQ(srv.del("/api/v1/weights/" + same_day).status, 204);
  EXPECT_EQ(srv.get("/api/v1/pets/" + id).json()["latest_weight_kg"], 4.5);
  auto patched = srv.patch("/api/v1/pets/" + id, "{}").json();
  EXPECT_EQ(patched["latest_weight_kg"], 4.5);
  EXPECT_EQ(patched["latest_weight_date"], "2024-05-10");
}

// The pets are created one second apart. After `a` is archived the order is b, c, a: active pets
// come first in creation order, followed by archived ones.
TEST_F(PetsApi, ListOrdersActiveFirstThenByCreation) {
  auto a = make_pet(R"({"name":"A","species":"cat"})");
  clock->advance_ms(1000);
  auto b = make_pet(R"({"name":"B","species":"dog"})");
  clock->advance_ms(1000);
  auto c = make_pet(R"({"name":"C","species":"fish"})");
  ASSERT_EQ(srv.patch("/api/v1/pets/" + a, R"({"status":"archived"})").status, 200);
  auto list = srv.get("/api/v1/pets").json();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["id"], b);
  EXPECT_EQ(list[1]["id"], c);
  EXPECT_EQ(list[2]["id"], a);
}

}  // namespace
}  // namespace tavvik
