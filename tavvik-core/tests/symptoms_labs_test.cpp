// Vital and symptom log and lab results over HTTP.

#include <string>
#include <vector>

#include "support/daily_health_fixture.h"

namespace {

using tavvik::json::Json;
using tavvik::json::OJson;
using tavvik::test::HttpResult;

// Keys come out in the order the parsed object yields them; the tests compare this list in order,
// so member order is checked as well as the set.
std::vector<std::string> keys_of(const std::string& body) {
  const OJson parsed = OJson::parse(body);
  std::vector<std::string> keys;
  for (const auto& [k, v] : parsed.items()) keys.push_back(k);
  return keys;
}

// Wraps the symptom routes for the fixture's server and database; create posts to PET1 unless
// another pet is named.
class Symptoms : public tavvik::test::DailyHealthFixture {
 protected:
  HttpResult create(const Json& body, const std::string& pet = "PET1") {
    return srv_.post("/api/v1/pets/" + pet + "/symptoms", body.dump());
  }
  // Records a failure on any status but 201, yet still returns the parsed body so the test goes
  // on.
  Json create_ok(const Json& body) {
    auto r = create(body);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json();
  }
  // Ids in the order the list route returns them, which several tests compare exactly.
  std::vector<std::string> listed_ids() {
    auto r = srv_.get("/api/v1/pets/PET1/symptoms");
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<std::string> ids;
    for (const auto& e : r.json()) ids.push_back(e["id"]);
    return ids;
  }
  // Counts every row, soft-deleted ones too.
  long long count() { return db_.count("SELECT COUNT(*) FROM vital_symptom_logs"); }
  // Only the two members that creation requires.
  static Json minimal() { return {{"log_kind", "symptom"}, {"title", "嘔吐"}}; }
};

TEST_F(Symptoms, CreateStoresTheEntryAndAnswersItJoined) {
  add_intake("MEAL", "2024-06-14", "30", "NULL", "NULL", false, "", 0, "food", "Salmon pate");
  // Values are padded on purpose. The date and title come back trimmed, including the ideographic
  // space. Unit, notes and the unvalidated time "8:5" are kept verbatim. The unknown member is
  // dropped from the reply.
  Json body = {{"recorded_date", " 2024-06-14\u3000"},
               {"recorded_time", "8:5"},
               {"log_kind", "temperature"},
               {"title", " \u3000體溫 "},
               {"severity", 2},
               {"numeric_value", 39.2},
               {"unit", " °C "},
               {"linked_intake_id", "MEAL"},
               {"attachment_urls", {"/api/v1/files/a.jpg", "/api/v1/files/b.jpg"}},
               {"notes", " as sent "},
               {"unknown", 1}};
  auto r = create(body);
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(keys_of(r.body), (std::vector<std::string>{
                                 "id", "pet_id", "recorded_date", "recorded_time", "log_kind",
                                 "title", "severity", "numeric_value", "unit", "linked_intake_id",
                                 "linked_intake_name", "attachment_urls", "notes", "created_at"}));
  auto j = r.json();
  EXPECT_EQ(j["recorded_date"], "2024-06-14");  // kept, and stored trimmed
  EXPECT_EQ(j["recorded_time"], "8:5");
  EXPECT_EQ(j["title"], "體溫");
  EXPECT_EQ(j["severity"], 2);
  EXPECT_EQ(j["numeric_value"], 39.2);
  EXPECT_EQ(j["unit"], " °C ");
  // The name is joined from the linked intake row added above.
  EXPECT_EQ(j["linked_intake_name"], "Salmon pate");
  EXPECT_EQ(j["attachment_urls"], Json({"/api/v1/files/a.jpg", "/api/v1/files/b.jpg"}));
  EXPECT_EQ(j["notes"], " as sent ");
  // The fixture's fixed clock makes the timestamp exact.
  EXPECT_EQ(j["created_at"], "2024-06-15T12:00:00.000Z");
  const std::string id = j["id"];
  EXPECT_EQ(db_.scalar("SELECT recorded_date FROM vital_symptom_logs WHERE id = '" + id + "'"),
            "2024-06-14");
  EXPECT_EQ(db_.scalar("SELECT attachment_urls FROM vital_symptom_logs WHERE id = '" + id + "'"),
            "[\"/api/v1/files/a.jpg\",\"/api/v1/files/b.jpg\"]");
  // No WHERE clause: only one row exists at this point, and on insert its updated_at equals
  // created_at.
  EXPECT_EQ(db_.scalar("SELECT updated_at = created_at FROM vital_symptom_logs"), "1");

  // The minimal entry: today's UTC date, an empty list, every other value null.
  auto m = create_ok(minimal());
  // With no date sent, the stored date is the UTC day of the fixture's clock.
  EXPECT_EQ(m["recorded_date"], "2024-06-15");
  EXPECT_EQ(m["attachment_urls"], Json::array());
  for (const char* k : {"recorded_time", "severity", "numeric_value", "unit", "linked_intake_id",
                        "linked_intake_name", "notes"}) {
    EXPECT_TRUE(m[k].is_null()) << k;
  }
}

TEST_F(Symptoms, DateFallsBackToTheUtcDayUnlessTenBytesAfterTrimming) {
  struct Case {
    Json date;
    const char* stored;
  };
  // Only length is checked after trimming. "2024/05/01" is ten bytes and kept, while "2024-5-1",
  // empty text and null fall back to the clock's day.
  const std::vector<Case> cases = {{"2024-05-01", "2024-05-01"}, {"\t2024-05-01 ", "2024-05-01"},
                                   {"2024/05/01", "2024/05/01"}, {"2024-5-1", "2024-06-15"},
                                   {"", "2024-06-15"},           {Json(), "2024-06-15"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date.dump());
    Json body = minimal();
    body["recorded_date"] = c.date;
    EXPECT_EQ(create_ok(body)["recorded_date"], c.stored);
  }
}

TEST_F(Symptoms, BadInputIsRefusedAndWritesNothing) {
  struct Case {
    Json body;
    int status;
    const char* message;  // null: a plain-text framework answer
  };
  // log_kind is case-sensitive and checked before the title, so "fever" with a blank title reports
  // the kind. Out-of-range severities and an unknown intake link pass validation and fail in the
  // database as 500. A fractional severity and a missing log_kind fail body parsing with 422.
  const std::vector<Case> cases = {
      {{{"log_kind", "Symptom"}, {"title", "嘔吐"}}, 400, "無效的生理/症狀類型"},
      {{{"log_kind", "fever"}, {"title", " "}}, 400, "無效的生理/症狀類型"},
      {{{"log_kind", "stool"}, {"title", " \u3000\t"}}, 400, "請輸入指標或症狀名稱"},
      {{{"log_kind", "urine"}, {"title", "x"}, {"severity", 0}}, 500, "資料庫操作發生錯誤"},
      {{{"log_kind", "urine"}, {"title", "x"}, {"severity", 6}}, 500, "資料庫操作發生錯誤"},
      {{{"log_kind", "custom"}, {"title", "x"}, {"linked_intake_id", "NOPE"}},
       500,
       "資料庫操作發生錯誤"},
      {{{"log_kind", "custom"}, {"title", "x"}, {"severity", 2.5}}, 422, nullptr},
      {{{"title", "x"}}, 422, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    auto r = create(c.body);
    if (c.message) {
      // Each case with a message that is not 400 is a database failure.
      expect_error(r, c.status, c.status == 400 ? "VALIDATION_ERROR" : "DATABASE_ERROR", c.message);
    } else {
      EXPECT_EQ(r.status, c.status) << r.body;
    }
  }
  // An unknown pet also fails only in the database.
  expect_error(create(minimal(), "NOPE"), 500, "DATABASE_ERROR", "資料庫操作發生錯誤");
  // None of the refused requests above left a row.
  EXPECT_EQ(count(), 0);

  Json null_severity = minimal();
  null_severity["severity"] = nullptr;
  // An explicit null severity is accepted and stays null.
  EXPECT_TRUE(create_ok(null_severity)["severity"].is_null());
}

TEST_F(Symptoms, ListIsTheLatestHundredLiveEntriesOverAllDates) {
  // Arguments after the date are the fixture's; the fourth, true, marks S_DELETED as deleted.
  add_symptom("S_OLD", "2024-01-01");
  add_symptom("S_UNTIMED", "2024-06-10", 5);
  add_symptom("S_MORNING", "2024-06-10", 1, false, "08:00");
  add_symptom("S_EVENING_1", "2024-06-10", 2, false, "19:00");
  add_symptom("S_EVENING_2", "2024-06-10", 3, false, "19:00");
  add_symptom("S_DELETED", "2024-06-12", 0, true);
  add_symptom("S_FUTURE", "2025-01-01");
  // Newest date first, future dates included, deleted rows left out. On 2024-06-10, timed entries
  // come later-time first and the untimed one lists last. The two 19:00 entries list S_EVENING_2
  // first.
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"S_FUTURE", "S_EVENING_2", "S_EVENING_1",
                                                    "S_MORNING", "S_UNTIMED", "S_OLD"}));

  // 106 live entries now, so the 100-entry cap drops the oldest date, S_OLD, while S_FUTURE stays
  // first.
  for (int i = 0; i < 100; ++i) add_symptom("BULK" + std::to_string(i), "2024-03-01");
  const auto ids = listed_ids();
  ASSERT_EQ(ids.size(), 100u);
  EXPECT_EQ(ids.front(), "S_FUTURE");
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "S_OLD"), 0);
  // An unknown pet lists as an empty array, not 404.
  EXPECT_EQ(srv_.get("/api/v1/pets/NOPE/symptoms").body, "[]");
}

TEST_F(Symptoms, StoredAttachmentsAndLinksReadBackSafely) {
  add_intake("MEAL", "2024-06-14", "30", "NULL", "NULL", false, "", 0, "food", "Tuna");
  add_symptom("BAD_JSON", "2024-06-10", 0, false, "", "", "not json");
  add_symptom("NOT_TEXTS", "2024-06-11", 0, false, "", "", "[1, \"/a\"]");
  add_symptom("LINKED", "2024-06-12", 0, false, "", "MEAL");
  // A later delete of the meal leaves the link and its name in place.
  ASSERT_EQ(srv_.del("/api/v1/intakes/MEAL").status, 204);
  // Listed newest first: LINKED (06-12), NOT_TEXTS (06-11), BAD_JSON (06-10).
  auto list = srv_.get("/api/v1/pets/PET1/symptoms").json();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["linked_intake_id"], "MEAL");
  EXPECT_EQ(list[0]["linked_intake_name"], "Tuna");
  // Stored text that is not JSON, and an array holding a non-text member, both read back as an
  // empty list: "/a" is dropped along with the number, not kept alone.
  EXPECT_EQ(list[1]["attachment_urls"], Json::array());
  EXPECT_EQ(list[2]["attachment_urls"], Json::array());
}

TEST_F(Symptoms, DeleteSoftDeletesOnce) {
  const std::string id = create_ok(minimal())["id"];
  // Advancing the clock makes deleted_at later than created_at.
  tick();
  EXPECT_EQ(srv_.del("/api/v1/symptoms/" + id).status, 204);
  // A delete stamps deleted_at and updated_at with the same time.
  EXPECT_EQ(db_.scalar("SELECT deleted_at = updated_at AND deleted_at > created_at "
                       "FROM vital_symptom_logs"),
            "1");
  // A second delete of the same row answers exactly as an unknown id does.
  expect_error(srv_.del("/api/v1/symptoms/" + id), 404, "NOT_FOUND", "找不到該症狀紀錄");
  expect_error(srv_.del("/api/v1/symptoms/NOPE"), 404, "NOT_FOUND", "找不到該症狀紀錄");
  EXPECT_TRUE(listed_ids().empty());
}

class LabResults : public tavvik::test::DailyHealthFixture {
 protected:
  HttpResult create(const Json& body, const std::string& pet = "PET1") {
    return srv_.post("/api/v1/pets/" + pet + "/lab-results", body.dump());
  }
  Json create_ok(const Json& body) {
    auto r = create(body);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json();
  }
  // A complete valid body; tests change single members of it.
  static Json bun() {
    return {{"recorded_at", "2024-06-01"},
            {"metric_code", "BUN"},
            {"metric_name", "尿素氮"},
            {"value", 24.5},
            {"unit", "mg/dL"},
            {"ref_low", 16},
            {"ref_high", 36},
            {"clinic_name", "禾園"},
            {"notes", "空腹"}};
  }
  long long count() { return db_.count("SELECT COUNT(*) FROM lab_results"); }
};

TEST_F(LabResults, CreateNormalisesCodeNameUnitAndDate) {
  // HR1 is inserted directly so the health_record_id link has a row to point at.
  db_.exec(
      "INSERT INTO health_records (id, pet_id, record_type, title, recorded_at, created_at, "
      "updated_at) VALUES ('HR1', 'PET1', 'checkup', 'Annual', '2024-06-01', 'x', 'x')");
  Json body = bun();
  body["metric_code"] = " \u3000bun µg ";
  body["metric_name"] = " 尿素氮\t";
  body["unit"] = "   ";
  body["recorded_at"] = " 2024-06-01 ";
  body["health_record_id"] = "HR1";
  auto r = create(body);
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(keys_of(r.body), (std::vector<std::string>{
                                 "id", "pet_id", "health_record_id", "recorded_at", "metric_code",
                                 "metric_name", "value", "unit", "ref_low", "ref_high",
                                 "clinic_name", "notes", "created_at", "updated_at"}));
  auto j = r.json();
  // The code is trimmed and its ASCII letters raised: g becomes G while µ stays as sent.
  EXPECT_EQ(j["metric_code"], "BUN µG");
  EXPECT_EQ(j["metric_name"], "尿素氮");
  // A blank unit is stored as empty text, whereas a missing unit is refused.
  EXPECT_EQ(j["unit"], "");
  EXPECT_EQ(j["recorded_at"], "2024-06-01");
  EXPECT_EQ(j["health_record_id"], "HR1");
  EXPECT_EQ(j["value"], 24.5);
  // An integer reference bound comes back as a float.
  EXPECT_EQ(j["ref_low"], 16.0);
  EXPECT_EQ(j["created_at"], j["updated_at"]);

  // recorded_at is never checked, a negative value is allowed, and a null ref_low is accepted;
  // absent optional members come back null.
  Json bare = {{"recorded_at", "whenever"},
               {"metric_code", "x"},
               {"metric_name", "y"},
               {"value", -1},
               {"unit", "u"},
               {"ref_low", nullptr}};
  auto b = create_ok(bare);
  EXPECT_EQ(b["recorded_at"], "whenever");  // never checked as a date
  for (const char* k : {"health_record_id", "ref_low", "ref_high", "clinic_name", "notes"}) {
    EXPECT_TRUE(b[k].is_null()) << k;
  }
}

TEST_F(LabResults, CreateRefusesBadInputAndWritesNothing) {
  // Either field blank, including just ideographic spaces, gives the same 400.
  for (const char* key : {"metric_code", "metric_name"}) {
    for (const char* blank : {"", " \u3000 "}) {
      Json body = bun();
      body[key] = blank;
      expect_error(create(body), 400, "VALIDATION_ERROR", "請填寫檢驗項目代碼與名稱");
    }
  }
  Json no_unit = bun();
  no_unit.erase("unit");
  Json null_value = bun();
  null_value["value"] = nullptr;
  Json text_value = bun();
  text_value["value"] = "24";
  // A missing unit, a null value and a text value all fail body parsing with 422 before any write.
  for (const auto& body : {no_unit, null_value, text_value}) {
    EXPECT_EQ(create(body).status, 422) << body.dump();
  }
  Json unknown_record = bun();
  unknown_record["health_record_id"] = "NOPE";
  // Unknown health records and pets are caught by the database and answered as 500.
  expect_error(create(unknown_record), 500, "DATABASE_ERROR", "資料庫操作發生錯誤");
  expect_error(create(bun(), "NOPE"), 500, "DATABASE_ERROR", "資料庫操作發生錯誤");
  EXPECT_EQ(count(), 0);
}

TEST_F(LabResults, PatchKeepsClearsOrReplacesEachField) {
  struct Case {
    const char* name;
    Json patch;
    const char* key;
    Json expected;
  };
  // Patch rules per field. Code and unit are trimmed, and the code upper-cased. Blank or null
  // code, name, unit, value or date keep the old value. Null clears ref_low and clinic_name while
  // an absent member keeps them. An empty clinic name is stored as empty. Notes are verbatim. A
  // patch never sets health_record_id.
  const std::vector<Case> cases = {
      {"code lower case", {{"metric_code", " alt "}}, "metric_code", "ALT"},
      {"code blank keeps", {{"metric_code", " \u3000"}}, "metric_code", "BUN"},
      {"code null keeps", {{"metric_code", nullptr}}, "metric_code", "BUN"},
      {"name blank keeps", {{"metric_name", ""}}, "metric_name", "尿素氮"},
      {"unit trimmed", {{"unit", " mmol/L "}}, "unit", "mmol/L"},
      {"unit blank keeps", {{"unit", "  "}}, "unit", "mg/dL"},
      {"value replaced", {{"value", 30}}, "value", 30.0},
      {"value null keeps", {{"value", nullptr}}, "value", 24.5},
      {"date trimmed", {{"recorded_at", " 2024-06-02 "}}, "recorded_at", "2024-06-02"},
      {"date null keeps", {{"recorded_at", nullptr}}, "recorded_at", "2024-06-01"},
      {"ref_low null clears", {{"ref_low", nullptr}}, "ref_low", Json()},
      {"ref_low absent keeps", Json::object(), "ref_low", 16.0},
      {"ref_high replaced", {{"ref_high", 40.5}}, "ref_high", 40.5},
      {"clinic empty kept empty", {{"clinic_name", ""}}, "clinic_name", ""},
      {"clinic null clears", {{"clinic_name", nullptr}}, "clinic_name", Json()},
      {"notes verbatim", {{"notes", " 再驗 "}}, "notes", " 再驗 "},
      {"record link ignored", {{"health_record_id", "X"}}, "health_record_id", Json()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case patches a fresh copy of bun, so the cases do not affect one another.
    const auto created = create_ok(bun());
    // The clock must move so updated_at can be seen to advance while created_at stays put.
    tick();
    auto r = srv_.patch("/api/v1/lab-results/" + created["id"].get<std::string>(), c.patch.dump());
    ASSERT_EQ(r.status, 200) << r.body;
    auto j = r.json();
    EXPECT_EQ(j[c.key], c.expected);
    EXPECT_EQ(j["created_at"], created["created_at"]);
    // Text comparison works because both timestamps share one fixed-width format.
    EXPECT_GT(j["updated_at"].get<std::string>(), created["updated_at"].get<std::string>());
    // The listed copy must equal the patch reply member for member.
    for (const auto& listed : srv_.get("/api/v1/pets/PET1/lab-results").json()) {
      if (listed["id"] == j["id"]) {
        EXPECT_EQ(listed, j);
      }
    }
  }
}

TEST_F(LabResults, ListDeleteAndTheNotFoundAnswers) {
  add_lab("L3", "2024-06-02", "ALT", 1);
  add_lab("L2", "2024-06-01", "SDMA", 2);
  add_lab("L1", "2024-06-01", "BUN", 3);
  add_lab("LX", "2024-05-01", "GLU", 0, true);
  auto ids = [&] {
    std::vector<std::string> out;
    for (const auto& e : srv_.get("/api/v1/pets/PET1/lab-results").json()) out.push_back(e["id"]);
    return out;
  };
  // Ordered by recorded_at, newest first; the deleted LX is not listed.
  EXPECT_EQ(ids(), (std::vector<std::string>{"L2", "L1", "L3"}));
  EXPECT_EQ(srv_.get("/api/v1/pets/NOPE/lab-results").body, "[]");

  EXPECT_EQ(srv_.del("/api/v1/lab-results/L2").status, 204);
  EXPECT_EQ(ids(), (std::vector<std::string>{"L1", "L3"}));
  // An already-deleted row, a pre-deleted row and an unknown id give the same 404 to both delete
  // and patch.
  for (const char* id : {"L2", "LX", "NOPE"}) {
    expect_error(srv_.del(std::string("/api/v1/lab-results/") + id), 404, "NOT_FOUND",
                 "找不到該血檢數值紀錄");
    expect_error(srv_.patch(std::string("/api/v1/lab-results/") + id, R"({"value":1})"), 404,
                 "NOT_FOUND", "找不到該血檢數值紀錄");
  }
  EXPECT_EQ(db_.scalar("SELECT value FROM lab_results WHERE id = 'LX'"), "1.0");
}

}  // namespace
