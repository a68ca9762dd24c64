// Health records over HTTP: list, create with its booked expense and
// reminders, update and delete.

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

// 2024-03-10T12:00:00Z
constexpr std::int64_t kT0 = 1710072000000;

// Every test starts with pet PET1 and a clock fixed at kT0, so each created_at and updated_at
// below reads 2024-03-10T12:00:00.000Z until a test moves fake_ forward.
class HealthRecords : public tavvik::test::ClockedServerFixture {
 protected:
  // PET1 exists before any test body runs, so create and create_ok can default to it and expect
  // success.
  HealthRecords() : ClockedServerFixture(kT0) { add_pet("PET1"); }

  // deleted_at is pasted into the insert as SQL text: the default "NULL" leaves the pet live, and
  // a timestamp must carry its own quotes, as in the archived and soft-deleted pet test.
  void add_pet(const std::string& id, const std::string& status = "active",
               const std::string& deleted_at = "NULL") {
    db_.insert_pet(id, "Mochi", status, deleted_at);
  }

  // Returns the raw reply rather than checking it, so the error-case tests can inspect status and
  // body; the pet id goes into the path as given.
  HttpResult create(const Json& body, const std::string& pet = "PET1") {
    return srv_.post("/api/v1/pets/" + pet + "/health-records", body.dump());
  }

  // Creates and returns the reply, failing the test on any other status.
  Json create_ok(const Json& body, const std::string& pet = "PET1") {
    auto r = create(body, pet);
    // EXPECT rather than ASSERT, since a gtest ASSERT cannot sit in a function that returns a
    // value; on a wrong status the reply body is printed and still parsed and returned.
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json();
  }

  // The table name is pasted into the query, so only fixed table names are passed here.
  long long count(const std::string& table) { return db_.count("SELECT COUNT(*) FROM " + table); }

  // The smallest body the tests build on, holding type, title and date; the body-shape test shows
  // that dropping title alone is refused with 422.
  static Json base_body() {
    return {{"record_type", "vaccine"}, {"title", "Rabies"}, {"recorded_at", "2024-05-01"}};
  }
};

// The body mixes padded and empty values. title loses both ASCII spaces and the trailing U+3000.
// recorded_at is trimmed. dosage stays an empty string rather than becoming null. notes keeps its
// spaces.
TEST_F(HealthRecords, CreateAnswersTheStoredRecordInDocumentedOrder) {
  Json body = {{"record_type", "checkup"},
               {"title", "  Annual check\u3000"},
               {"recorded_at", " 2024-05-01 "},
               {"dosage", ""},
               {"clinic_name", "Happy Paws"},
               {"vet_name", "Dr. Lin"},
               {"show_on_weight_chart", false},
               {"attachment_urls", {"/api/v1/files/a.pdf", "/api/v1/files/b.jpg"}},
               {"notes", " keep as sent "}};
  auto r = create(body);
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.header("Content-Type"), "application/json");

  // The reply is parsed a second time with OJson so its keys can be read in the order the server
  // wrote them; the checks further down use plain Json.
  std::vector<std::string> keys;
  auto ordered = tavvik::json::OJson::parse(r.body);
  for (const auto& [k, v] : ordered.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "pet_id", "record_type", "title", "recorded_at", "dosage",
                      "clinic_name", "vet_name", "linked_expense_id", "show_on_weight_chart",
                      "attachment_urls", "notes", "created_at", "updated_at"}));
  auto j = r.json();
  // Only the id's length of 26 characters is checked, not its contents.
  EXPECT_EQ(j["id"].get<std::string>().size(), 26u);
  EXPECT_EQ(j["pet_id"], "PET1");
  EXPECT_EQ(j["title"], "Annual check");
  EXPECT_EQ(j["recorded_at"], "2024-05-01");
  EXPECT_EQ(j["dosage"], "");
  EXPECT_EQ(j["clinic_name"], "Happy Paws");
  EXPECT_EQ(j["vet_name"], "Dr. Lin");
  EXPECT_TRUE(j["linked_expense_id"].is_null());
  EXPECT_EQ(j["show_on_weight_chart"], false);
  EXPECT_EQ(j["attachment_urls"], Json({"/api/v1/files/a.pdf", "/api/v1/files/b.jpg"}));
  EXPECT_EQ(j["notes"], " keep as sent ");
  // Both stamps come from the fixture clock at kT0, written with milliseconds and a Z suffix.
  EXPECT_EQ(j["created_at"], "2024-03-10T12:00:00.000Z");
  EXPECT_EQ(j["updated_at"], "2024-03-10T12:00:00.000Z");

  // row reads raw column values, so this shows the storage form. The flag is the integer 0, and
  // the URL list is JSON text with no spaces.
  auto stored = row("health_records", {"show_on_weight_chart", "attachment_urls", "deleted_at"},
                    "id = '" + j["id"].get<std::string>() + "'");
  EXPECT_EQ(stored["show_on_weight_chart"], 0);
  EXPECT_EQ(stored["attachment_urls"], R"(["/api/v1/files/a.pdf","/api/v1/files/b.jpg"])");
  EXPECT_TRUE(stored["deleted_at"].is_null());
  // Nothing else is booked without an amount, a follow-up or medication times.
  EXPECT_EQ(count("expenses"), 0);
  EXPECT_EQ(count("care_schedules"), 0);
}

// A create with only the required fields gets null optional texts. show_on_weight_chart defaults
// to true and attachment_urls to an empty list.
TEST_F(HealthRecords, CreateDefaultsOptionalFields) {
  auto j = create_ok(base_body());
  EXPECT_TRUE(j["dosage"].is_null());
  EXPECT_TRUE(j["clinic_name"].is_null());
  EXPECT_TRUE(j["vet_name"].is_null());
  EXPECT_TRUE(j["notes"].is_null());
  EXPECT_EQ(j["show_on_weight_chart"], true);
  EXPECT_EQ(j["attachment_urls"], Json::array());

  // Explicit null for every optional key, including the expense and schedule keys, must act
  // exactly as if the key were absent.
  Json nulls = base_body();
  for (const char* k :
       {"dosage", "clinic_name", "vet_name", "show_on_weight_chart", "attachment_urls", "notes",
        "expense_amount_minor", "expense_currency", "follow_up_date", "med_remind_times"}) {
    nulls[k] = nullptr;
  }
  auto n = create_ok(nulls);
  EXPECT_EQ(n["show_on_weight_chart"], true);
  EXPECT_EQ(n["attachment_urls"], Json::array());
  // A null list is stored as the text [] rather than as SQL NULL.
  EXPECT_EQ(db_.scalar("SELECT attachment_urls FROM health_records WHERE id = '" +
                       n["id"].get<std::string>() + "'"),
            "[]");
  EXPECT_EQ(count("expenses"), 0);
  EXPECT_EQ(count("care_schedules"), 0);
}

// Each case starts from a body that would book an expense and two reminders, so the zero counts at
// the end prove that every refusal comes before any write.
TEST_F(HealthRecords, CreateRefusesBadInputAndWritesNothing) {
  struct Case {
    const char* name;
    Json patch;
    std::string pet;
    int status;
    const char* code;
    const char* message;
  };
  // record_type must match exactly: capitalisation or a leading space is refused, unlike title and
  // recorded_at, which are trimmed. A date of only spaces fails the format check once trimmed.
  const std::vector<Case> cases = {
      // The pet is checked before anything in the body.
      {"unknown pet", {{"record_type", "Vaccine"}}, "NOPE", 404, "NOT_FOUND", "找不到該寵物檔案"},
      {"capitalised type",
       {{"record_type", "Vaccine"}},
       "PET1",
       400,
       "VALIDATION_ERROR",
       "無效的醫療紀錄類型"},
      {"padded type",
       {{"record_type", " vaccine"}},
       "PET1",
       400,
       "VALIDATION_ERROR",
       "無效的醫療紀錄類型"},
      {"blank title",
       {{"title", " \u3000\t"}},
       "PET1",
       400,
       "VALIDATION_ERROR",
       "請輸入醫療紀錄標題"},
      {"short date",
       {{"recorded_at", "2024-5-1"}},
       "PET1",
       400,
       "VALIDATION_ERROR",
       "日期格式須為 YYYY-MM-DD"},
      {"blank date",
       {{"recorded_at", "   "}},
       "PET1",
       400,
       "VALIDATION_ERROR",
       "日期格式須為 YYYY-MM-DD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // update lets the case's patch overwrite the matching key of the valid body, leaving the rest
    // valid.
    Json body = base_body();
    body["expense_amount_minor"] = 500;
    body["follow_up_date"] = "2024-06-01";
    body["med_remind_times"] = {"08:00"};
    body.update(c.patch);
    expect_error(create(body, c.pet), c.status, c.code, c.message);
  }
  // Checked once after all six cases, so none of them wrote a row of any kind.
  EXPECT_EQ(count("health_records"), 0);
  EXPECT_EQ(count("expenses"), 0);
  EXPECT_EQ(count("care_schedules"), 0);
}

// Wrong JSON types are refused with 422 and a deserializer message. Create's own checks answer 400
// with a code and message instead.
TEST_F(HealthRecords, CreateBodyShapeIsCheckedBeforeTheHandler) {
  Json missing = base_body();
  missing.erase("title");
  auto r = create(missing);
  EXPECT_EQ(r.status, 422);
  // rfind with position 0 returns 0 only when the body starts with the given text, so this is a
  // prefix check.
  EXPECT_EQ(r.body.rfind("Failed to deserialize the JSON body into the target type", 0), 0u)
      << r.body;
  EXPECT_NE(r.body.find("title"), std::string::npos) << r.body;

  // A fractional amount and a list holding a number are also type errors, refused before any table
  // is touched.
  Json fraction = base_body();
  fraction["expense_amount_minor"] = 1.5;
  EXPECT_EQ(create(fraction).status, 422);
  Json bad_list = base_body();
  bad_list["med_remind_times"] = {"08:00", 9};
  EXPECT_EQ(create(bad_list).status, 422);
  EXPECT_EQ(count("health_records"), 0);
}

// The pet lookup for create ignores both an archived status and a deleted_at stamp; only an
// unknown id gives 404.
TEST_F(HealthRecords, CreateSucceedsForArchivedAndSoftDeletedPets) {
  add_pet("OLD", "archived");
  add_pet("GONE", "active", "'2024-02-01T00:00:00.000Z'");
  EXPECT_EQ(create(base_body(), "OLD").status, 201);
  EXPECT_EQ(create(base_body(), "GONE").status, 201);
}

TEST_F(HealthRecords, CreateBooksAPaidMedicalExpense) {
  Json body = {{"record_type", "surgery"},      {"title", " Dental cleaning "},
               {"recorded_at", " 2024-05-02 "}, {"clinic_name", "Happy Paws"},
               {"notes", "under anaesthesia"},  {"expense_amount_minor", 1997},
               {"expense_currency", " usd"}};
  auto j = create_ok(body);
  // linked_expense_id is null when nothing is booked, so it must be a string here before being
  // read into eid.
  ASSERT_TRUE(j["linked_expense_id"].is_string());
  const std::string eid = j["linked_expense_id"];
  EXPECT_EQ(eid.size(), 26u);

  auto e = row("expenses",
               {"pet_id", "status", "expense_date", "category", "item_name", "quantity", "currency",
                "original_amount_minor", "discount_amount_minor", "net_amount_minor",
                "exchange_rate_to_base", "base_net_amount_minor", "vendor", "discount_note",
                "notes", "created_at", "updated_at", "deleted_at"},
               "id = '" + eid + "'");
  // The expense copies the record's values. expense_date is the trimmed recorded_at, item_name the
  // trimmed title, vendor is clinic_name and notes is the record's notes. The currency is trimmed
  // and upper-cased. With no rate cache stored, USD is priced at 32.5, and 1997 × 32.5 gives
  // 64902.5.
  EXPECT_EQ(e, Json({{"pet_id", "PET1"},
                     {"status", "paid"},
                     {"expense_date", "2024-05-02"},
                     {"category", "medical"},
                     {"item_name", "Dental cleaning"},
                     {"quantity", 1.0},
                     {"currency", "USD"},
                     {"original_amount_minor", 1997},
                     {"discount_amount_minor", 0},
                     {"net_amount_minor", 1997},
                     {"exchange_rate_to_base", 32.5},
                     // 64902.5 rounds away from zero
                     {"base_net_amount_minor", 64903},
                     {"vendor", "Happy Paws"},
                     {"discount_note", nullptr},
                     {"notes", "under anaesthesia"},
                     {"created_at", "2024-03-10T12:00:00.000Z"},
                     {"updated_at", "2024-03-10T12:00:00.000Z"},
                     {"deleted_at", nullptr}}));
  EXPECT_EQ(count("expenses"), 1);
}

// An expense is booked only for a positive amount. A missing, null or blank currency falls back to
// TWD at rate 1.0, and an unknown code is kept upper-cased at rate 1.0.
TEST_F(HealthRecords, ExpenseAmountAndCurrencyRules) {
  struct Case {
    const char* name;
    Json extra;
    bool booked;
    const char* currency;
    double rate;
    long long base;
  };
  // The currency given in the null-amount case shows that a currency alone books nothing.
  const std::vector<Case> cases = {
      {"zero", {{"expense_amount_minor", 0}}, false, "", 0, 0},
      {"negative", {{"expense_amount_minor", -300}}, false, "", 0, 0},
      {"absent", Json::object(), false, "", 0, 0},
      {"null", {{"expense_amount_minor", nullptr}, {"expense_currency", "USD"}}, false, "", 0, 0},
      {"default currency", {{"expense_amount_minor", 1234}}, true, "TWD", 1.0, 1234},
      {"null currency",
       {{"expense_amount_minor", 1234}, {"expense_currency", nullptr}},
       true,
       "TWD",
       1.0,
       1234},
      {"blank currency",
       {{"expense_amount_minor", 1234}, {"expense_currency", "  "}},
       true,
       "TWD",
       1.0,
       1234},
      // 100 x 0.215 is 21.5 exactly, though not in binary floating point.
      {"lower case",
       {{"expense_amount_minor", 100}, {"expense_currency", "jpy"}},
       true,
       "JPY",
       0.215,
       22},
      {"unknown code",
       {{"expense_amount_minor", 4321}, {"expense_currency", "xyz"}},
       true,
       "XYZ",
       1.0,
       4321},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json body = base_body();
    body.update(c.extra);
    auto j = create_ok(body);
    // Unbooked cases have no expense row to read, so they only check the null link.
    if (!c.booked) {
      EXPECT_TRUE(j["linked_expense_id"].is_null());
      continue;
    }
    ASSERT_TRUE(j["linked_expense_id"].is_string());
    auto e = row("expenses", {"currency", "exchange_rate_to_base", "base_net_amount_minor"},
                 "id = '" + j["linked_expense_id"].get<std::string>() + "'");
    EXPECT_EQ(e["currency"], c.currency);
    EXPECT_DOUBLE_EQ(e["exchange_rate_to_base"].get<double>(), c.rate);
    EXPECT_EQ(e["base_net_amount_minor"], c.base);
  }
  // Five cases have booked set, and each create booked its own expense, so exactly five rows
  // exist.
  EXPECT_EQ(count("expenses"), 5);
}

// A stored exchange_rates_cache setting takes precedence over the built-in table, and within it
// custom_overrides takes precedence over rates_to_base.
TEST_F(HealthRecords, ExpenseIsPricedWithTheStoredRateCache) {
  db_.exec(
      "INSERT OR REPLACE INTO app_settings (key, value, updated_at) VALUES "
      "('exchange_rates_cache', "
      "'{\"base_currency\":\"TWD\",\"rates_to_base\":{\"USD\":30.0,\"EUR\":33.0},"
      "\"custom_overrides\":{\"USD\":31.5},\"source\":\"test\",\"updated_at\":\"2024-03-01T00:00:"
      "00Z\"}', "
      "'2024-03-01T00:00:00.000Z')");
  // 1001 × 31.5 = 31531.5; with the cache's plain USD rate of 30.0 it would have been 30030.
  Json usd = base_body();
  usd["expense_amount_minor"] = 1001;
  usd["expense_currency"] = "USD";
  auto j = create_ok(usd);
  auto e = row("expenses", {"exchange_rate_to_base", "base_net_amount_minor"},
               "id = '" + j["linked_expense_id"].get<std::string>() + "'");
  EXPECT_DOUBLE_EQ(e["exchange_rate_to_base"].get<double>(), 31.5);  // the override wins
  EXPECT_EQ(e["base_net_amount_minor"], 31532);                      // 31531.5 away from zero

  // With a USD base the offline table is rebased: 1 TWD = 1/32.5 USD.
  db_.exec("DELETE FROM app_settings WHERE key = 'exchange_rates_cache'");
  // With the cache gone, the base currency comes from this setting, stored here in lower case and
  // still read as USD.
  db_.exec("UPDATE app_settings SET value = 'usd' WHERE key = 'base_currency'");
  Json twd = base_body();
  twd["expense_amount_minor"] = 6500;
  twd["expense_currency"] = "TWD";
  auto k = create_ok(twd);
  // Compared in SQL: its text form of a REAL keeps only 15 digits.
  auto f = row("expenses", {"exchange_rate_to_base = 1.0 / 32.5", "base_net_amount_minor"},
               "id = '" + k["linked_expense_id"].get<std::string>() + "'");
  EXPECT_EQ(f["exchange_rate_to_base = 1.0 / 32.5"], 1);
  // 6500 × (1/32.5) = 200, so the rounded base amount is exact.
  EXPECT_EQ(f["base_net_amount_minor"], 200);
}

// A valid follow_up_date adds a one-time reminder, and a non-empty med_remind_times adds a
// repeating medication reminder. Both go to the same pet, and both titles are a fixed prefix
// followed by the trimmed record title.
TEST_F(HealthRecords, CreateAddsFollowUpAndMedicationSchedules) {
  Json body = {{"record_type", "medication"},           {"title", " Antibiotics "},
               {"recorded_at", "2024-05-03"},           {"dosage", "50 mg twice a day"},
               {"clinic_name", "Happy Paws"},           {"follow_up_date", " 2024-05-17\u3000"},
               {"med_remind_times", {"20:00", "08:00"}}};
  create_ok(body);
  ASSERT_EQ(count("care_schedules"), 2);
  const std::vector<std::string> cols = {"pet_id",
                                         "title",
                                         "category",
                                         "recurrence_mode",
                                         "interval_days",
                                         "last_completed_at",
                                         "next_due_date",
                                         "remind_before_days",
                                         "remind_time",
                                         "linked_inventory_id",
                                         "consume_quantity",
                                         "sync_to_health_record",
                                         "schedule_version",
                                         "enabled",
                                         "notes",
                                         "created_at",
                                         "updated_at",
                                         "deleted_at",
                                         "is_one_time",
                                         "remind_times_json"};
  // The fields both reminders share: daily interval, version 1, enabled, nothing linked or
  // consumed, and both stamped with the fixture clock.
  const Json common = {{"pet_id", "PET1"},
                       {"interval_days", 1},
                       {"last_completed_at", nullptr},
                       {"linked_inventory_id", nullptr},
                       {"consume_quantity", 0.0},
                       {"sync_to_health_record", 0},
                       {"schedule_version", 1},
                       {"enabled", 1},
                       {"created_at", "2024-03-10T12:00:00.000Z"},
                       {"updated_at", "2024-03-10T12:00:00.000Z"},
                       {"deleted_at", nullptr}};
  Json follow = common;
  // The follow-up is due on the trimmed follow_up_date, including the U+3000 at its end. It
  // reminds one day before at 09:00 and takes the clinic name as notes.
  follow.update({{"title", "回診提醒：Antibiotics"},
                 {"category", "other"},
                 {"recurrence_mode", "fixed"},
                 {"next_due_date", "2024-05-17"},
                 {"remind_before_days", 1},
                 {"remind_time", "09:00"},
                 {"notes", "Happy Paws"},
                 {"is_one_time", 1},
                 {"remind_times_json", R"(["09:00"])"}});
  Json med = common;
  // The medication reminder is due on recorded_at and takes dosage as notes. remind_time is the
  // first time as sent, 20:00, not the earliest. The whole list is kept in order in
  // remind_times_json.
  med.update({{"title", "餵藥：Antibiotics"},
              {"category", "medication"},
              {"recurrence_mode", "dynamic"},
              {"next_due_date", "2024-05-03"},
              {"remind_before_days", 0},
              {"remind_time", "20:00"},
              {"notes", "50 mg twice a day"},
              {"is_one_time", 0},
              {"remind_times_json", R"(["20:00","08:00"])"}});
  // The two rows are told apart by category, which is other for the follow-up and medication for
  // the medication reminder.
  EXPECT_EQ(row("care_schedules", cols, "category = 'other'"), follow);
  EXPECT_EQ(row("care_schedules", cols, "category = 'medication'"), med);
}

TEST_F(HealthRecords, ScheduleInputsThatAddNothing) {
  struct Case {
    const char* name;
    Json extra;
  };
  // A malformed follow-up date is silently skipped here rather than refused as a bad recorded_at
  // would be. The record itself is still created in every case.
  const std::vector<Case> cases = {
      {"short follow-up date", {{"follow_up_date", "2024-5-1"}}},
      {"blank follow-up date", {{"follow_up_date", "   "}}},
      {"null follow-up date", {{"follow_up_date", nullptr}}},
      {"empty medication list", {{"med_remind_times", Json::array()}}},
      {"null medication list", {{"med_remind_times", nullptr}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json body = base_body();
    body.update(c.extra);
    create_ok(body);
  }
  EXPECT_EQ(count("care_schedules"), 0);
  // One record per case and no reminders proves that each create succeeded while adding nothing
  // else.
  EXPECT_EQ(count("health_records"), static_cast<long long>(cases.size()));

  // Neither takes notes when the record has no clinic or dosage.
  Json bare = base_body();
  // A valid follow-up and one medication time give two reminders, and without a clinic or dosage
  // both have null notes.
  bare["follow_up_date"] = "2024-06-01";
  bare["med_remind_times"] = {"07:30"};
  create_ok(bare);
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM care_schedules WHERE notes IS NULL"), 2);
}

TEST_F(HealthRecords, AFailedCreateLeavesNothingHalfBooked) {
  // The last write of the create fails: the expense, record and follow-up
  // reminder written before it must all be rolled back.
  db_.exec(
      "CREATE TRIGGER fail_medication BEFORE INSERT ON care_schedules "
      "WHEN NEW.category = 'medication' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // With an amount, a follow-up and a medication time, the create writes four rows, and the
  // trigger refuses only the last of them.
  Json body = base_body();
  body["expense_amount_minor"] = 1500;
  body["follow_up_date"] = "2024-06-01";
  body["med_remind_times"] = {"08:00"};
  // The trigger's abort surfaces as a 500 DATABASE_ERROR, not as a validation error.
  expect_error(create(body), 500, "DATABASE_ERROR", "資料庫操作發生錯誤");
  EXPECT_EQ(count("expenses"), 0);
  EXPECT_EQ(count("health_records"), 0);
  EXPECT_EQ(count("care_schedules"), 0);

  // The connection is usable again and the same body books everything once.
  db_.exec("DROP TRIGGER fail_medication");
  // Once the trigger is gone, the identical body books one expense, one record and two reminders,
  // with no leftover rows from the failed attempt.
  create_ok(body);
  EXPECT_EQ(count("expenses"), 1);
  EXPECT_EQ(count("health_records"), 1);
  EXPECT_EQ(count("care_schedules"), 2);
}

TEST_F(HealthRecords, ListShowsLiveRecordsNewestFirst) {
  // Each create moves the clock one second on, so records sharing a recorded_at still differ in
  // created_at.
  auto make = [&](const char* title, const char* date) {
    Json b = base_body();
    b["title"] = title;
    b["recorded_at"] = date;
    auto j = create_ok(b);
    fake_->advance_ms(1000);
    return j["id"].get<std::string>();
  };
  make("old", "2024-01-01");
  make("same day, first", "2024-05-01");
  make("same day, second", "2024-05-01");
  make("newest", "2024-06-01");
  const std::string gone = make("deleted", "2024-07-01");
  ASSERT_EQ(srv_.del("/api/v1/health-records/" + gone).status, 204);
  add_pet("PET2");
  create_ok(base_body(), "PET2");

  // The order is by recorded_at newest first, and on the same day the later-created record comes
  // first. The deleted record and PET2's record are left out.
  auto r = srv_.get("/api/v1/pets/PET1/health-records");
  ASSERT_EQ(r.status, 200);
  std::vector<std::string> titles;
  for (const auto& e : r.json()) titles.push_back(e["title"]);
  EXPECT_EQ(titles,
            (std::vector<std::string>{"newest", "same day, second", "same day, first", "old"}));

  // Unlike create, listing an unknown pet is not a 404 but an empty array.
  auto unknown = srv_.get("/api/v1/pets/NOPE/health-records");
  EXPECT_EQ(unknown.status, 200);
  EXPECT_EQ(unknown.body, "[]");
}

TEST_F(HealthRecords, StoredAttachmentTextThatIsNotAStringListReadsAsEmpty) {
  const std::string id = create_ok(base_body())["id"];
  // A list with a non-string entry, valid JSON followed by trailing text, plain text and an object
  // all fail to read as a list of strings.
  for (const char* text : {R"(["/a.jpg",1])", R"(["/a.jpg"] x)", "not json", R"({"a":"b"})"}) {
    SCOPED_TRACE(text);
    db_.exec(std::string("UPDATE health_records SET attachment_urls = '") + text +
             "' WHERE id = '" + id + "'");
    // Reading stored text that is not a string list does not fail the listing; the field reads as
    // an empty array.
    auto list = srv_.get("/api/v1/pets/PET1/health-records").json();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["attachment_urls"], Json::array());
    // An update that does not send the list leaves the stored text alone.
    auto u = srv_.patch("/api/v1/health-records/" + id, R"({"notes":"x"})");
    // The patch reply shows the same empty list, while the stored text below is left exactly as it
    // was written.
    EXPECT_EQ(u.json()["attachment_urls"], Json::array());
    EXPECT_EQ(db_.scalar("SELECT attachment_urls FROM health_records WHERE id = '" + id + "'"),
              text);
  }
}

// The record is created with an expense and a follow-up, so the later patches can show that these
// linked rows stay as they are.
TEST_F(HealthRecords, UpdateMergesFieldByField) {
  Json body = base_body();
  body.update({{"dosage", "1 ml"},
               {"clinic_name", "Happy Paws"},
               {"vet_name", "Dr. Lin"},
               {"notes", "first"},
               {"attachment_urls", {"/api/v1/files/a.jpg"}},
               {"expense_amount_minor", 800},
               {"follow_up_date", "2024-06-01"}});
  const Json created = create_ok(body);
  const std::string path = "/api/v1/health-records/" + created["id"].get<std::string>();

  // An empty body changes only updated_at.
  fake_->advance_ms(60'000);
  // Moving the clock 60000 ms gives the 12:01:00.000 stamp; every other field must equal the
  // create reply.
  auto r = srv_.patch(path, "{}");
  ASSERT_EQ(r.status, 200) << r.body;
  Json expected = created;
  expected["updated_at"] = "2024-03-10T12:01:00.000Z";
  EXPECT_EQ(r.json(), expected);

  // null keeps the required fields and the flag, clears the optional texts;
  // create-only keys are ignored.
  auto n = srv_.patch(path, R"({"record_type":null,"title":null,"recorded_at":null,
      "show_on_weight_chart":null,"attachment_urls":null,"dosage":null,"clinic_name":null,
      "vet_name":null,"notes":null,"expense_amount_minor":999,"follow_up_date":"2024-07-01",
      "med_remind_times":["08:00"]})");
  // Null leaves type, title, date, the chart flag and the URL list untouched, but clears dosage,
  // clinic_name, vet_name and notes. The expense, follow-up and medication keys have no effect on
  // an update.
  ASSERT_EQ(n.status, 200) << n.body;
  auto j = n.json();
  EXPECT_EQ(j["record_type"], "vaccine");
  EXPECT_EQ(j["title"], "Rabies");
  EXPECT_EQ(j["recorded_at"], "2024-05-01");
  EXPECT_EQ(j["show_on_weight_chart"], true);
  EXPECT_EQ(j["attachment_urls"], Json({"/api/v1/files/a.jpg"}));
  EXPECT_TRUE(j["dosage"].is_null());
  EXPECT_TRUE(j["clinic_name"].is_null());
  EXPECT_TRUE(j["vet_name"].is_null());
  EXPECT_TRUE(j["notes"].is_null());
  EXPECT_EQ(j["linked_expense_id"], created["linked_expense_id"]);
  EXPECT_EQ(count("expenses"), 1);
  EXPECT_EQ(count("care_schedules"), 1);

  // Values replace: texts trimmed where create trims them, the rest as sent.
  auto v = srv_.patch(path, R"({"record_type":"deworming","title":"  Drontal ",
      "recorded_at":" 2024/05/09 ","show_on_weight_chart":false,"attachment_urls":[],
      "dosage":" half ","notes":""})");
  // title and recorded_at are trimmed. dosage keeps its padding and notes keeps an empty string,
  // where null would have cleared them. An empty list replaces the stored URLs.
  ASSERT_EQ(v.status, 200) << v.body;
  j = v.json();
  EXPECT_EQ(j["record_type"], "deworming");
  EXPECT_EQ(j["title"], "Drontal");
  EXPECT_EQ(j["recorded_at"], "2024/05/09");
  EXPECT_EQ(j["show_on_weight_chart"], false);
  EXPECT_EQ(j["attachment_urls"], Json::array());
  EXPECT_EQ(j["dosage"], " half ");
  EXPECT_EQ(j["notes"], "");
  EXPECT_EQ(j["created_at"], created["created_at"]);
  // The newest entry in the listing equals the patch reply, so the reply matches what was stored.
  EXPECT_EQ(srv_.get("/api/v1/pets/PET1/health-records").json()[0], j);

  // The expense and reminder booked with the record keep their values.
  EXPECT_EQ(db_.scalar("SELECT item_name FROM expenses"), "Rabies");
  // The expense and reminder were copied from the title at create time, so they still say Rabies.
  EXPECT_EQ(db_.scalar("SELECT title FROM care_schedules"), "回診提醒：Rabies");
}

TEST_F(HealthRecords, UpdateRefusesBadValuesAndChangesNothing) {
  const Json created = create_ok(base_body());
  const std::string path = "/api/v1/health-records/" + created["id"].get<std::string>();
  struct Case {
    const char* body;
    const char* message;
  };
  // Each body pairs an invalid field with a valid notes change, and the final check shows notes
  // was not written either. An empty record_type is refused, and a blank title gets a different
  // message from create's.
  const std::vector<Case> cases = {
      {R"({"record_type":"Vaccine","notes":"x"})", "無效的醫療紀錄類型"},
      {R"({"record_type":"","notes":"x"})", "無效的醫療紀錄類型"},
      {R"({"title":" \u3000 ","notes":"x"})", "醫療紀錄標題不可為空"},
      {R"({"recorded_at":"2024-5-1","notes":"x"})", "日期格式須為 YYYY-MM-DD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    expect_error(srv_.patch(path, c.body), 400, "VALIDATION_ERROR", c.message);
  }
  // An unknown record id gives 404 even for an empty body that would change nothing.
  expect_error(srv_.patch("/api/v1/health-records/NOPE", "{}"), 404, "NOT_FOUND",
               "找不到該醫療紀錄");
  // After every refusal, the listed record still equals the create reply, including its
  // updated_at.
  EXPECT_EQ(srv_.get("/api/v1/pets/PET1/health-records").json()[0], created);
}

TEST_F(HealthRecords, DeleteIsSoftAndLeavesLinkedRowsAlone) {
  Json body = base_body();
  body["expense_amount_minor"] = 300;
  body["med_remind_times"] = {"08:00"};
  const std::string id = create_ok(body)["id"];
  const std::string path = "/api/v1/health-records/" + id;

  // Advancing the clock five seconds makes the delete's stamp, 12:00:05.000, distinguishable from
  // creation.
  fake_->advance_ms(5000);
  auto d = srv_.del(path);
  EXPECT_EQ(d.status, 204);
  EXPECT_TRUE(d.body.empty());
  // The row is kept and marked: deleted_at and updated_at both get the delete time.
  auto tomb = row("health_records", {"deleted_at", "updated_at"}, "id = '" + id + "'");
  EXPECT_EQ(tomb["deleted_at"], "2024-03-10T12:00:05.000Z");
  EXPECT_EQ(tomb["updated_at"], "2024-03-10T12:00:05.000Z");
  EXPECT_EQ(srv_.get("/api/v1/pets/PET1/health-records").body, "[]");
  // The expense and medication reminder booked with the record stay live after it is deleted.
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM expenses WHERE deleted_at IS NULL"), 1);
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM care_schedules WHERE deleted_at IS NULL"), 1);

  // A second delete of a record already deleted answers exactly like an id that never existed.
  expect_error(srv_.del(path), 404, "NOT_FOUND", "找不到該醫療紀錄");
  expect_error(srv_.del("/api/v1/health-records/NOPE"), 404, "NOT_FOUND", "找不到該醫療紀錄");

  // A deleted record can still be edited, and stays deleted.
  auto u = srv_.patch(path, R"({"title":"edited"})");
  // The update finds the record by id regardless of deleted_at and returns 200.
  EXPECT_EQ(u.status, 200) << u.body;
  EXPECT_EQ(u.json()["title"], "edited");
  EXPECT_EQ(srv_.get("/api/v1/pets/PET1/health-records").body, "[]");
  // The edit did not touch deleted_at, so the record still keeps the stamp from its delete.
  EXPECT_EQ(db_.scalar("SELECT deleted_at FROM health_records WHERE id = '" + id + "'"),
            "2024-03-10T12:00:05.000Z");
}

}  // namespace
