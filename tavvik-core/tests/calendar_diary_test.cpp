/*
 * Exercises the calendar and photo-diary HTTP routes against a test server whose database the
 * tests fill with direct SQL rows. The insert helpers write one row per call for pets, health
 * records, care schedules, symptom logs, diary entries and expenses, all stamped with kStamp and
 * optionally tombstoned through deleted_at. CalendarTest seeds rows on and just outside the edges
 * of one month and compares the merged calendar as flattened text lines. DiaryTest drives create,
 * update, delete and list through the API and reads stored columns back to see what was written.
 * Each fixture declares its clock before its server, so the fake clock exists before the server is
 * constructed.
 */
#include "routes/calendar_diary.h"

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
using test::TestServer;

// The fake clock starts here, so a request without a month resolves to 2024-03 and API writes are
// stamped 2024-03-20T08:00:00.000Z.
constexpr std::int64_t kMar20 = 1710921600000;  // 2024-03-20T08:00:00Z
// Every seeding helper writes this into created_at and updated_at, and into deleted_at when a row
// is to be tombstoned.
constexpr const char* kStamp = "2024-01-01T00:00:00.000Z";

// The text is spliced between single quotes as it is, so callers pass only strings without a
// single quote.
std::string q(const std::string& s) { return "'" + s + "'"; }
// A null pointer becomes the bare SQL keyword NULL, which lets optional columns be left empty.
std::string q_or_null(const char* s) { return s ? q(s) : "NULL"; }

// Birth and adoption texts are stored exactly as given, so a short or malformed date reaches the
// route unchanged; species is always cat.
void insert_pet(DirectDb& db, const std::string& id, const std::string& name, const char* birth,
                const char* adoption, bool deleted = false) {
  db.exec(
      "INSERT INTO pets (id, name, species, birth_date, adoption_date, created_at, updated_at, "
      "deleted_at) VALUES (" +
      q(id) + ", " + q(name) + ", 'cat', " + q_or_null(birth) + ", " + q_or_null(adoption) + ", " +
      q(kStamp) + ", " + q(kStamp) + ", " + (deleted ? q(kStamp) : "NULL") + ")");
}

// The clinic name is what the calendar shows as a health event's subtitle; a null clinic gives a
// null subtitle.
void insert_health(DirectDb& db, const std::string& id, const std::string& pet,
                   const std::string& date, const std::string& title, const char* clinic,
                   bool deleted = false) {
  db.exec(
      "INSERT INTO health_records (id, pet_id, record_type, title, recorded_at, clinic_name, "
      "created_at, updated_at, deleted_at) VALUES (" +
      q(id) + ", " + q(pet) + ", 'checkup', " + q(title) + ", " + q(date) + ", " +
      q_or_null(clinic) + ", " + q(kStamp) + ", " + q(kStamp) + ", " +
      (deleted ? q(kStamp) : "NULL") + ")");
}

// A null pet makes a household schedule; one_time and enabled are written as bare integers, and
// interval and category are fixed.
void insert_schedule(DirectDb& db, const std::string& id, const char* pet, const std::string& due,
                     const std::string& title, int one_time, int enabled, bool deleted = false) {
  db.exec(
      "INSERT INTO care_schedules (id, pet_id, title, category, interval_days, next_due_date, "
      "enabled, is_one_time, created_at, updated_at, deleted_at) VALUES (" +
      q(id) + ", " + q_or_null(pet) + ", " + q(title) + ", 'other', 30, " + q(due) + ", " +
      std::to_string(enabled) + ", " + std::to_string(one_time) + ", " + q(kStamp) + ", " +
      q(kStamp) + ", " + (deleted ? q(kStamp) : "NULL") + ")");
}

// Severity is inserted unquoted, so it must be a numeric literal such as "2" or null; the calendar
// shows 2 as "2/3".
void insert_symptom(DirectDb& db, const std::string& id, const std::string& pet,
                    const std::string& date, const std::string& title, const char* severity) {
  db.exec(
      "INSERT INTO vital_symptom_logs (id, pet_id, recorded_date, log_kind, title, severity, "
      "created_at, updated_at) VALUES (" +
      q(id) + ", " + q(pet) + ", " + q(date) + ", 'symptom', " + q(title) + ", " +
      (severity ? severity : "NULL") + ", " + q(kStamp) + ", " + q(kStamp) + ")");
}

// photo_urls is always an empty list, while tags may be any text, including text that is not JSON;
// created fills both created_at and updated_at, which the list tests use to break ties between
// entries of one day.
void insert_diary(DirectDb& db, const std::string& id, const char* pet, const std::string& date,
                  const std::string& title, const char* caption, const std::string& tags = "[]",
                  const std::string& created = kStamp) {
  db.exec(
      "INSERT INTO photo_diary_entries (id, pet_id, recorded_at, title, caption, photo_urls, tags, "
      "created_at, updated_at) VALUES (" +
      q(id) + ", " + q_or_null(pet) + ", " + q(date) + ", " + q(title) + ", " + q_or_null(caption) +
      ", '[]', " + q(tags) + ", " + q(created) + ", " + q(created) + ")");
}

// Amounts are in minor units and go into both the original and net columns; status defaults to
// paid, but the calendar also lists other statuses.
void insert_expense(DirectDb& db, const std::string& id, const char* pet, const std::string& date,
                    const std::string& item, long long net, const std::string& currency,
                    const std::string& status = "paid", bool deleted = false) {
  db.exec(
      "INSERT INTO expenses (id, pet_id, status, expense_date, category, item_name, currency, "
      "original_amount_minor, net_amount_minor, created_at, updated_at, deleted_at) VALUES (" +
      q(id) + ", " + q_or_null(pet) + ", " + q(status) + ", " + q(date) + ", 'other', " + q(item) +
      ", " + q(currency) + ", " + std::to_string(net) + ", " + std::to_string(net) + ", " +
      q(kStamp) + ", " + q(kStamp) + ", " + (deleted ? q(kStamp) : "NULL") + ")");
}

// A reply whose parsed body is not a JSON object compares as an empty message.
std::string error_message(const test::HttpResult& r) {
  auto j = r.json();
  return j.is_object() ? j["error"].value("message", "") : "";
}

// One event as a flat line, so a whole calendar compares in one assertion.
std::string line(const json::Json& e) {
  // Null fields print as the word null, so a missing pet_id or pet_name stays visible in the line.
  auto text = [](const json::Json& v) {
    return v.is_null() ? std::string("null") : v.get<std::string>();
  };
  // Field order is date, type and id, then title, subtitle, pet_id and pet_name separated by bars.
  return text(e["event_date"]) + " " + text(e["event_type"]) + " " + text(e["id"]) + " | " +
         text(e["title"]) + " | " + text(e["subtitle"]) + " | " + text(e["pet_id"]) + " | " +
         text(e["pet_name"]);
}

// Events keep the reply's order, so comparing these vectors checks the sorting as well as the
// contents.
std::vector<std::string> lines(const test::HttpResult& r) {
  std::vector<std::string> out;
  for (const auto& e : r.json()) out.push_back(line(e));
  return out;
}

class CalendarTest : public ::testing::Test {
 protected:
  // The clock is built from kMar20 before srv_, because members are initialised in declaration
  // order.
  CalendarTest() : clock_(std::make_shared<util::FakeClock>(kMar20)) {}

  // Rows of every source on and around the edges of March 2024.
  void seed() {
    // Rows go straight into the server's data directory, bypassing the API and its validation.
    DirectDb db(srv_.data_dir());
    // Birth and adoption both fall on the 15th of March, so both anniversaries land on 2024-03-15
    // with birth listed first.
    insert_pet(db, "PA", "Mochi", "2019-03-15", "2020-03-15");
    insert_pet(db, "PB", "Leap", "2020-02-29", "2021-03");  // short adoption date: no event
    // The deleted pet's 2 March birthday yields no event.
    insert_pet(db, "PC", "Gone", "2018-03-02", nullptr, /*deleted=*/true);

    // First day of the month: included, with the clinic as subtitle.
    insert_health(db, "H1", "PA", "2024-03-01", "Rabies", "Green Clinic");
    insert_health(db, "H2", "PA", "2024-03-31", "Checkup", nullptr);
    // 29 February and 1 April sit one day outside March and must be left out.
    insert_health(db, "H3", "PA", "2024-02-29", "Feb record", nullptr);
    insert_health(db, "H4", "PA", "2024-04-01", "Apr record", nullptr);
    // A record of the deleted pet still appears, but with a null pet_name.
    insert_health(db, "H5", "PC", "2024-03-10", "Old pet record", nullptr);
    // A tombstoned record never appears.
    insert_health(db, "H6", "PA", "2024-03-12", "Deleted record", nullptr, /*deleted=*/true);

    // A one-time task on the last day of the month gets the one-time subtitle.
    insert_schedule(db, "S1", "PA", "2024-03-31", "Follow-up visit", 1, 1);
    // A household task that is disabled still shows, with the recurring subtitle and null pet
    // fields.
    insert_schedule(db, "S2", nullptr, "2024-03-10", "Litter change", 0, /*enabled=*/0);
    // An enabled task of the deleted pet PC is left out, unlike PC's health record.
    insert_schedule(db, "S3", "PC", "2024-03-10", "Gone pet task", 0, 1);
    insert_schedule(db, "S4", "PA", "2024-03-11", "Deleted task", 0, 1, /*deleted=*/true);
    // Due on 29 February, so it falls outside March.
    insert_schedule(db, "S5", "PA", "2024-02-29", "Feb task", 0, 1);

    insert_symptom(db, "V1", "PA", "2024-03-15", "Vomiting", "2");
    // A null severity gives a null subtitle.
    insert_symptom(db, "V2", "PB", "2024-03-20", "Soft stool", nullptr);
    insert_symptom(db, "V3", "PB", "2024-04-01", "April stool", nullptr);

    // Blank caption: the calendar title falls back to the stored title.
    insert_diary(db, "D1", "PA", "2024-03-15", "成長相片日記", "   ");
    // Household entry with a blank title and no caption: the calendar uses its fixed fallback
    // title and null pet fields.
    insert_diary(db, "D2", nullptr, "2024-03-01", " ", nullptr);
    // A non-blank caption becomes the title untrimmed, surrounding spaces included.
    insert_diary(db, "D3", "PB", "2024-03-31", "Walk", " Walk in the park ");

    // TWD is shown in whole units: 250 minor units are 2.50, rounded half away from zero to 3.
    insert_expense(db, "E1", "PA", "2024-03-01", "Vaccine fee", 250, "TWD");
    // A planned expense is listed like a paid one; 1999 USD minor units read 19.99.
    insert_expense(db, "E2", nullptr, "2024-03-31", "Litter", 1999, "USD", "planned");
    // The lowercase currency code is not treated as whole-unit, so 1200 reads 12.00 with the code
    // kept as stored.
    insert_expense(db, "E3", "PB", "2024-03-20", "Treats", 1200, "twd");
    // A tombstoned expense is left out.
    insert_expense(db, "E4", "PA", "2024-03-05", "Deleted", 500, "TWD", "paid", /*deleted=*/true);
    // Falls on 1 April, outside the month.
    insert_expense(db, "E5", nullptr, "2024-04-01", "April", 500, "TWD");
  }

  util::ScopedClock clock_;
  TestServer srv_;
};

// Of the 27 seeded rows, exactly these 15 fall in March 2024 and survive the deletion and pet
// rules.
TEST_F(CalendarTest, MergesEverySourceOfTheMonthInDayAndTypeOrder) {
  seed();
  auto r = srv_.get("/api/v1/calendar?month=2024-03");
  ASSERT_EQ(r.status, 200) << r.body;
  // Sorted by date, then by event_type alphabetically; the two anniversaries of one day keep birth
  // before adoption.
  std::vector<std::string> expected = {
      "2024-03-01 diary D2 | 相片日記 | 成長相片日記 | null | null",
      "2024-03-01 expense E1 | Vaccine fee | TWD 3 | PA | Mochi",
      "2024-03-01 health H1 | Rabies | Green Clinic | PA | Mochi",
      "2024-03-10 health H5 | Old pet record | null | PC | null",
      "2024-03-10 schedule S2 | Litter change | 護理排程到期 | null | null",
      "2024-03-15 birthday bday-PA-2024-03 | 🎂 Mochi 生日紀念日 | 出生於 2019-03-15 | PA | Mochi",
      "2024-03-15 birthday adopt-PA-2024-03 | 🏠 Mochi 領養／到家紀念日 | 到家於 2020-03-15 | PA | "
      "Mochi",
      "2024-03-15 diary D1 | 成長相片日記 | 成長相片日記 | PA | Mochi",
      "2024-03-15 symptom V1 | Vomiting | 嚴重度 2/3 | PA | Mochi",
      "2024-03-20 expense E3 | Treats | twd 12.00 | PB | Leap",
      "2024-03-20 symptom V2 | Soft stool | null | PB | Leap",
      "2024-03-31 diary D3 |  Walk in the park  | 成長相片日記 | PB | Leap",
      "2024-03-31 expense E2 | Litter | USD 19.99 | null | null",
      "2024-03-31 health H2 | Checkup | null | PA | Mochi",
      "2024-03-31 schedule S1 | Follow-up visit | 一次性預約 / 回診 | PA | Mochi",
  };
  // The whole month must match line for line, order included.
  EXPECT_EQ(lines(r), expected);
  // Keys in the documented order, nulls written out.
  EXPECT_NE(
      r.body.find(R"({"id":"D2","event_date":"2024-03-01","event_type":"diary","title":"相片日記",)"
                  R"("subtitle":"成長相片日記","pet_id":null,"pet_name":null})"),
      std::string::npos)
      << r.body;
}

// The anniversary is generated for any queried year from the stored month and day, with an id
// built from the pet id and the queried month.
TEST_F(CalendarTest, AnniversariesRepeatEveryYearWithTheStoredDay) {
  // seed gives PA birth and adoption on 15 March, so even 2010, before either date, gets both
  // events.
  seed();
  // Before the pet was born.
  EXPECT_EQ(lines(srv_.get("/api/v1/calendar?month=2010-03&pet_id=PA")),
            (std::vector<std::string>{"2010-03-15 birthday bday-PA-2010-03 | 🎂 Mochi 生日紀念日 | "
                                      "出生於 2019-03-15 | PA | Mochi",
                                      "2010-03-15 birthday adopt-PA-2010-03 | 🏠 Mochi "
                                      "領養／到家紀念日 | 到家於 2020-03-15 | PA | "
                                      "Mochi"}));
}

// A 29 February falls on 1 March in a year that lacks it, the day the
// dashboard counts down to: once a year, on a real date.
TEST_F(CalendarTest, ALeapDayAnniversaryFallsOnTheFirstOfMarchInACommonYear) {
  {
    // The braces close the direct connection before the server is queried.
    DirectDb db(srv_.data_dir());
    // Born and adopted on a leap day; PM on 1 March shows a real March birthday is not shifted.
    insert_pet(db, "PL", "Leapy", "2024-02-29", "2024-02-29");
    insert_pet(db, "PM", "March", "2023-03-01", nullptr);
  }
  // The ids carry the queried month, not the event day: for 2027-03 the event is dated 2027-03-01
  // and its id ends in 2027-03.
  const auto leapy = [](const std::string& day, const std::string& month) {
    return std::vector<std::string>{
        day + " birthday bday-PL-" + month +
            " | 🎂 Leapy 生日紀念日 | 出生於 2024-02-29 | PL | Leapy",
        day + " birthday adopt-PL-" + month +
            " | 🏠 Leapy 領養／到家紀念日 | 到家於 2024-02-29 | PL | Leapy"};
  };
  // 2027 has no 29 February, so the day moves to 1 March; 2028 has one, so March is empty; 2100
  // behaves like 2027.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"2027-02", {}},
      {"2027-03", leapy("2027-03-01", "2027-03")},
      {"2028-02", leapy("2028-02-29", "2028-02")},
      {"2028-03", {}},
      {"2100-02", {}},  // no 29 February: a century not divisible by 400
      {"2100-03", leapy("2100-03-01", "2100-03")},
  };
  for (const auto& [month, want] : cases) {
    // The month is streamed on failure to show which case broke.
    EXPECT_EQ(lines(srv_.get("/api/v1/calendar?month=" + month + "&pet_id=PL")), want) << month;
  }
  // A pet born on 1 March keeps its own day beside it.
  EXPECT_EQ(lines(srv_.get("/api/v1/calendar?month=2027-03&pet_id=PM")),
            (std::vector<std::string>{"2027-03-01 birthday bday-PM-2027-03 | 🎂 March 生日紀念日 | "
                                      "出生於 2023-03-01 | PM | March"}));
}

TEST_F(CalendarTest, PetFilterDropsHouseholdRowsAndOtherPets) {
  // PB is born on 29 February, so it gets no March anniversary.
  seed();
  std::vector<std::string> ids;
  for (const auto& e : srv_.get("/api/v1/calendar?month=2024-03&pet_id=PB").json()) {
    ids.push_back(e["id"].get<std::string>());
  }
  // PB keeps only its own rows in calendar order: the expense and symptom of 03-20, then the diary
  // entry of 03-31; household rows are dropped.
  EXPECT_EQ(ids, (std::vector<std::string>{"E3", "V2", "D3"}));

  // An unknown pet gives exactly an empty JSON array.
  EXPECT_EQ(srv_.get("/api/v1/calendar?month=2024-03&pet_id=nobody").body, "[]");
  // An empty pet_id is no filter at all.
  EXPECT_EQ(srv_.get("/api/v1/calendar?month=2024-03&pet_id=").json().size(), 15u);
}

// Omitting or blanking month uses the clock's UTC month, so the reply must be byte-identical to
// the explicit 2024-03 one.
TEST_F(CalendarTest, MissingOrEmptyMonthMeansTheCurrentUtcMonth) {
  seed();
  auto march = srv_.get("/api/v1/calendar?month=2024-03").body;
  EXPECT_EQ(srv_.get("/api/v1/calendar").body, march);
  EXPECT_EQ(srv_.get("/api/v1/calendar?month=").body, march);
  // Surrounding blanks are trimmed rather than matching nothing.
  EXPECT_EQ(srv_.get("/api/v1/calendar?month=%202024-03%E3%80%80").body, march);
}

// Every bad value, whether too short, too long, out of range, year zero or in a non-ASCII script,
// gets the same 400 reply.
TEST_F(CalendarTest, MonthMustBeARealYearAndMonth) {
  seed();
  // Wildcards included: a month made of them must never widen the match.
  for (const char* bad :
       {"2024-13", "2024-00", "2024-5", "2024-3-1", "2024_03", "2024-03-01", "%25",
        "%25%25%25%25%25%25%25", "____-__", "2024-0_", "2024-%25", "abcdefg", "0000-01", "-2024-03",
        "%EF%BC%92%EF%BC%90%EF%BC%92%EF%BC%94-03"}) {
    auto r = srv_.get(std::string("/api/v1/calendar?month=") + bad);
    // The value is printed on failure, since one loop covers fifteen inputs.
    EXPECT_EQ(r.status, 400) << bad << " " << r.body;
    EXPECT_EQ(r.json()["error"]["code"], "VALIDATION_ERROR") << bad;
    EXPECT_EQ(error_message(r), "月份格式須為 YYYY-MM") << bad;
  }
}

// No seed is needed: the duplicate key is refused while the query is parsed, so the handler never
// runs.
TEST_F(CalendarTest, RepeatedQueryKeyIsRefusedBeforeTheHandler) {
  auto r = srv_.get("/api/v1/calendar?month=2024-03&month=2024-04");
  EXPECT_EQ(r.status, 400);
  // rfind with position 0 tests only for a prefix, which matches the framework's plain-text error
  // body.
  EXPECT_EQ(r.body.rfind("Failed to deserialize query string", 0), 0u) << r.body;
}

// JPY 249 is 2.49, which rounds to 2; KRW -250 is -2.5, which goes away from zero to -3; EUR keeps
// two decimals with its sign; the large USD amount keeps every digit; the unknown code TWDX gets
// two decimals.
TEST_F(CalendarTest, AmountsRoundHalfAwayFromZeroForWholeUnitCurrencies) {
  DirectDb db(srv_.data_dir());
  insert_expense(db, "M1", nullptr, "2024-05-01", "a", 249, "JPY");
  insert_expense(db, "M2", nullptr, "2024-05-02", "b", -250, "KRW");
  insert_expense(db, "M3", nullptr, "2024-05-03", "c", -50, "EUR");
  insert_expense(db, "M4", nullptr, "2024-05-04", "d", 9007199254740993LL, "USD");
  insert_expense(db, "M5", nullptr, "2024-05-05", "e", 5, "TWDX");
  std::vector<std::string> subtitles;
  // The five expenses fall on consecutive days, so the reply order matches the order they were
  // inserted.
  for (const auto& e : srv_.get("/api/v1/calendar?month=2024-05").json()) {
    subtitles.push_back(e["subtitle"].get<std::string>());
  }
  EXPECT_EQ(subtitles, (std::vector<std::string>{"JPY 2", "KRW -3", "EUR -0.50",
                                                 "USD 90071992547409.93", "TWDX 0.05"}));
}

// ---- photo diary ----

class DiaryTest : public ::testing::Test {
 protected:
  // clock_ is built from fake_, which is declared first, so tests can advance the very clock the
  // server reads.
  DiaryTest() : clock_(fake_) {
    DirectDb db(srv_.data_dir());
    // Pets without birth or adoption dates add no anniversaries, so the calendar shows only diary
    // entries.
    insert_pet(db, "PA", "Mochi", nullptr, nullptr);
    insert_pet(db, "PB", "Leap", nullptr, nullptr);
  }

  // Asserts the 201 without stopping the test and returns the parsed reply.
  json::Json create(const std::string& body) {
    auto r = srv_.post("/api/v1/diary", body);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json();
  }

  // Reads one column of the stored row as text, bypassing the API's reply shape.
  std::string stored(const std::string& column, const std::string& id) {
    DirectDb db(srv_.data_dir());
    return db.scalar("SELECT " + column + " FROM photo_diary_entries WHERE id = " + q(id));
  }

  std::shared_ptr<util::FakeClock> fake_ = std::make_shared<util::FakeClock>(kMar20);
  util::ScopedClock clock_;
  TestServer srv_;
};

TEST_F(DiaryTest, CreateStoresTheEntryAndDerivesItsTitle) {
  // Only a photo and no caption: this is enough to pass the empty-entry rule.
  auto r = srv_.post("/api/v1/diary", R"({"photo_urls":["/api/v1/files/a.jpg"]})");
  ASSERT_EQ(r.status, 201) << r.body;
  auto id = r.json()["id"].get<std::string>();
  // The generated id is 26 characters long.
  EXPECT_EQ(id.size(), 26u);
  // The reply must match byte for byte: key order, null caption, entry_date from the clock's UTC
  // day, and equal creation and update stamps.
  EXPECT_EQ(
      r.body,
      R"({"id":")" + id +
          R"(","pet_id":null,"entry_date":"2024-03-20","caption":null,)"
          R"("photo_urls":["/api/v1/files/a.jpg"],"tags":[],)"
          R"("created_at":"2024-03-20T08:00:00.000Z","updated_at":"2024-03-20T08:00:00.000Z"})");
  // Without a caption the stored title is the fixed default text.
  EXPECT_EQ(stored("title", id), "成長相片日記");
  EXPECT_EQ(stored("tags", id), "[]");

  // 40 characters: the title keeps the first 32 of the trimmed caption.
  std::string forty;
  // 32 characters of one kind followed by 8 of another make the cut point visible; the cut counts
  // characters, not the UTF-8 bytes they take up.
  for (int i = 0; i < 40; ++i) forty += (i < 32 ? "貓" : "狗");
  // Leading spaces in the caption are kept in the reply but trimmed before the title is derived.
  auto e = create(R"({"pet_id":"PA","entry_date":"2024-02-29","caption":"  )" + forty +
                  R"(","photo_urls":[],"tags":["park day","散步"]})");
  EXPECT_EQ(e["caption"], "  " + forty);
  EXPECT_EQ(e["entry_date"], "2024-02-29");
  EXPECT_EQ(e["pet_id"], "PA");
  // Tags come back as a JSON list with spaces and non-ASCII text intact.
  EXPECT_EQ(e["tags"], json::Json::parse(R"(["park day","散步"])"));
  std::string title32;
  for (int i = 0; i < 32; ++i) title32 += "貓";
  // The title keeps exactly the first 32 characters.
  EXPECT_EQ(stored("title", e["id"]), title32);
}

TEST_F(DiaryTest, CreateRefusesAnEmptyEntryAndBadDays) {
  struct Case {
    const char* body;
    int status;
    const char* message;  // null: the framework's plain-text answer
  };
  // No photo with a blank, missing or null caption is refused with the app's message; wrong JSON
  // types are refused by the framework with 422; a day that does not exist, contains a wildcard or
  // lacks dashes is refused with 400.
  const Case cases[] = {
      {R"({"photo_urls":[],"caption":" 　 "})", 400, "請至少上傳一張照片或輸入日記文字"},
      {R"({"photo_urls":[]})", 400, "請至少上傳一張照片或輸入日記文字"},
      {R"({"photo_urls":[],"caption":null})", 400, "請至少上傳一張照片或輸入日記文字"},
      {R"({"caption":"hi"})", 422, nullptr},
      {R"({"caption":"hi","photo_urls":null})", 422, nullptr},
      {R"({"caption":"hi","photo_urls":[1]})", 422, nullptr},
      {R"({"caption":"hi","photo_urls":[],"tags":"x"})", 422, nullptr},
      {R"({"caption":"hi","photo_urls":[],"entry_date":"2024-02-30"})", 400,
       "日期格式須為 YYYY-MM-DD"},
      {R"({"caption":"hi","photo_urls":[],"entry_date":"2024-0%-01"})", 400,
       "日期格式須為 YYYY-MM-DD"},
      {R"({"caption":"hi","photo_urls":[],"entry_date":"20240301"})", 400,
       "日期格式須為 YYYY-MM-DD"},
  };
  for (const auto& c : cases) {
    auto r = srv_.post("/api/v1/diary", c.body);
    EXPECT_EQ(r.status, c.status) << c.body << " " << r.body;
    if (c.message) {
      EXPECT_EQ(error_message(r), c.message) << c.body;
    } else {
      // A framework refusal is plain text, so only its prefix is checked.
      EXPECT_EQ(r.body.rfind("Failed to deserialize the JSON body", 0), 0u) << r.body;
    }
  }
  // Not one of the refused requests may have stored a row.
  DirectDb db(srv_.data_dir());
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM photo_diary_entries"), 0);
}

// Empty and null days both become today from the fake clock; a real day wrapped in spaces is
// trimmed and kept.
TEST_F(DiaryTest, CreateDayFallsBackToTodayOnlyWhenBlank) {
  EXPECT_EQ(create(R"({"caption":"a","photo_urls":[],"entry_date":""})")["entry_date"],
            "2024-03-20");
  EXPECT_EQ(create(R"({"caption":"a","photo_urls":[],"entry_date":null})")["entry_date"],
            "2024-03-20");
  EXPECT_EQ(create(R"({"caption":"a","photo_urls":[],"entry_date":" 2024-03-05 "})")["entry_date"],
            "2024-03-05");
}

TEST_F(DiaryTest, CreateWithUnknownPetIsADatabaseError) {
  // The pet is not checked beforehand: the failure comes back as DATABASE_ERROR and no row is
  // stored.
  auto r = srv_.post("/api/v1/diary", R"({"pet_id":"nobody","caption":"x","photo_urls":[]})");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.json()["error"]["code"], "DATABASE_ERROR");
  DirectDb db(srv_.data_dir());
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM photo_diary_entries"), 0);
}

TEST_F(DiaryTest, UpdateMergesFieldsAndRederivesTheTitle) {
  auto e = create(R"({"pet_id":"PA","entry_date":"2024-03-01","caption":"First walk",)"
                  R"("photo_urls":["/u/1.jpg"],"tags":["walk"]})");
  const std::string id = e["id"];
  const std::string path = "/api/v1/diary/" + id;
  // The title derives from the caption on create.
  EXPECT_EQ(stored("title", id), "First walk");

  // Null day and null lists keep; null pet and caption clear.
  fake_->advance_ms(1000);
  // Explicit nulls: pet and caption are cleared, while the day and both lists keep their stored
  // values.
  auto r = srv_.patch(
      path, R"({"pet_id":null,"caption":null,"entry_date":null,"photo_urls":null,"tags":null})");
  ASSERT_EQ(r.status, 200) << r.body;
  auto u = r.json();
  EXPECT_TRUE(u["pet_id"].is_null());
  EXPECT_TRUE(u["caption"].is_null());
  EXPECT_EQ(u["entry_date"], "2024-03-01");
  EXPECT_EQ(u["photo_urls"], json::Json::parse(R"(["/u/1.jpg"])"));
  EXPECT_EQ(u["tags"], json::Json::parse(R"(["walk"])"));
  EXPECT_EQ(u["created_at"], "2024-03-20T08:00:00.000Z");
  EXPECT_EQ(u["updated_at"], "2024-03-20T08:00:01.000Z");
  // With the caption cleared the title falls back to the default.
  EXPECT_EQ(stored("title", id), "成長相片日記");

  // Values given replace; a blank day keeps the stored one.
  r = srv_.patch(
      path,
      R"({"pet_id":"PB","caption":"  Bath time ","entry_date":"","photo_urls":[],"tags":["bath","home"]})");
  // A blank day keeps 2024-03-01; the empty photo list replaces the stored one; the caption is
  // kept untrimmed.
  ASSERT_EQ(r.status, 200) << r.body;
  u = r.json();
  EXPECT_EQ(u["pet_id"], "PB");
  EXPECT_EQ(u["caption"], "  Bath time ");
  EXPECT_EQ(u["entry_date"], "2024-03-01");
  EXPECT_EQ(u["photo_urls"], json::Json::array());
  EXPECT_EQ(u["tags"], json::Json::parse(R"(["bath","home"])"));
  // The title is re-derived from the trimmed new caption.
  EXPECT_EQ(stored("title", id), "Bath time");

  // An empty body writes the stored values back and moves updated_at.
  fake_->advance_ms(1000);
  // An empty body changes no field but still rewrites updated_at, now two seconds past creation.
  r = srv_.patch(path, "{}");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["caption"], "  Bath time ");
  EXPECT_EQ(r.json()["updated_at"], "2024-03-20T08:00:02.000Z");
  EXPECT_EQ(stored("title", id), "Bath time");

  // A real date replaces the stored one.
  r = srv_.patch(path, R"({"entry_date":"2024-04-10"})");
  EXPECT_EQ(r.json()["entry_date"], "2024-04-10");
}

TEST_F(DiaryTest, UpdateKeepsUnreadableListTextsAsStored) {
  DirectDb db(srv_.data_dir());
  // Seeds tags text that is not JSON.
  insert_diary(db, "DX", nullptr, "2024-03-01", "t", "c", "not json");
  auto r = srv_.patch("/api/v1/diary/DX", R"({"caption":"d"})");
  ASSERT_EQ(r.status, 200) << r.body;
  // An unreadable list is sent out as an empty list.
  EXPECT_EQ(r.json()["tags"], json::Json::array());
  // The PATCH gave no tags, so the stored text is written back exactly as it was.
  EXPECT_EQ(stored("tags", "DX"), "not json");
}

TEST_F(DiaryTest, UpdateRefusesBadDaysAndMissingEntries) {
  auto e = create(R"({"caption":"x","photo_urls":[]})");
  const std::string path = "/api/v1/diary/" + e["id"].get<std::string>();

  // A bad day refuses the whole update, so the caption given alongside it is not written either.
  auto r = srv_.patch(path, R"({"entry_date":"2024-13-01","caption":"changed"})");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(error_message(r), "日期格式須為 YYYY-MM-DD");
  EXPECT_EQ(stored("caption", e["id"]), "x");

  // An unknown id gives 404.
  r = srv_.patch("/api/v1/diary/nobody", R"({"caption":"y"})");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(error_message(r), "找不到該相片日記");

  ASSERT_EQ(srv_.del(path).status, 204);
  // A tombstoned entry is as missing as an unknown one.
  r = srv_.patch(path, R"({"caption":"y"})");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(error_message(r), "找不到該相片日記");
  // Neither refusal touched the stored caption.
  EXPECT_EQ(stored("caption", e["id"]), "x");
}

TEST_F(DiaryTest, DeleteLeavesATombstoneOnce) {
  auto e = create(R"({"caption":"x","photo_urls":["/u/1.jpg"]})");
  const std::string id = e["id"];
  // Five seconds later, so both stamps written by the delete differ from the creation time.
  fake_->advance_ms(5000);
  auto r = srv_.del("/api/v1/diary/" + id);
  EXPECT_EQ(r.status, 204);
  EXPECT_TRUE(r.body.empty());
  // deleted_at and updated_at both take the clock's time, and the row stays as a tombstone.
  EXPECT_EQ(stored("deleted_at", id), "2024-03-20T08:00:05.000Z");
  EXPECT_EQ(stored("updated_at", id), "2024-03-20T08:00:05.000Z");
  // The tombstoned entry is left out of the list.
  EXPECT_EQ(srv_.get("/api/v1/diary").body, "[]");

  // A second delete finds nothing and gives 404, and so does an unknown id.
  r = srv_.del("/api/v1/diary/" + id);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(error_message(r), "找不到該相片日記");
  EXPECT_EQ(srv_.del("/api/v1/diary/nobody").status, 404);
}

// D2 and D3 share a day and are ordered by created_at, newer first, so D3 comes before D2.
TEST_F(DiaryTest, ListOrdersNewestFirstAndFiltersByPetAndText) {
  DirectDb db(srv_.data_dir());
  insert_diary(db, "D1", "PA", "2024-03-01", "t", "Went to the PARK", "[]",
               "2024-03-01T01:00:00.000Z");
  insert_diary(db, "D2", nullptr, "2024-03-05", "t", "household", R"(["park day"])",
               "2024-03-05T01:00:00.000Z");
  insert_diary(db, "D3", "PB", "2024-03-05", "t", nullptr, R"(["ÉTÉ"])",
               "2024-03-05T02:00:00.000Z");
  // The tags text is a JSON object, not a list, so its "park" must not match.
  insert_diary(db, "D4", "PA", "2024-03-10", "t", "sleep", R"({"a":"park"})",
               "2024-03-10T01:00:00.000Z");
  // The tags text is the bare word park, which is not JSON, so it holds no tags.
  insert_diary(db, "D5", "PA", "2024-03-11", "t", "sofa", "park", "2024-03-11T01:00:00.000Z");
  insert_diary(db, "D6", "PA", "2024-03-12", "t", "park", "[]", "2024-03-12T01:00:00.000Z");
  // Any non-null deleted_at, even text that is not a date, hides the entry.
  db.exec("UPDATE photo_diary_entries SET deleted_at = 'x' WHERE id = 'D6'");

  // Collects the ids of one list request in reply order.
  auto ids = [&](const std::string& query) {
    std::vector<std::string> out;
    auto r = srv_.get("/api/v1/diary" + query);
    EXPECT_EQ(r.status, 200) << r.body;
    for (const auto& e : r.json()) out.push_back(e["id"].get<std::string>());
    return out;
  };
  using V = std::vector<std::string>;
  // Newest day first; the tombstoned D6 is missing.
  EXPECT_EQ(ids(""), (V{"D5", "D4", "D3", "D2", "D1"}));
  // Empty q and pet_id apply no filter.
  EXPECT_EQ(ids("?q=&pet_id="), (V{"D5", "D4", "D3", "D2", "D1"}));
  // Caption or any tag, case-insensitive, part of a word; unreadable tags hold nothing.
  EXPECT_EQ(ids("?q=%20Park%20"), (V{"D2", "D1"}));
  EXPECT_EQ(ids("?q=%C3%A9t%C3%A9"), (V{"D3"}));  // été finds ÉTÉ
  EXPECT_EQ(ids("?q=%25"), V{});                  // a literal percent sign, not a wildcard
  // Household entries are dropped when a pet is given.
  EXPECT_EQ(ids("?pet_id=PA"), (V{"D5", "D4", "D1"}));
  // Both filters apply together: of PA's entries only D1 mentions park.
  EXPECT_EQ(ids("?pet_id=PA&q=park"), (V{"D1"}));
  EXPECT_EQ(ids("?pet_id=nobody"), V{});

  auto list = srv_.get("/api/v1/diary?pet_id=PB").json();
  ASSERT_EQ(list.size(), 1u);
  // A readable tag list comes back with its text unchanged.
  EXPECT_EQ(list[0]["tags"], json::Json::parse(R"(["ÉTÉ"])"));
  // D5, PA's newest entry, has unreadable tags, which are returned as an empty list.
  EXPECT_EQ(srv_.get("/api/v1/diary?pet_id=PA").json()[0]["tags"], json::Json::array());
}

// The 200-entry cap applies to the reply, not to which rows a search or pet filter can reach.
TEST_F(DiaryTest, ListCapsAt200ButSearchesOlderEntries) {
  DirectDb db(srv_.data_dir());
  // One transaction holds all 250 inserts, so they commit together.
  db.exec("BEGIN");
  // 250 entries, one a day back from 2024-03-20; the oldest carries the word.
  for (int i = 0; i < 250; ++i) {
    // Entry i is i days before 2024-03-20, so E1000 is the newest and E1249 is 249 days back.
    const std::int64_t day_ms = kMar20 - static_cast<std::int64_t>(i) * 86'400'000;
    const auto d = util::format_date(util::date_of_epoch_ms_utc(day_ms));
    // Odd i goes to PA and even i to PB, so each pet gets 125 entries and E1249 belongs to PA.
    insert_diary(db, "E" + std::to_string(1000 + i), i % 2 ? "PA" : "PB", d, "t",
                 i == 249 ? "oldest hedgehog" : "entry");
  }
  db.exec("COMMIT");

  auto all = srv_.get("/api/v1/diary").json();
  // Only the 200 newest, E1000 through E1199, are returned.
  ASSERT_EQ(all.size(), 200u);
  EXPECT_EQ(all[0]["id"], "E1000");
  EXPECT_EQ(all[199]["id"], "E1199");

  // The search is case-insensitive and reaches the oldest entry, 49 places past the cap.
  auto found = srv_.get("/api/v1/diary?q=HEDGEHOG").json();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["id"], "E1249");

  auto pa = srv_.get("/api/v1/diary?pet_id=PA").json();
  // 125 entries are under the cap, so all of PA's are returned, ending with the oldest.
  ASSERT_EQ(pa.size(), 125u);
  EXPECT_EQ(pa[124]["id"], "E1249");
}

// Writes through the diary API show on the calendar straight away, with the caption as title and
// the pet's name.
TEST_F(DiaryTest, DiaryWritesShowOnTheCalendar) {
  auto e =
      create(R"({"pet_id":"PA","entry_date":"2024-03-31","caption":"Spring","photo_urls":[]})");
  auto cal = srv_.get("/api/v1/calendar?month=2024-03").json();
  ASSERT_EQ(cal.size(), 1u);
  EXPECT_EQ(cal[0]["id"], e["id"]);
  EXPECT_EQ(cal[0]["title"], "Spring");
  EXPECT_EQ(cal[0]["pet_name"], "Mochi");

  ASSERT_EQ(
      srv_.patch("/api/v1/diary/" + e["id"].get<std::string>(), R"({"entry_date":"2024-04-01"})")
          .status,
      200);
  // Moving the day into April takes the entry off March and puts it on April.
  EXPECT_EQ(srv_.get("/api/v1/calendar?month=2024-03").body, "[]");
  EXPECT_EQ(srv_.get("/api/v1/calendar?month=2024-04").json().size(), 1u);
}

}  // namespace
}  // namespace tavvik

namespace tavvik {
namespace {

// A stored list copied into a reply as it is must read exactly as reading
// and writing it again would; anything else must take the slow way.
TEST(DiaryStoredLists, CopiedAsStoredOnlyWhenRewritingGivesTheSameText) {
  // canonical marks whether the stored list text is expected to be sent out as it stands.
  const struct {
    std::string text;
    bool canonical;
  } cases[] = {
      {"[]", true},
      {R"(["/uploads/a.jpg"])", true},
      {R"(["beach","海邊","",  "x"])", false},  // spaces between members
      {R"(["beach","海邊","","x"])", true},
      {"[\"caf\xc3\xa9\x7f\"]", true},
      {R"(["a\"b"])", false},
      {R"(["\u00e9"])", false},
      {R"(["a\/b"])", false},
      {"[\"tab\there\"]", false},
      {"[\"\xff\"]", false},
      {"[\"\xe6\xb5\"]", false},  // a cut multi-byte character
      {R"(["a",1])", false},
      {R"(["a",])", false},
      {R"(["a""b"])", false},
      {R"([")", false},
      {R"(["])", false},
      {"[ ]", false},
      {"not json", false},
      {R"({"a":"b"})", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Spaces between members, any backslash escape, raw control characters, invalid or cut UTF-8,
    // non-string members, broken syntax, an object and empty text all fail; raw valid multi-byte
    // text passes.
    const bool canonical = routes::calendar_diary::stored_list_is_canonical(c.text);
    EXPECT_EQ(canonical, c.canonical);
    if (canonical) {
      // For each text judged canonical, parsing and rewriting it must give back the same bytes,
      // which is what lets it be copied as stored.
      EXPECT_EQ(json::dump(json::string_list_json(json::string_list_from_text(c.text))), c.text);
    }
  }
}

}  // namespace
}  // namespace tavvik
