// Care schedules over HTTP: create, change, delete, and the list with its
// computed streak, days since the last check-in and today's count.

#include <algorithm>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/care.h"
#include "support/care_fixture.h"

namespace {

using tavvik::json::Json;
using tavvik::test::CareFixture;

// Every test starts with one pet, PET1, which the constructor adds. The HTTP client srv_, the
// database handle db_ and helpers such as create_schedule, expect_error and tick are inherited
// from CareFixture.
class Schedules : public CareFixture {
 protected:
  Schedules() { add_pet("PET1"); }

  using HttpResult = tavvik::test::HttpResult;
  // Serializes the body with dump(), posts it to the collection and returns the raw result. Tests
  // use this instead of create_schedule when they need to check a refusal by its status and error
  // body.
  HttpResult post(const Json& body) { return srv_.post("/api/v1/schedules", body.dump()); }

  // A check-in row written straight into the log.
  void add_log(const std::string& schedule, const std::string& date,
               const std::string& reverted = "NULL", const std::string& deleted = "NULL") {
    // One counter serves every call in the process, so each inserted log gets a new id (L1, L2,
    // and so on) even when several tests write logs. The schedule id and the date are quoted into
    // the SQL. The reverted and deleted arguments are spliced in as SQL expressions: pass NULL, or
    // a quoted timestamp such as '2025-03-07T00:00:00.000Z' to mark the check-in as undone or
    // deleted.
    static int n = 0;
    db_.exec(
        "INSERT INTO care_logs (id, schedule_id, completed_at, completed_via, prev_due_date, "
        "reverted_at, created_at, deleted_at) VALUES ('L" +
        std::to_string(++n) + "', '" + schedule + "', '" + date + "', 'desktop', '2025-01-01', " +
        reverted + ", '2025-01-01T00:00:00.000Z', " + deleted + ")");
  }

  // Fetches the whole list again on each call, so the computed fields reflect every log written so
  // far. Returns JSON null when the id is not in the list, which is the case for deleted
  // schedules.
  Json find_in_list(const std::string& id) {
    for (const auto& s : srv_.get("/api/v1/schedules").json()) {
      if (s["id"] == id) return s;
    }
    return nullptr;
  }
};

// No rejected case may create a row. When a body breaks two rules, the message shows which rule is
// checked first: an empty title wins over a bogus category, and a bad recurrence mode wins over an
// out-of-range interval. A title of only spaces, including the ideographic space U+3000, counts as
// empty. Category and mode must match exactly, with no case folding or trimming.
TEST_F(Schedules, CreateRefusesBadInputInOrder) {
  struct Case {
    Json body;
    std::string message;
  };
  // A body that passes every rule. with() copies it and overwrites or adds the given keys, so each
  // case differs from a valid request in only one or two fields.
  const Json base = {{"title", "驅蟲"},
                     {"category", "deworming"},
                     {"interval_days", 7},
                     {"next_due_date", "2025-03-01"}};
  auto with = [&](Json extra) {
    Json b = base;
    for (const auto& [k, v] : extra.items()) b[k] = v;
    return b;
  };
  const std::vector<Case> cases = {
      {with({{"title", " \u3000 "}}), "請輸入護理任務名稱"},
      {with({{"title", ""}, {"category", "bogus"}}), "請輸入護理任務名稱"},
      {with({{"category", "Deworming"}}), "無效的護理任務分類"},
      {with({{"recurrence_mode", "Dynamic"}}), "週期模式必須為 dynamic 或 fixed"},
      {with({{"recurrence_mode", " fixed"}}), "週期模式必須為 dynamic 或 fixed"},
      {with({{"recurrence_mode", "weekly"}, {"interval_days", 0}}),
       "週期模式必須為 dynamic 或 fixed"},
      {with({{"interval_days", 0}}), "間隔天數須介於 1 至 3650 天"},
      {with({{"interval_days", 3651}}), "間隔天數須介於 1 至 3650 天"},
      {with({{"interval_days", -5}}), "間隔天數須介於 1 至 3650 天"},
  };
  for (const auto& c : cases) {
    expect_error(post(c.body), 400, "VALIDATION_ERROR", c.message);
  }
  // The refused requests left nothing in the table.
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM care_schedules"), 0);

  // Both ends of the 1 to 3650 range are accepted.
  for (int interval : {1, 3650}) {
    EXPECT_EQ(post(with({{"interval_days", interval}})).status, 201) << interval;
  }
  // A one-time task skips the interval rule: 99999 is accepted and stored as 0. is_one_time comes
  // back as the integer 1, not as true.
  auto one_time = post(with({{"is_one_time", true}, {"interval_days", 99999}}));
  ASSERT_EQ(one_time.status, 201) << one_time.body;
  EXPECT_EQ(one_time.json()["interval_days"], 0);
  EXPECT_EQ(one_time.json()["is_one_time"], 1);
}

// Creation cleans its input. The title is trimmed, a negative remind_before_days or
// consume_quantity becomes 0, and an empty remind_times list falls back to remind_time. Both the
// create response and the list entries carry the stored fields plus the computed ones.
TEST_F(Schedules, CreateStoresDefaultsAndAnswersTheClientForm) {
  auto s = create_schedule({{"pet_id", "PET1"},
                            {"title", "  刷牙  "},
                            {"remind_before_days", -2},
                            {"consume_quantity", -1},
                            {"remind_time", "07:30"},
                            {"remind_times", Json::array()}});
  // Twenty stored fields (deleted_at is not among them), then the parsed remind_times and the
  // three computed fields, in this exact order.
  const std::vector<std::string> keys = {"id",
                                         "pet_id",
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
                                         "is_one_time",
                                         "remind_times_json",
                                         "notes",
                                         "created_at",
                                         "updated_at",
                                         "remind_times",
                                         "streak_days",
                                         "days_since_last",
                                         "today_completed_count"};
  std::vector<std::string> got;
  for (const auto& [k, v] : s.items()) got.push_back(k);
  // The key order is checked on the raw list text, because the parsed Json may not keep the order
  // the keys had on the wire.
  const auto raw = srv_.get("/api/v1/schedules").body;
  expect_key_order(raw, keys);
  // The create response has the same 24 keys.
  EXPECT_EQ(got.size(), keys.size());
  EXPECT_EQ(s["title"], "刷牙");
  EXPECT_EQ(s["recurrence_mode"], "dynamic");
  EXPECT_EQ(s["remind_before_days"], 0);
  EXPECT_EQ(s["consume_quantity"], 0.0);
  EXPECT_EQ(s["remind_time"], "07:30");
  EXPECT_EQ(s["remind_times_json"], "[\"07:30\"]");
  EXPECT_EQ(s["remind_times"], Json::array({"07:30"}));
  EXPECT_EQ(s["streak_days"], 0);
  EXPECT_TRUE(s["days_since_last"].is_null());
  EXPECT_EQ(s["today_completed_count"], 0);
  EXPECT_EQ(s["schedule_version"], 1);
  EXPECT_EQ(s["enabled"], 1);
  EXPECT_TRUE(s["last_completed_at"].is_null());
  // The raw text writes the quantity as a real, 0.0, not as the integer 0.
  EXPECT_NE(raw.find("\"consume_quantity\":0.0"), std::string::npos) << raw;

  // A non-empty remind_times wins over remind_time, and remind_time becomes the list's first
  // entry: the given 07:30 is replaced by 08:00.
  auto multi = create_schedule({{"remind_time", "07:30"}, {"remind_times", {"08:00", "20:00"}}});
  EXPECT_EQ(multi["remind_time"], "08:00");
  EXPECT_EQ(multi["remind_times_json"], "[\"08:00\",\"20:00\"]");
  // An empty body gets the default reminder time, 09:00, and remind_before_days 1.
  auto plain = create_schedule(Json::object());
  EXPECT_EQ(plain["remind_time"], "09:00");
  EXPECT_EQ(plain["remind_before_days"], 1);
  EXPECT_EQ(plain["remind_times"], Json::array({"09:00"}));
}

// Validation does not catch a pet id that has no pet. The database refuses the row, the request
// answers 500, and nothing is stored.
TEST_F(Schedules, CreateWithAnUnknownPetIsADatabaseError) {
  auto r = post({{"pet_id", "NOPE"},
                 {"title", "x"},
                 {"category", "other"},
                 {"interval_days", 1},
                 {"next_due_date", "2025-03-01"}});
  EXPECT_EQ(r.status, 500) << r.body;
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM care_schedules"), 0);
}

// Filtering by pet_id keeps that pet's tasks plus shared ones (tasks with no pet). It drops other
// pets' tasks and deleted tasks. Enabled tasks are ordered by next_due_date, and disabled ones
// come after them: off, due 2025-01-01, still comes last. An empty pet_id selects only shared
// tasks. With no filter, all live tasks are listed, so PET2's task due 2025-03-01 comes first.
TEST_F(Schedules, ListFiltersByPetWithSharedOnesAndPutsDisabledLast) {
  add_pet("PET2", "Lulu");
  auto mine = create_schedule({{"pet_id", "PET1"}, {"next_due_date", "2025-03-05"}});
  auto shared = create_schedule({{"next_due_date", "2025-03-09"}});
  auto other = create_schedule({{"pet_id", "PET2"}, {"next_due_date", "2025-03-01"}});
  auto off = create_schedule({{"pet_id", "PET1"}, {"next_due_date", "2025-01-01"}});
  auto gone = create_schedule({{"pet_id", "PET1"}});
  ASSERT_EQ(srv_.patch("/api/v1/schedules/" + off["id"].get<std::string>(), R"({"enabled":false})")
                .status,
            200);
  ASSERT_EQ(srv_.del("/api/v1/schedules/" + gone["id"].get<std::string>()).status, 204);

  auto ids = [&](const std::string& path) {
    std::vector<std::string> out;
    for (const auto& s : srv_.get(path).json()) out.push_back(s["id"]);
    return out;
  };
  EXPECT_EQ(ids("/api/v1/schedules?pet_id=PET1"),
            (std::vector<std::string>{mine["id"], shared["id"], off["id"]}));
  EXPECT_EQ(ids("/api/v1/schedules?pet_id="), (std::vector<std::string>{shared["id"]}));
  EXPECT_EQ(ids("/api/v1/schedules"),
            (std::vector<std::string>{other["id"], mine["id"], shared["id"], off["id"]}));
}

// Daily task, with today 2025-03-10. Live check-ins on the 10th (twice), 9th, 8th and 5th give a
// streak of 3: the run stops at the gap before the 5th, and the undone check-in on the 7th does
// not fill it. today_completed_count counts today's two live check-ins but not the deleted third.
// days_since_last follows last_completed_at, 2025-03-08, which is two days back.
TEST_F(Schedules, StreakTodayCountAndDaysSinceLast) {
  // Today is 2025-03-10 (UTC).
  const std::string daily = create_schedule({{"interval_days", 1}})["id"];
  for (const char* d : {"2025-03-10", "2025-03-10", "2025-03-09", "2025-03-08", "2025-03-05"}) {
    add_log(daily, d);
  }
  add_log(daily, "2025-03-07", "'2025-03-07T00:00:00.000Z'");          // undone
  add_log(daily, "2025-03-10", "NULL", "'2025-03-10T00:00:00.000Z'");  // deleted
  db_.exec("UPDATE care_schedules SET last_completed_at = '2025-03-08' WHERE id = '" + daily + "'");

  auto s = find_in_list(daily);
  EXPECT_EQ(s["streak_days"], 3);
  EXPECT_EQ(s["today_completed_count"], 2);
  EXPECT_EQ(s["days_since_last"], 2);

  // On a daily task whose latest check-in is three days back, the streak is already broken, so it
  // is 0.
  const std::string stale = create_schedule({{"interval_days", 1}})["id"];
  add_log(stale, "2025-03-07");
  add_log(stale, "2025-03-06");
  EXPECT_EQ(find_in_list(stale)["streak_days"], 0);

  // Weekly task: 2025-03-05 is five days back, within the 7-day interval, and the check-in on
  // 2025-03-04 extends the run to 2. last_completed_at is then set after today to show that
  // days_since_last never goes negative.
  const std::string weekly = create_schedule({{"interval_days", 7}})["id"];
  add_log(weekly, "2025-03-05");
  add_log(weekly, "2025-03-04");
  db_.exec("UPDATE care_schedules SET last_completed_at = '2025-03-20' WHERE id = '" + weekly +
           "'");
  EXPECT_EQ(find_in_list(weekly)["streak_days"], 2);
  EXPECT_EQ(find_in_list(weekly)["days_since_last"], 0);  // a future date counts as 0
}

// Today's count is read only when today can be among the check-in days;
// a window filled with later days (dated ahead) must not hide it.
TEST_F(Schedules, TodayCountPastAWindowOfLaterDays) {
  // Today is 2025-03-10 (UTC); the streak looks at the newest 90 days.
  struct Case {
    int later_days;  // distinct days after today
    int today;       // check-ins today
    bool yesterday;  // one check-in the day before
    std::int64_t streak;
  };
  // Later days run from 2025-03-11 onward, with one check-in at 08:00 on each. The streak stops at
  // 90: 89 later days plus today make 90, and 95 later days plus today and yesterday still give
  // 90. Every case still reads today's count correctly, even when the 90 newest days are all later
  // days.
  const Case cases[] = {{0, 0, true, 1},    {0, 2, false, 1},  {89, 1, false, 90},
                        {90, 2, false, 90}, {95, 1, true, 90}, {90, 0, true, 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.later_days);
    // Each case gets a fresh schedule, so no case sees another case's logs.
    const std::string id = create_schedule({{"interval_days", 1}})["id"];
    for (int i = 0; i < c.later_days; ++i) {
      add_log(id, tavvik::util::format_date(tavvik::util::add_days({2025, 3, 11}, i)) +
                      "T08:00:00.000Z");
    }
    // Today's check-ins are at 00:00, 01:00 and so on; this string form only works for fewer than
    // ten check-ins.
    for (int i = 0; i < c.today; ++i) add_log(id, "2025-03-10T0" + std::to_string(i) + ":00Z");
    if (c.yesterday) add_log(id, "2025-03-09");
    const auto s = find_in_list(id);
    EXPECT_EQ(s["today_completed_count"], c.today);
    EXPECT_EQ(s["streak_days"], c.streak);
  }
}

// Calls streak_days directly with today fixed at 2025-03-10. With interval 7, the days 2025-03-05
// and 2025-03-04 give 2, while 2025-03-05 and 2025-02-26, seven days apart, give 1. Interval 0 (a
// one-time task) is measured as 1. Days after today still count: the 12th and 11th give 2.
TEST(CareRules, StreakTable) {
  using tavvik::util::Date;
  const Date today{2025, 3, 10};
  struct Case {
    std::set<Date> days;
    std::int64_t interval;
    std::int64_t streak;
  };
  const std::vector<Case> cases = {
      {{}, 1, 0},
      {{{2025, 3, 10}, {2025, 3, 9}, {2025, 3, 8}, {2025, 3, 5}}, 1, 3},
      {{{2025, 3, 7}, {2025, 3, 6}}, 1, 0},
      {{{2025, 3, 5}, {2025, 3, 4}}, 7, 2},
      {{{2025, 3, 5}, {2025, 2, 26}}, 7, 1},
      {{{2025, 3, 9}}, 0, 1},  // one-time: measured against 1
      {{{2025, 3, 8}}, 0, 0},
      {{{2025, 3, 12}, {2025, 3, 11}}, 1, 2},  // a check-in dated after today
      {{{2016, 3, 10}}, 99'999'999, 1},        // an oversized interval is clamped
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tavvik::services::care::streak_days(c.days, c.interval, today), c.streak)
        << c.interval;
    // The list's form takes the days in any order, a day given twice counting once.
    std::vector<Date> shuffled(c.days.begin(), c.days.end());
    shuffled.insert(shuffled.end(), c.days.begin(), c.days.end());
    std::rotate(shuffled.begin(), shuffled.begin() + static_cast<long>(shuffled.size() / 3),
                shuffled.end());
    EXPECT_EQ(tavvik::services::care::streak_days(std::span<Date>(shuffled), c.interval, today),
              c.streak)
        << c.interval;
  }
  // The clamped interval still has a limit. 2016-03-10, 3287 days before today, counts (see the
  // table above), but 2000-03-10, 9131 days before, gives 0.
  EXPECT_EQ(tavvik::services::care::streak_days({{2000, 3, 10}}, 99'999'999, today), 0);
}

// remind_times is read from the stored JSON. An empty JSON list gives an empty list, and text that
// is not JSON falls back to remind_time alone.
TEST_F(Schedules, RemindTimesReadFromTheStoredList) {
  const std::string id = create_schedule(Json::object())["id"];
  db_.exec("UPDATE care_schedules SET remind_times_json = '[]' WHERE id = '" + id + "'");
  EXPECT_EQ(find_in_list(id)["remind_times"], Json::array());
  db_.exec(
      "UPDATE care_schedules SET remind_times_json = 'nope', remind_time = '06:15' WHERE id = '" +
      id + "'");
  EXPECT_EQ(find_in_list(id)["remind_times"], Json::array({"06:15"}));
}

// A patch keeps every field it does not name and answers with the plain stored row: 20 fields, no
// computed ones. schedule_version changes only when next_due_date does: 2025-03-01 keeps it at 1,
// and 2025-03-04 raises it to 2. Unlike create, a patch accepts an empty title, and null clears
// notes.
TEST_F(Schedules, PatchMergesAndMovesTheVersionOnlyWithTheDate) {
  const Json created = create_schedule({{"notes", "n"}, {"pet_id", "PET1"}});
  const std::string id = created["id"];
  const std::string path = "/api/v1/schedules/" + id;

  auto same = srv_.patch(path, R"({"next_due_date":"2025-03-01","title":""})");
  ASSERT_EQ(same.status, 200) << same.body;
  EXPECT_EQ(same.json()["schedule_version"], 1);
  EXPECT_EQ(same.json()["title"], "");
  EXPECT_EQ(same.json().size(), 20u);  // the plain row, no computed fields

  auto moved = srv_.patch(path, R"({"next_due_date":"2025-03-04","notes":null})");
  EXPECT_EQ(moved.json()["schedule_version"], 2);
  EXPECT_TRUE(moved.json()["notes"].is_null());

  // With tick() between the two patches, even an empty patch gives a new updated_at, while the
  // version and the date stay the same.
  tick();
  auto empty = srv_.patch(path, "{}");
  EXPECT_EQ(empty.json()["schedule_version"], 2);
  EXPECT_EQ(empty.json()["next_due_date"], "2025-03-04");
  EXPECT_NE(empty.json()["updated_at"], moved.json()["updated_at"]);

  // Booleans are stored and returned as 0 and 1.
  auto off =
      srv_.patch(path, R"({"enabled":false,"interval_days":30,"sync_to_health_record":true})");
  EXPECT_EQ(off.json()["enabled"], 0);
  EXPECT_EQ(off.json()["interval_days"], 30);
  EXPECT_EQ(off.json()["sync_to_health_record"], 1);
}

// A refused patch leaves the row untouched. updated_at and next_due_date, joined into one string,
// still match the value read before, even though tick() runs before each attempt. The first case
// pairs a valid date with a bad category, so when a patch is refused, its valid fields are dropped
// too.
TEST_F(Schedules, PatchRefusesBadValuesAndChangesNothing) {
  const std::string id = create_schedule(Json::object())["id"];
  const std::string path = "/api/v1/schedules/" + id;
  const std::string before = db_.scalar("SELECT updated_at || next_due_date FROM care_schedules");
  struct Case {
    std::string body;
    std::string message;
  };
  const std::vector<Case> cases = {
      {R"({"category":"bath","next_due_date":"2025-04-01"})", "無效的護理任務分類"},
      {R"({"interval_days":0})", "間隔天數須介於 1 至 3650 天"},
      {R"({"interval_days":3651})", "間隔天數須介於 1 至 3650 天"},
      {R"({"interval_days":-1})", "間隔天數須介於 1 至 3650 天"},
      {R"({"recurrence_mode":"weekly"})", "週期模式必須為 dynamic 或 fixed"},
  };
  for (const auto& c : cases) {
    tick();
    expect_error(srv_.patch(path, c.body), 400, "VALIDATION_ERROR", c.message);
  }
  EXPECT_EQ(db_.scalar("SELECT updated_at || next_due_date FROM care_schedules"), before);

  // An unknown id answers 404 even when the body would also fail validation.
  expect_error(srv_.patch("/api/v1/schedules/NOPE", R"({"category":"bath"})"), 404, "NOT_FOUND",
               "找不到該護理計畫");
}

// Delete sets deleted_at and keeps the row. A second delete answers 404 and the list hides the
// task. PATCH by id still answers 200, and the row stays marked as deleted.
TEST_F(Schedules, DeleteIsSoftAndOnce) {
  const std::string id = create_schedule(Json::object())["id"];
  const std::string path = "/api/v1/schedules/" + id;
  EXPECT_EQ(srv_.del(path).status, 204);
  expect_error(srv_.del(path), 404, "NOT_FOUND", "找不到該護理計畫");
  EXPECT_TRUE(srv_.get("/api/v1/schedules").json().empty());
  // PATCH still reaches the tombstone and leaves it deleted.
  EXPECT_EQ(srv_.patch(path, R"({"title":"x"})").status, 200);
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM care_schedules WHERE deleted_at IS NOT NULL"), 1);
}

}  // namespace
