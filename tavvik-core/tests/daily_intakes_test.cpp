// Daily intakes over HTTP: list by day and latest, create, delete.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tavvik/util/clock.h"

#include "support/clocked_server_fixture.h"
#include "support/test_server.h"

namespace {

using tavvik::json::Json;
using tavvik::test::DirectDb;
using tavvik::test::HttpResult;
using tavvik::test::TestServer;

// 2024-03-10T23:30:00Z: already 2024-03-11 in UTC+8, still the 10th in UTC.
constexpr std::int64_t kT0 = 1710113400000;

// Runs the server on a fake clock at kT0, with the local date pinned to 2024-03-11 and one pet,
// PET1. Defaults that use the UTC day therefore show 2024-03-10, which is visibly different from
// the local date.
class DailyIntakes : public tavvik::test::ClockedServerFixture {
 protected:
  DailyIntakes() : ClockedServerFixture(kT0) {
    fake_->set_local_date(tavvik::util::Date{2024, 3, 11});
    add_pet("PET1");
  }

  void add_pet(const std::string& id, const std::string& status = "active",
               const std::string& deleted_at = "NULL") {
    db_.insert_pet(id, "Mochi", status, deleted_at);
  }

  HttpResult create(const Json& body, const std::string& pet = "PET1") {
    return srv_.post("/api/v1/pets/" + pet + "/intakes", body.dump());
  }

  // Fails the test unless the create answers 201, then returns the created row as parsed JSON.
  Json create_ok(const Json& body, const std::string& pet = "PET1") {
    auto r = create(body, pet);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json();
  }

  // Lists PET1's intakes with the given query string and returns the item names in response order,
  // which is what the sorting tests compare.
  std::vector<std::string> names(const std::string& query) {
    auto r = srv_.get("/api/v1/pets/PET1/intakes" + query);
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<std::string> out;
    for (const auto& e : r.json()) out.push_back(e["item_name"]);
    return out;
  }

  // Counts every intake row, soft-deleted ones included, so a result of 0 proves nothing was
  // written.
  long long count() { return db_.count("SELECT COUNT(*) FROM daily_intake_logs"); }

  static Json food(const char* name) { return {{"intake_type", "food"}, {"item_name", name}}; }
};

TEST_F(DailyIntakes, CreateStoresWhatWasSentInDocumentedOrder) {
  db_.exec(
      "INSERT INTO food_items (id, brand, product_name, food_type, created_at, updated_at) VALUES "
      "('FOOD1', 'Acme', 'Salmon pate', 'wet_main', '2024-01-01T00:00:00.000Z', "
      "'2024-01-01T00:00:00.000Z')");
  // The body covers every accepted field plus an unknown key. The response shows that
  // recorded_time "7:5" is kept as sent, item_name is trimmed of ASCII and ideographic spaces,
  // notes keep their spaces, a negative calorie value is accepted and the unknown key is dropped.
  Json body = {{"recorded_date", "2024-05-01"},
               {"recorded_time", "7:5"},
               {"intake_type", "food"},
               {"food_id", "FOOD1"},
               {"item_name", " \u3000Salmon pate "},
               {"amount_grams", 85},
               {"water_ml", 66.5},
               {"calories_kcal", -3.25},
               {"notes", " as sent "},
               {"unknown_key", true}};
  auto r = create(body);
  ASSERT_EQ(r.status, 201) << r.body;
  std::vector<std::string> keys;
  // The body is parsed again with OJson to read the keys in the order the server wrote them.
  const auto ordered = tavvik::json::OJson::parse(r.body);
  for (const auto& [k, v] : ordered.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "pet_id", "recorded_date", "recorded_time",
                                            "intake_type", "food_id", "item_name", "amount_grams",
                                            "water_ml", "calories_kcal", "notes", "created_at",
                                            "updated_at"}));
  auto j = r.json();
  EXPECT_EQ(j["id"].get<std::string>().size(), 26u);
  EXPECT_EQ(j["pet_id"], "PET1");
  EXPECT_EQ(j["recorded_date"], "2024-05-01");
  EXPECT_EQ(j["recorded_time"], "7:5");
  EXPECT_EQ(j["intake_type"], "food");
  EXPECT_EQ(j["food_id"], "FOOD1");
  EXPECT_EQ(j["item_name"], "Salmon pate");
  EXPECT_EQ(j["amount_grams"], 85.0);
  EXPECT_EQ(j["water_ml"], 66.5);
  EXPECT_EQ(j["calories_kcal"], -3.25);
  EXPECT_EQ(j["notes"], " as sent ");
  // created_at is kT0 in ISO form with milliseconds, and a new row's updated_at equals it.
  EXPECT_EQ(j["created_at"], "2024-03-10T23:30:00.000Z");
  EXPECT_EQ(j["updated_at"], j["created_at"]);

  // A water row without amounts is fine; every optional value comes back null.
  auto w = create_ok({{"intake_type", "water"}, {"item_name", "Tap water"}, {"notes", nullptr}});
  for (const char* k :
       {"recorded_time", "food_id", "amount_grams", "water_ml", "calories_kcal", "notes"}) {
    EXPECT_TRUE(w[k].is_null()) << k;
  }

  // Both lists answer rows as stored, a row without optional values right
  // after one with all of them included.
  auto bowl =
      create_ok({{"recorded_date", "2024-05-01"}, {"intake_type", "water"}, {"item_name", "Bowl"}});
  // j comes before bowl because its time sorts after an untimed row. The latest list then adds w,
  // whose date defaulted to the earlier 2024-03-10.
  EXPECT_EQ(srv_.get("/api/v1/pets/PET1/intakes?date=2024-05-01").json(), Json::array({j, bowl}));
  EXPECT_EQ(srv_.get("/api/v1/pets/PET1/intakes").json(), Json::array({j, bowl, w}));
}

TEST_F(DailyIntakes, RecordedDateIsKeptTrimmedOrDefaultsToTheUtcDay) {
  struct Case {
    const char* name;
    Json date;  // null: key absent
    const char* stored;
  };
  // A value is kept only if it is exactly ten bytes after trimming, with no check that it is a
  // real date: 2024/05/01 stays. 2024-5-1, being eight bytes, falls back to the UTC day
  // 2024-03-10, not the local 2024-03-11.
  const std::vector<Case> cases = {
      {"ten bytes", "2024-05-01", "2024-05-01"},
      {"padded", " 2024-05-01\u3000", "2024-05-01"},
      {"other form of ten bytes", "2024/05/01", "2024/05/01"},
      {"no leading zeros", "2024-5-1", "2024-03-10"},
      {"empty", "", "2024-03-10"},
      {"explicit null", Json(), "2024-03-10"},
      {"absent", Json::object(), "2024-03-10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json body = food("Kibble");
    // An object in the case table marks an absent key, so the body is sent without recorded_date.
    if (!c.date.is_object()) body["recorded_date"] = c.date;
    auto j = create_ok(body);
    EXPECT_EQ(j["recorded_date"], c.stored);
    // Reads the stored column directly to show that the response echoes what the database holds.
    EXPECT_EQ(db_.scalar("SELECT recorded_date FROM daily_intake_logs WHERE id = '" +
                         j["id"].get<std::string>() + "'"),
              c.stored);
  }
}

TEST_F(DailyIntakes, CreateRefusesBadInputAndWritesNothing) {
  struct Case {
    Json body;
    const char* message;
  };
  // The type must match an accepted value exactly, including case and leading spaces, and it is
  // checked before the name. A name made only of whitespace, U+3000 included, counts as empty.
  const std::vector<Case> cases = {
      {{{"intake_type", "Food"}, {"item_name", "Kibble"}}, "無效的攝取類型"},
      {{{"intake_type", " food"}, {"item_name", "Kibble"}}, "無效的攝取類型"},
      {{{"intake_type", "treat"}, {"item_name", "Kibble"}}, "無效的攝取類型"},
      // The type is checked first.
      {{{"intake_type", "snack"}, {"item_name", " "}}, "無效的攝取類型"},
      {{{"intake_type", "water"}, {"item_name", " \t\u3000"}}, "請輸入飲食或飲水品項名稱"},
      {{{"intake_type", "supplement"}, {"item_name", ""}}, "請輸入飲食或飲水品項名稱"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    expect_error(create(c.body), 400, "VALIDATION_ERROR", c.message);
  }
  // A missing item_name or a string where a number is expected gets 422 and names the field,
  // unlike the 400 validation errors above.
  auto missing = create({{"intake_type", "food"}});
  EXPECT_EQ(missing.status, 422);
  EXPECT_NE(missing.body.find("item_name"), std::string::npos) << missing.body;
  EXPECT_EQ(create({{"intake_type", "food"}, {"item_name", "x"}, {"amount_grams", "85"}}).status,
            422);
  EXPECT_EQ(count(), 0);
}

// An unknown pet id, or an empty food_id that is not treated as null, is only caught by the
// database. It surfaces as a 500 DATABASE_ERROR, and no row is left behind.
TEST_F(DailyIntakes, UnknownPetOrFoodFailsInTheDatabase) {
  expect_error(create(food("Kibble"), "NOPE"), 500, "DATABASE_ERROR", "資料庫操作發生錯誤");
  Json unknown_food = food("Kibble");
  unknown_food["food_id"] = "";
  expect_error(create(unknown_food), 500, "DATABASE_ERROR", "資料庫操作發生錯誤");
  EXPECT_EQ(count(), 0);

  // Archived and soft-deleted pets still exist as rows.
  add_pet("OLD", "archived");
  add_pet("GONE", "active", "'2024-02-01T00:00:00.000Z'");
  EXPECT_EQ(create(food("Kibble"), "OLD").status, 201);
  EXPECT_EQ(create(food("Kibble"), "GONE").status, 201);
}

TEST_F(DailyIntakes, ListByDaySortsByTimeThenNewestCreated) {
  // Each call moves the fake clock one second on, so every row gets a distinct created_at and the
  // newest-created tie-break is deterministic.
  auto add = [&](const char* name, const char* date, Json time) {
    Json b = food(name);
    b["recorded_date"] = date;
    b["recorded_time"] = time;
    auto j = create_ok(b);
    fake_->advance_ms(1000);
    return j["id"].get<std::string>();
  };
  add("breakfast", "2024-05-01", "08:00");
  add("untimed", "2024-05-01", nullptr);
  add("dinner", "2024-05-01", "18:30");
  add("late snack, first", "2024-05-01", "22:00");
  add("late snack, second", "2024-05-01", "22:00");
  add("midnight", "2024-05-01", "00:00");
  add("next day", "2024-05-02", "09:00");
  // A deleted row and another pet's row on the same day must both stay out of PET1's list.
  const std::string gone = add("deleted", "2024-05-01", "23:00");
  ASSERT_EQ(srv_.del("/api/v1/intakes/" + gone).status, 204);
  add_pet("PET2");
  Json other = food("other pet");
  other["recorded_date"] = "2024-05-01";
  create_ok(other, "PET2");

  // An untimed row sorts as 00:00; equal sort keys come newest-created first.
  EXPECT_EQ(names("?date=2024-05-01"),
            (std::vector<std::string>{"late snack, second", "late snack, first", "dinner",
                                      "breakfast", "midnight", "untimed"}));
  // The date is matched as given.
  EXPECT_TRUE(names("?date=2024-5-1").empty());
  // %20 decodes to a trailing space, and the list's date filter does not trim it, unlike
  // recorded_date on create.
  EXPECT_TRUE(names("?date=2024-05-01%20").empty());

  // Without a date (or with an empty one): the latest rows over all days.
  const std::vector<std::string> latest = {"next day", "late snack, second", "late snack, first",
                                           "dinner",   "breakfast",          "midnight",
                                           "untimed"};
  EXPECT_EQ(names(""), latest);
  EXPECT_EQ(names("?date="), latest);
  EXPECT_EQ(names("?other=1"), latest);

  // An unknown pet is not an error; its list is an empty JSON array.
  auto unknown = srv_.get("/api/v1/pets/NOPE/intakes");
  EXPECT_EQ(unknown.status, 200);
  EXPECT_EQ(unknown.body, "[]");
}

TEST_F(DailyIntakes, LatestListStopsAtOneHundredRows) {
  // Meals 0–59 fall on 2024-01-01 at 00:00–00:59 and meals 60–100 on 2024-01-02 at 00:00–00:40.
  // Creation order therefore equals time order, and meal 0 is the oldest.
  for (int i = 0; i < 101; ++i) {
    Json b = food(("meal " + std::to_string(i)).c_str());
    // Oldest first: meal 0 falls on the earliest day and is the one left out.
    b["recorded_date"] = "2024-01-01";
    const int m = i % 60;
    // Minutes below ten are zero-padded, so 5 becomes 00:05 and text order matches time order.
    b["recorded_time"] = (m < 10 ? "00:0" : "00:") + std::to_string(m);
    if (i >= 60) b["recorded_date"] = "2024-01-02";
    create_ok(b);
  }
  auto all = names("");
  ASSERT_EQ(all.size(), 100u);
  // Newest first: meal 100 (2024-01-02 00:40) leads, meal 1 closes the hundred, and meal 0 is cut.
  EXPECT_EQ(all.front(), "meal 100");
  EXPECT_EQ(all.back(), "meal 1");
  // The per-day list has no cap.
  EXPECT_EQ(names("?date=2024-01-02").size(), 41u);
}

// Delete keeps the row and stamps both deleted_at and updated_at with the clock, here kT0 plus two
// seconds. A second delete of the same id answers 404, just like an id that never existed.
TEST_F(DailyIntakes, DeleteIsSoftAndAnswersNotFoundOnceGone) {
  const std::string id = create_ok(food("Kibble"))["id"];
  fake_->advance_ms(2000);
  auto d = srv_.del("/api/v1/intakes/" + id);
  EXPECT_EQ(d.status, 204);
  EXPECT_TRUE(d.body.empty());
  EXPECT_EQ(db_.scalar("SELECT deleted_at || ' ' || updated_at FROM daily_intake_logs"),
            "2024-03-10T23:30:02.000Z 2024-03-10T23:30:02.000Z");
  EXPECT_EQ(srv_.get("/api/v1/pets/PET1/intakes").body, "[]");
  expect_error(srv_.del("/api/v1/intakes/" + id), 404, "NOT_FOUND", "找不到該飲食紀錄");
  expect_error(srv_.del("/api/v1/intakes/NOPE"), 404, "NOT_FOUND", "找不到該飲食紀錄");
}

}  // namespace
