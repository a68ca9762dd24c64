// Check-ins of care schedules over HTTP: the due-date rules, stock taken and
// returned, health records written and tombstoned, undo, snooze and the log.

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/care_fixture.h"

namespace {

using tavvik::json::Json;
using tavvik::test::CareFixture;
using tavvik::test::HttpResult;

// Every test starts with pet PET1, so schedules can be tied to a pet; the assertions rely on the
// fixture's today of 2025-03-10, a default due date of 2025-03-01, a seven-day interval and a
// two-day snooze.
class CareCheckin : public CareFixture {
 protected:
  CareCheckin() { add_pet("PET1"); }

  // tick() is called before each undo request.
  HttpResult undo(const std::string& log_id) {
    tick();
    return srv_.post_empty("/api/v1/care-logs/" + log_id + "/undo");
  }
  // The four columns that check-ins, undos and snoozes change; comparing the whole row shows that
  // a refused write left none of them changed.
  Json schedule_row(const std::string& id) {
    return row("care_schedules",
               {"next_due_date", "last_completed_at", "enabled", "schedule_version"},
               "id = '" + id + "'");
  }
  // Parses the stored column text with stod; exact_stock is used where a rounding difference would
  // matter.
  double stock(const std::string& item) {
    return std::stod(db_.scalar("SELECT quantity FROM inventory_items WHERE id = '" + item + "'"));
  }
  // The stored quantity as the API writes it: shortest round-trip text, so
  // 0.30000000000000004 does not pass for 0.3.
  double exact_stock(const std::string& item) {
    // Looks the item up in the inventory list; an absent item fails the test and returns -1.
    for (const auto& i : srv_.get("/api/v1/inventory").json()) {
      if (i["id"] == item) return i["quantity"].get<double>();
    }
    ADD_FAILURE() << "no item " << item;
    return -1;
  }
};

// Dynamic mode counts from the check-in, 03-10 plus 7 giving 03-17; fixed mode counts from the
// previous due date, 03-01 plus 7 giving 03-08 and 03-01 plus 30 giving 03-31, whenever the
// check-in happened; a one-time task takes the check-in day and is switched off.
TEST_F(CareCheckin, DueDateRulesOfDynamicAndFixedSchedules) {
  struct Case {
    Json schedule;
    std::string completed_at;
    std::string next_due;
  };
  const std::vector<Case> cases = {
      {{{"recurrence_mode", "dynamic"}, {"interval_days", 7}}, "2025-03-10", "2025-03-17"},
      {{{"recurrence_mode", "fixed"}, {"interval_days", 7}}, "2025-03-10", "2025-03-08"},
      {{{"recurrence_mode", "fixed"}, {"interval_days", 30}}, "2025-02-20", "2025-03-31"},
      {{{"is_one_time", true}}, "2025-03-10", "2025-03-10"},
  };
  for (const auto& c : cases) {
    Json body = c.schedule;
    body["next_due_date"] = "2025-03-01";
    const std::string id = create_schedule(body)["id"];
    auto r = complete_ok(id, {{"completed_at", c.completed_at}});
    // The schedule is streamed on failure to show which mode broke.
    EXPECT_EQ(r["schedule"]["next_due_date"], c.next_due) << c.schedule;
    EXPECT_EQ(r["schedule"]["last_completed_at"], c.completed_at);
    // The log keeps the due date and last completion from before the check-in, which is what undo
    // restores.
    EXPECT_EQ(r["log"]["prev_due_date"], "2025-03-01");
    EXPECT_TRUE(r["log"]["prev_last_completed_at"].is_null());
    // A check-in leaves schedule_version at 1; snoozing is what raises it.
    EXPECT_EQ(r["schedule"]["schedule_version"], 1);
    EXPECT_EQ(r["schedule"]["enabled"], c.schedule.contains("is_one_time") ? 0 : 1);
  }

  // Fixed mode with a stored due date that is no date counts from the check-in.
  const std::string odd = create_schedule({{"recurrence_mode", "fixed"}})["id"];
  // A due date that is not a date cannot anchor fixed mode, so it counts from the check-in: 03-10
  // plus 7 gives 03-17.
  db_.exec("UPDATE care_schedules SET next_due_date = 'soon' WHERE id = '" + odd + "'");
  EXPECT_EQ(complete_ok(odd, {{"completed_at", "2025-03-10"}})["schedule"]["next_due_date"],
            "2025-03-17");
}

TEST_F(CareCheckin, CompletionDateDefaultsToTodayUtc) {
  const std::string id = create_schedule(Json::object())["id"];
  set_today("2025-06-02");
  // The local date is a day ahead of UTC, and the check-in must still use the UTC day.
  set_local_date("2025-06-03");  // the check-in ignores the local date
  struct Case {
    std::string body;  // "" sends no body at all
    std::string date;
    std::string via;
  };
  // Text not in YYYY-MM-DD shape, like 2025-3-10, falls back to today instead of being refused,
  // and its channel still applies; an empty date also means today; a null or missing channel means
  // desktop.
  const std::vector<Case> cases = {
      {"", "2025-06-02", "desktop"},
      {"{}", "2025-06-02", "desktop"},
      {R"({"notes":"ok"})", "2025-06-02", "desktop"},
      {R"({"completed_at":"2025-3-10","completed_via":"web"})", "2025-06-02", "web"},
      {R"({"completed_at":""})", "2025-06-02", "desktop"},
      {R"({"completed_at":"2025-03-10","completed_via":null})", "2025-03-10", "desktop"},
  };
  for (const auto& c : cases) {
    tick();
    // An empty case sends no body at all, not an empty string.
    auto r = c.body.empty() ? srv_.post_empty("/api/v1/schedules/" + id + "/complete")
                            : srv_.post("/api/v1/schedules/" + id + "/complete", c.body);
    ASSERT_EQ(r.status, 200) << c.body << r.body;
    EXPECT_EQ(r.json()["log"]["completed_at"], c.date) << c.body;
    EXPECT_EQ(r.json()["log"]["completed_via"], c.via) << c.body;
    EXPECT_TRUE(r.json()["log"]["actor_name"].is_null());
  }
}

TEST_F(CareCheckin, RefusalsChangeNothing) {
  const std::string item = create_item({{"quantity", 5}})["id"];
  const std::string id = create_schedule({{"pet_id", "PET1"},
                                          {"linked_inventory_id", item},
                                          {"consume_quantity", 1},
                                          {"sync_to_health_record", true}})["id"];
  // A well-shaped date that does not exist is refused, unlike the misshaped text that falls back
  // to today.
  expect_error(complete(id, {{"completed_at", "2025-13-40"}}), 400, "VALIDATION_ERROR",
               "完成日期格式須為 YYYY-MM-DD");
  // An unknown schedule gives 404.
  expect_error(complete("NOPE"), 404, "NOT_FOUND", "找不到該護理計畫");
  // An unknown channel fails the log's check; everything before it rolls back.
  EXPECT_EQ(complete(id, {{"completed_via", "phone"}}).status, 500);
  // The failed insert of the log rolled back the health record, the stock taken and the due date
  // written before it.
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM care_logs"), 0);
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM health_records"), 0);
  EXPECT_EQ(stock(item), 5.0);
  EXPECT_EQ(schedule_row(id)["next_due_date"], "2025-03-01");
  // An empty-string body is refused, unlike a request with no body.
  EXPECT_EQ(srv_.post("/api/v1/schedules/" + id + "/complete", "").status, 400);
}

// With a one-day interval and three reminder times, the task stays due on the day until the third
// valid check-in of that day.
TEST_F(CareCheckin, SeveralTimesADayStaysDueUntilTheLastCheckin) {
  const std::string id =
      create_schedule({{"interval_days", 1}, {"remind_times", {"08:00", "13:00", "20:00"}}})["id"];
  const Json on = {{"completed_at", "2025-03-10"}};
  // First valid check-in: still due on 03-10.
  EXPECT_EQ(complete_ok(id, on)["schedule"]["next_due_date"], "2025-03-10");
  const std::string second = complete_ok(id, on)["log"]["id"];
  // Undone and deleted check-ins of the day do not count.
  ASSERT_EQ(undo(second).status, 200);
  const std::string third = complete_ok(id, on)["log"]["id"];
  ASSERT_EQ(srv_.del("/api/v1/care-logs/" + third).status, 204);
  // The undone and deleted check-ins do not count, so this is only the second valid one: still
  // due.
  EXPECT_EQ(complete_ok(id, on)["schedule"]["next_due_date"], "2025-03-10");
  // The third valid check-in moves the task to 03-11; a fourth keeps 03-11, because dynamic mode
  // counts from the check-in day.
  EXPECT_EQ(complete_ok(id, on)["schedule"]["next_due_date"], "2025-03-11");
  EXPECT_EQ(complete_ok(id, on)["schedule"]["next_due_date"], "2025-03-11");

  auto list = srv_.get("/api/v1/schedules").json();
  // Four valid check-ins today out of six: the undone one and the deleted one are not counted.
  EXPECT_EQ(list[0]["today_completed_count"], 4);
  EXPECT_EQ(list[0]["streak_days"], 1);

  // Every other day with three times, or an unreadable list: moves at once.
  const std::string two_days =
      create_schedule({{"interval_days", 2}, {"remind_times", {"08:00", "13:00", "20:00"}}})["id"];
  // The several-a-day rule applies only to one-day intervals: a two-day interval moves at once to
  // 03-12.
  EXPECT_EQ(complete_ok(two_days, on)["schedule"]["next_due_date"], "2025-03-12");
  const std::string broken = create_schedule({{"interval_days", 1}})["id"];
  // A reminder list that is cut off cannot be read, so the task moves at once as if it had one
  // time.
  db_.exec("UPDATE care_schedules SET remind_times_json = '[\"08:00\",' WHERE id = '" + broken +
           "'");
  EXPECT_EQ(complete_ok(broken, on)["schedule"]["next_due_date"], "2025-03-11");
}

TEST_F(CareCheckin, StockTakenWarnsAtTheThresholdAndUndoReturnsIt) {
  struct Case {
    double quantity;
    double consume;
    double threshold;
    double remaining;
    double taken;
    bool warning;
  };
  // Fields are quantity, consume, threshold, remaining, taken and warning. Taking 5 from 3 takes
  // only 3 and empties the stock; a remaining 9 with threshold 9 warns, because reaching the
  // threshold counts; 2 left with threshold 0 does not warn.
  const std::vector<Case> cases = {
      {3, 5, 1, 0, 3, true},
      {10, 1, 1, 9, 1, false},
      {10, 1, 9, 9, 1, true},
      {2.5, 0.5, 0, 2, 0.5, false},
      // A negative stock (the API stores none, a peer or an archive can):
      // nothing to take, and nothing raised.
      {-5, 1, 1, -5, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.quantity << " less " << c.consume);
    const Json item = create_item({{"quantity", c.quantity}, {"low_stock_threshold", c.threshold}});
    const std::string item_id = item["id"];
    // Past the API's clamp of negatives.
    db_.exec("UPDATE inventory_items SET quantity = " + std::to_string(c.quantity) +
             " WHERE id = '" + item_id + "'");
    const std::string id =
        create_schedule({{"linked_inventory_id", item_id}, {"consume_quantity", c.consume}})["id"];
    // complete() returns the raw reply, which keeps the body text for the key-order check.
    auto raw = complete(id);
    ASSERT_EQ(raw.status, 200) << raw.body;
    const Json r = raw.json();
    if (c.warning) {
      // When a warning is present, the reply keeps this exact key order across the log, the
      // schedule and the warning.
      expect_key_order(raw.body, {"log",
                                  "id",
                                  "schedule_id",
                                  "pet_id",
                                  "completed_at",
                                  "completed_via",
                                  "actor_name",
                                  "prev_due_date",
                                  "prev_last_completed_at",
                                  "consumed_inventory_id",
                                  "consumed_quantity",
                                  "synced_health_record_id",
                                  "reverted_at",
                                  "notes",
                                  "created_at",
                                  "schedule",
                                  "low_stock_warning",
                                  "inventory_id",
                                  "name",
                                  "remaining_quantity",
                                  "unit",
                                  "low_stock_threshold"});
    }
    EXPECT_EQ(stock(item_id), c.remaining);
    EXPECT_EQ(r["log"]["consumed_inventory_id"], item_id);
    // The log records only what was actually taken, which is less than the dose when the stock is
    // short.
    EXPECT_EQ(r["log"]["consumed_quantity"], c.taken);
    if (c.warning) {
      const auto& w = r["low_stock_warning"];
      EXPECT_EQ(w["inventory_id"], item_id);
      EXPECT_EQ(w["name"], "貓砂");
      EXPECT_EQ(w["remaining_quantity"], c.remaining);
      EXPECT_EQ(w["unit"], "包");
      EXPECT_EQ(w["low_stock_threshold"], c.threshold);
    } else {
      // Without a warning the key is still present and holds null.
      EXPECT_TRUE(r["low_stock_warning"].is_null()) << r;
    }
    ASSERT_EQ(undo(r["log"]["id"]).status, 200);
    // Undo gives back exactly what the log says was taken, restoring the starting quantity.
    EXPECT_EQ(stock(item_id), c.quantity);
  }
}

// The reply is built from what the check-in wrote, not read back: it must be
// the rows as stored, byte for byte (numbers keep their stored types).
TEST_F(CareCheckin, ReplyIsTheRowsAsStored) {
  // The three schedules cover a pet with stock, a note and a health record, a one-time task with
  // reminder times, and a daily task that stays due after one check-in.
  const std::string item = create_item({{"quantity", 2}, {"low_stock_threshold", 1}})["id"];
  const std::vector<Json> schedules = {
      {{"pet_id", "PET1"},
       {"linked_inventory_id", item},
       {"consume_quantity", 1},
       {"sync_to_health_record", true},
       {"notes", "n"}},
      {{"is_one_time", true}, {"remind_times", {"08:00", "20:00"}}},
      {{"interval_days", 1}, {"remind_times", {"08:00", "20:00"}}},
  };
  for (const auto& body : schedules) {
    const std::string id = create_schedule(body)["id"];
    const Json r = complete_ok(id, {{"completed_at", "2025-03-09"}, {"notes", "吃完了"}});
    // The newest log heads the list, and its JSON text must equal the one in the check-in reply.
    EXPECT_EQ(srv_.get("/api/v1/care-logs").json()[0].dump(), r["log"].dump()) << body;
    Json stored;
    for (const auto& s : srv_.get("/api/v1/schedules").json()) {
      if (s["id"] == id) stored = s;
    }
    ASSERT_TRUE(stored.is_object()) << body;
    // Each key of the reply's schedule must serialise exactly as the listed schedule does, number
    // types included.
    for (const auto& [key, value] : r["schedule"].items()) {
      EXPECT_EQ(stored[key].dump(), value.dump()) << key << " of " << body;
    }
  }
}

TEST_F(CareCheckin, StockEdgeCases) {
  // Empty stock: nothing taken, nothing to give back.
  const std::string empty = create_item({{"quantity", 0}})["id"];
  const std::string a =
      create_schedule({{"linked_inventory_id", empty}, {"consume_quantity", 1}})["id"];
  auto r = complete_ok(a);
  // An empty stock takes nothing, yet the log still names the item it tried to take from.
  EXPECT_EQ(r["log"]["consumed_quantity"], 0.0);
  EXPECT_EQ(r["log"]["consumed_inventory_id"], empty);
  ASSERT_EQ(undo(r["log"]["id"]).status, 200);
  EXPECT_EQ(stock(empty), 0.0);

  // No consumption: the item is left alone.
  const std::string kept = create_item({{"quantity", 4}})["id"];
  const std::string b = create_schedule({{"linked_inventory_id", kept}})["id"];
  r = complete_ok(b);
  // With no dose set, the log names no item and the stock stays at 4.
  EXPECT_TRUE(r["log"]["consumed_inventory_id"].is_null());
  EXPECT_EQ(r["log"]["consumed_quantity"], 0.0);
  EXPECT_EQ(stock(kept), 4.0);

  // A soft-deleted item still gives up its stock.
  ASSERT_EQ(srv_.del("/api/v1/inventory/" + kept).status, 204);
  const std::string c =
      create_schedule({{"linked_inventory_id", kept}, {"consume_quantity", 1.5}})["id"];
  complete_ok(c);
  // 4 less 1.5 leaves 2.5 even on the soft-deleted item.
  EXPECT_EQ(stock(kept), 2.5);
}

// The stock stays a number the replies can show: a check-in or an undo whose
// result would not be finite is refused and changes nothing.
TEST_F(CareCheckin, StockThatWouldNotBeFiniteIsRefused) {
  // 1e308 can be taken from the largest double without leaving the finite range, but giving it
  // back to a stock already at the maximum cannot.
  constexpr double kMax = std::numeric_limits<double>::max();
  const std::string kRefused = "庫存數量超出可記錄的範圍，請先修改該庫存品項的數量";
  const std::string item = create_item({{"quantity", kMax}})["id"];
  const std::string id =
      create_schedule({{"linked_inventory_id", item}, {"consume_quantity", 1e308}})["id"];
  // The check-in takes 1e308; the PATCH then sets the stock back to the largest double.
  const std::string log = complete_ok(id)["log"]["id"];
  ASSERT_EQ(
      srv_.patch("/api/v1/inventory/" + item, R"({"quantity":1.7976931348623157e308})").status,
      200);
  // Snapshots of the schedule and of the item's stamp prove the refusal wrote nothing.
  const Json due = schedule_row(id);
  const std::string updated =
      db_.scalar("SELECT updated_at FROM inventory_items WHERE id = '" + item + "'");

  // Giving back 1e308 would overflow.
  expect_error(undo(log), 400, "VALIDATION_ERROR", kRefused);
  EXPECT_EQ(exact_stock(item), kMax);
  EXPECT_EQ(schedule_row(id), due);
  // The log is not marked reverted; the scalar helper returns the text NULL for a null column.
  EXPECT_EQ(db_.scalar("SELECT reverted_at FROM care_logs WHERE id = '" + log + "'"), "NULL");
  EXPECT_EQ(db_.scalar("SELECT updated_at FROM inventory_items WHERE id = '" + item + "'"),
            updated);
  // The task goes on being checked in.
  EXPECT_EQ(complete(id).status, 200);

  // A stock stored as infinity by an earlier build: the check-in is refused
  // too, instead of failing on the amount it would record.
  db_.exec("UPDATE inventory_items SET quantity = 9e999 WHERE id = '" + item + "'");
  const std::size_t logs = srv_.get("/api/v1/care-logs").json().size();
  const Json before = schedule_row(id);
  // With an infinite stock the check-in is refused with the same message and adds no log.
  expect_error(complete(id), 400, "VALIDATION_ERROR", kRefused);
  EXPECT_EQ(srv_.get("/api/v1/care-logs").json().size(), logs);
  EXPECT_EQ(schedule_row(id), before);
}

TEST_F(CareCheckin, HealthRecordWrittenForPetsAndTombstonedByUndo) {
  const std::string id = create_schedule({{"pet_id", "PET1"},
                                          {"title", "心絲蟲藥"},
                                          {"category", "deworming"},
                                          {"sync_to_health_record", true}})["id"];
  // The completion date and notes are copied into the synced health record.
  auto r = complete_ok(id, {{"completed_at", "2025-03-09"}, {"notes", "吃完了"}});
  const std::string record = r["log"]["synced_health_record_id"];
  auto hr = row("health_records",
                {"pet_id", "record_type", "title", "recorded_at", "show_on_weight_chart",
                 "attachment_urls", "notes", "deleted_at"},
                "id = '" + record + "'");
  // record_type comes from the category, recorded_at is the completion date, the record shows on
  // the weight chart and its attachment list is empty.
  EXPECT_EQ(hr, Json({{"pet_id", "PET1"},
                      {"record_type", "deworming"},
                      {"title", "心絲蟲藥"},
                      {"recorded_at", "2025-03-09"},
                      {"show_on_weight_chart", 1},
                      {"attachment_urls", "[]"},
                      {"notes", "吃完了"},
                      {"deleted_at", nullptr}}));

  auto u = undo(r["log"]["id"]);
  ASSERT_EQ(u.status, 200) << u.body;
  // Undo stamps reverted_at but keeps the link to the record it took back.
  EXPECT_FALSE(u.json()["reverted_at"].is_null());
  EXPECT_EQ(u.json()["synced_health_record_id"], record);
  // The row stays as a tombstone, so the removal travels with the LAN exchange.
  EXPECT_NE(db_.scalar("SELECT deleted_at FROM health_records WHERE id = '" + record + "'"),
            "NULL");
  // The tombstoned record is gone from the pet's health list.
  EXPECT_TRUE(srv_.get("/api/v1/pets/PET1/health-records").json().empty());

  // Categories outside the record types map to "other"; shared schedules write none.
  const std::string grooming = create_schedule(
      {{"pet_id", "PET1"}, {"category", "grooming"}, {"sync_to_health_record", true}})["id"];
  // grooming is not a record type, so the record falls back to other.
  const std::string rec2 = complete_ok(grooming)["log"]["synced_health_record_id"];
  EXPECT_EQ(db_.scalar("SELECT record_type FROM health_records WHERE id = '" + rec2 + "'"),
            "other");
  const std::string shared = create_schedule({{"sync_to_health_record", true}})["id"];
  auto s = complete_ok(shared);
  EXPECT_TRUE(s["log"]["synced_health_record_id"].is_null());
  EXPECT_TRUE(s["log"]["pet_id"].is_null());
  // Only two records exist, the tombstoned one and the grooming one, because the household task
  // wrote none.
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM health_records"), 2);
}

// The check-ins on 03-08 and 03-10 leave the task due on 03-17, dynamic from the later one.
TEST_F(CareCheckin, UndoTakesBackOnlyTheNewestCheckin) {
  const std::string id = create_schedule({{"pet_id", "PET1"}})["id"];
  const std::string a = complete_ok(id, {{"completed_at", "2025-03-08"}})["log"]["id"];
  const std::string b = complete_ok(id, {{"completed_at", "2025-03-10"}})["log"]["id"];
  EXPECT_EQ(schedule_row(id)["next_due_date"], "2025-03-17");

  // The older check-in cannot be undone while a newer one still stands.
  expect_error(undo(a), 400, "VALIDATION_ERROR", "僅支援撤銷該護理任務最近一次有效打卡");
  ASSERT_EQ(undo(b).status, 200);
  // Undoing b restores what b saw: due on 03-15 from a's check-in on 03-08, and last completed on
  // 03-08.
  EXPECT_EQ(schedule_row(id)["next_due_date"], "2025-03-15");
  EXPECT_EQ(schedule_row(id)["last_completed_at"], "2025-03-08");
  // A second undo of the same check-in is refused with its own message.
  expect_error(undo(b), 400, "VALIDATION_ERROR", "該筆打卡紀錄已經撤銷過了");
  ASSERT_EQ(undo(a).status, 200);
  // Undoing a then returns the task to its default due date with no completion.
  EXPECT_EQ(schedule_row(id)["next_due_date"], "2025-03-01");
  EXPECT_TRUE(schedule_row(id)["last_completed_at"].is_null());
  expect_error(undo("NOPE"), 404, "NOT_FOUND", "找不到該打卡紀錄");

  // A deleted newest check-in still blocks the older one and can be undone.
  const std::string c = complete_ok(id)["log"]["id"];
  const std::string d = complete_ok(id)["log"]["id"];
  // Deleting the newest check-in does not count as undoing it.
  ASSERT_EQ(srv_.del("/api/v1/care-logs/" + d).status, 204);
  expect_error(undo(c), 400, "VALIDATION_ERROR", "僅支援撤銷該護理任務最近一次有效打卡");
  // A deleted check-in can still be undone, and that frees the older one.
  EXPECT_EQ(undo(d).status, 200);
  EXPECT_EQ(undo(c).status, 200);
}

// A care write is stamped just after the newest stamp among the rows it
// changes or takes back and its task's latest check-in, when one of them is
// ahead of this clock (a device whose clock runs ahead wrote it); with every
// stamp behind, it is stamped now. So the write wins wherever the newer of
// two copies of a row wins.
TEST_F(CareCheckin, CareWritesAreStampedAfterWhatTheyReplace) {
  // One millisecond past this stamp is what every write must use when some row is ahead.
  const std::string ahead = "2025-03-10T12:10:00.000Z";
  enum class Write { CheckIn, Undo, Snooze, Delete };
  const struct {
    const char* what;
    // The row stamped ahead ("" for none): the task, its item, its first
    // check-in or that check-in's record.
    std::string table;
    std::string column;
    Write write;
  } cases[] = {
      {"check-in, every stamp behind", "", "", Write::CheckIn},
      {"check-in after its task", "care_schedules", "updated_at", Write::CheckIn},
      {"check-in after its item", "inventory_items", "updated_at", Write::CheckIn},
      {"check-in after the task's latest check-in", "care_logs", "created_at", Write::CheckIn},
      {"undo, every stamp behind", "", "", Write::Undo},
      {"undo after its task", "care_schedules", "updated_at", Write::Undo},
      {"undo after its item", "inventory_items", "updated_at", Write::Undo},
      {"undo after its record", "health_records", "updated_at", Write::Undo},
      {"undo after its check-in", "care_logs", "created_at", Write::Undo},
      {"undo after its check-in's deletion", "care_logs", "deleted_at", Write::Undo},
      {"snooze, every stamp behind", "", "", Write::Snooze},
      {"snooze after its task", "care_schedules", "updated_at", Write::Snooze},
      {"snooze after the task's latest check-in", "care_logs", "created_at", Write::Snooze},
      {"deletion, every stamp behind", "", "", Write::Delete},
      {"deletion after its check-in", "care_logs", "created_at", Write::Delete},
      {"deletion after its check-in's undo", "care_logs", "reverted_at", Write::Delete},
  };
  // Each case builds a fresh item, task and first check-in, so one case's stamps cannot leak into
  // the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string item = create_item({{"quantity", 10}})["id"];
    const std::string task = create_schedule({{"pet_id", "PET1"},
                                              {"sync_to_health_record", true},
                                              {"consume_quantity", 1},
                                              {"linked_inventory_id", item}})["id"];
    const auto first = complete_ok(task)["log"];
    const std::string log = first["id"];
    const std::string record = first["synced_health_record_id"];
    // The undo and the deletion happen before the clock is wound back, so their stamps are the
    // ones pushed ahead.
    if (c.column == "reverted_at") {
      ASSERT_EQ(undo(log).status, 200);
    }
    if (c.column == "deleted_at") {
      ASSERT_EQ(srv_.del("/api/v1/care-logs/" + log).status, 204);
    }
    if (!c.table.empty()) {
      // Chooses which row to push ahead from the case's table; every remaining table means the
      // first check-in.
      const std::string id = c.table == "care_schedules"    ? task
                             : c.table == "inventory_items" ? item
                             : c.table == "health_records"  ? record
                                                            : log;
      db_.exec("UPDATE " + c.table + " SET " + c.column + " = '" + ahead + "' WHERE id = '" + id +
               "'");
    }

    tick();
    // The stamps the write wrote, as (table, column, id).
    std::vector<std::array<std::string, 3>> written;
    switch (c.write) {
      case Write::CheckIn: {
        auto r = srv_.post("/api/v1/schedules/" + task + "/complete", "{}");
        ASSERT_EQ(r.status, 200) << r.body;
        const auto reply = r.json()["log"];
        const std::string new_record = reply["synced_health_record_id"];
        // A check-in stamps its log, the new record's creation and update, the task and the item.
        written = {{"care_logs", "created_at", reply["id"]},
                   {"health_records", "created_at", new_record},
                   {"health_records", "updated_at", new_record},
                   {"care_schedules", "updated_at", task},
                   {"inventory_items", "updated_at", item}};
        break;
      }
      case Write::Undo: {
        auto r = srv_.post_empty("/api/v1/care-logs/" + log + "/undo");
        ASSERT_EQ(r.status, 200) << r.body;
        // An undo stamps reverted_at, tombstones the record, and touches the task and the item.
        written = {{"care_logs", "reverted_at", log},
                   {"health_records", "updated_at", record},
                   {"health_records", "deleted_at", record},
                   {"care_schedules", "updated_at", task},
                   {"inventory_items", "updated_at", item}};
        break;
      }
      case Write::Snooze:
        ASSERT_EQ(srv_.post_empty("/api/v1/schedules/" + task + "/snooze").status, 200);
        written = {{"care_schedules", "updated_at", task}};
        break;
      case Write::Delete:
        ASSERT_EQ(srv_.del("/api/v1/care-logs/" + log).status, 204);
        written = {{"care_logs", "deleted_at", log}};
        break;
    }
    std::string stamps;
    for (const auto& [table, column, id] : written) {
      // UNION drops duplicate values, so the group_concat yields a single stamp only when every
      // written column holds the same value.
      stamps += std::string(stamps.empty() ? "" : " UNION ") + "SELECT " + column + " AS s FROM " +
                table + " WHERE id = '" + id + "'";
    }
    EXPECT_EQ(db_.scalar("SELECT group_concat(s) FROM (" + stamps + ")"),
              c.table.empty() ? tavvik::util::format_iso_utc_ms(fake_->now_ms())
                              : "2025-03-10T12:10:00.001Z");
  }
}

TEST_F(CareCheckin, UndoSwitchesAOneTimeTaskBackOn) {
  const std::string id = create_schedule({{"pet_id", "PET1"}, {"is_one_time", true}})["id"];
  const std::string log = complete_ok(id)["log"]["id"];
  // The check-in switched the one-time task off.
  EXPECT_EQ(schedule_row(id)["enabled"], 0);
  ASSERT_EQ(undo(log).status, 200);
  EXPECT_EQ(schedule_row(id)["enabled"], 1);
  // Undo switches it back on and restores the default due date.
  EXPECT_EQ(schedule_row(id)["next_due_date"], "2025-03-01");

  // Archiving switched the pet's tasks off on purpose: the undo keeps it off.
  const std::string log2 = complete_ok(id)["log"]["id"];
  // Archived directly in SQL, so that the undo has to notice the archived state by itself.
  db_.exec("UPDATE pets SET status = 'archived' WHERE id = 'PET1'");
  ASSERT_EQ(undo(log2).status, 200);
  EXPECT_EQ(schedule_row(id)["enabled"], 0);
}

// Only the check-in that switched a one-time task off switches it back on
// when undone; a task that something else had switched off stays off.
TEST_F(CareCheckin, UndoSwitchesOnOnlyWhatItsCheckinSwitchedOff) {
  const Json vaccine = {{"pet_id", "PET1"},      {"title", "狂犬病疫苗"},
                        {"category", "vaccine"}, {"interval_days", 1},
                        {"is_one_time", true},   {"next_due_date", "2027-02-20"}};
  const std::string id = create_schedule(vaccine)["id"];
  // Completing on the due day sets next_due to 2027-02-20 and switches the task off.
  const std::string done = complete_ok(id, {{"completed_at", "2027-02-20"}})["log"]["id"];
  // A second tap on the finished task's card, taken back.
  const std::string mistap = complete_ok(id, {{"completed_at", "2027-02-28"}})["log"]["id"];
  ASSERT_EQ(undo(mistap).status, 200);
  EXPECT_EQ(schedule_row(id)["enabled"], 0);
  // The due date goes back to what the misplaced check-in found, not to the task's original due
  // date.
  EXPECT_EQ(schedule_row(id)["next_due_date"], "2027-02-20");
  ASSERT_EQ(undo(done).status, 200);
  // Undoing the check-in that switched the task off switches it back on and clears the completion.
  EXPECT_EQ(schedule_row(id)["enabled"], 1);
  EXPECT_TRUE(schedule_row(id)["last_completed_at"].is_null());

  add_pet("PET2");
  struct Case {
    const char* what;
    std::string pet;
    std::vector<std::pair<std::string, std::string>> switch_off;  // PATCH path and body
  };
  // Restoring the pet does not switch its task back on, and the check is made before the check-in.
  const std::vector<Case> cases = {
      {"switched off by PATCH", "PET1", {{"/api/v1/schedules/{id}", R"({"enabled":false})"}}},
      {"switched off by archiving the pet, then restored",
       "PET2",
       {{"/api/v1/pets/PET2", R"({"status":"archived"})"},
        {"/api/v1/pets/PET2", R"({"status":"active"})"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json body = vaccine;
    body["pet_id"] = c.pet;
    const std::string task = create_schedule(body)["id"];
    for (auto [path, patch] : c.switch_off) {
      // path is a per-iteration copy, so replacing the placeholder with the task's id leaves the
      // case table untouched.
      if (const auto at = path.find("{id}"); at != std::string::npos) path.replace(at, 4, task);
      ASSERT_EQ(srv_.patch(path, patch).status, 200) << path;
    }
    ASSERT_EQ(schedule_row(task)["enabled"], 0);
    const std::string log = complete_ok(task, {{"completed_at", "2027-02-28"}})["log"]["id"];
    ASSERT_EQ(undo(log).status, 200);
    // The check-in on a task that was already off did not switch it off, so its undo leaves it
    // off.
    EXPECT_EQ(schedule_row(task)["enabled"], 0);
    EXPECT_EQ(schedule_row(task)["next_due_date"], "2027-02-20");
  }
}

// Dates stop at 9999-12-31: a later one has five year digits and sorts
// before every real date.
TEST_F(CareCheckin, DueDatesStopAtTheLastDayOfYear9999) {
  struct Case {
    Json schedule;
    std::string completed_at;
  };
  // A one-day step past the last day, a fixed 30-day step from 9999-12-20, and 3650 days from
  // 9995-01-02 all land past 9999-12-31 and stop there.
  const std::vector<Case> cases = {
      {{{"interval_days", 1}, {"next_due_date", "9999-12-31"}}, "9999-12-31"},
      {{{"recurrence_mode", "fixed"}, {"interval_days", 30}, {"next_due_date", "9999-12-20"}},
       "9999-12-20"},
      {{{"interval_days", 3650}}, "9995-01-02"},
  };
  for (const auto& c : cases) {
    const std::string id = create_schedule(c.schedule)["id"];
    const Json r = complete_ok(id, {{"completed_at", c.completed_at}});
    EXPECT_EQ(r["schedule"]["next_due_date"], "9999-12-31") << c.schedule;
    // The cap holds in the stored row as well as in the reply.
    EXPECT_EQ(schedule_row(id)["next_due_date"], "9999-12-31") << c.schedule;
  }

  const struct {
    std::string due;
    std::string body;
  } snoozes[] = {{"9999-12-31", ""}, {"9999-12-30", R"({"days":5})"}};
  for (const auto& s : snoozes) {
    const std::string id = create_schedule({{"next_due_date", s.due}})["id"];
    auto r = s.body.empty() ? srv_.post_empty("/api/v1/schedules/" + id + "/snooze")
                            : srv_.post("/api/v1/schedules/" + id + "/snooze", s.body);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["next_due_date"], "9999-12-31") << s.due;
  }

  // Such a task lists after one due today.
  const std::string today = create_schedule({{"next_due_date", "2025-03-10"}})["id"];
  // The capped task sorts after the one due today, which lists first.
  EXPECT_EQ(srv_.get("/api/v1/schedules").json()[0]["id"], today);
}

// Doses typed with decimals end on the quantities a person would write: the
// stock runs out exactly, and the low-stock warning of an empty stock comes
// with the dose that empties it. Undos give back exactly what was there.
TEST_F(CareCheckin, DecimalDosesEndOnTheQuantityAPersonWrites) {
  struct Case {
    double quantity;
    double dose;
    std::vector<double> left;  // after each check-in
  };
  // Each case ends with the stock at exactly zero, with no tiny remainder left by the binary sums.
  const std::vector<Case> cases = {
      {1, 0.1, {0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1, 0}},
      {1, 0.3, {0.7, 0.4, 0.1, 0}},
      {0.7, 0.2, {0.5, 0.3, 0.1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.quantity << " by " << c.dose);
    const std::string item =
        create_item({{"quantity", c.quantity}, {"low_stock_threshold", 0}})["id"];
    const std::string id =
        create_schedule({{"linked_inventory_id", item}, {"consume_quantity", c.dose}})["id"];
    std::vector<std::string> logs;
    double before = c.quantity;
    for (std::size_t i = 0; i < c.left.size(); ++i) {
      const Json r = complete_ok(id);
      logs.push_back(r["log"]["id"]);
      // exact_stock compares the stored value itself, so 0.7 must be 0.7 and not a neighbouring
      // double.
      EXPECT_EQ(exact_stock(item), c.left[i]) << "check-in " << i + 1;
      // Each dose takes the smaller of the dose and the stock that was there.
      EXPECT_EQ(r["log"]["consumed_quantity"].get<double>(), std::min(c.dose, before))
          << "check-in " << i + 1;
      // With a threshold of 0 only the dose that empties the stock warns.
      EXPECT_EQ(r["low_stock_warning"].is_null(), c.left[i] != 0) << "check-in " << i + 1;
      before = c.left[i];
    }
    // Runs i from the last index down to 0, undoing newest first, as undo allows only the newest
    // check-in.
    for (std::size_t i = logs.size(); i-- > 0;) {
      ASSERT_EQ(undo(logs[i]).status, 200);
      // Each undo restores the stock seen before that check-in, exactly.
      EXPECT_EQ(exact_stock(item), i == 0 ? c.quantity : c.left[i - 1]) << "undo " << i + 1;
    }
  }
}

TEST_F(CareCheckin, OversizedStoredIntervalIsClamped) {
  // Rows from an import or the LAN exchange may carry any interval.
  const std::string id = create_schedule(Json::object())["id"];
  // The largest 64-bit interval is clamped to 3650 days: 2025-03-10 plus 3650 days gives
  // 2035-03-08.
  db_.exec("UPDATE care_schedules SET interval_days = 9223372036854775807 WHERE id = '" + id + "'");
  auto r = complete_ok(id, {{"completed_at", "2025-03-10"}});
  EXPECT_EQ(r["schedule"]["next_due_date"], "2035-03-08");  // + 3650 days
  // A negative interval acts as zero days, so the task stays due on the check-in day.
  db_.exec("UPDATE care_schedules SET interval_days = -40 WHERE id = '" + id + "'");
  r = complete_ok(id, {{"completed_at", "2025-03-10"}});
  EXPECT_EQ(r["schedule"]["next_due_date"], "2025-03-10");
  // The schedule list still loads with such values stored.
  EXPECT_EQ(srv_.get("/api/v1/schedules").status, 200);
}

TEST_F(CareCheckin, SnoozeMovesFromTheLaterOfDueDateAndToday) {
  const std::string overdue = create_schedule({{"next_due_date", "2025-03-05"}})["id"];
  auto r = srv_.post_empty("/api/v1/schedules/" + overdue + "/snooze");
  ASSERT_EQ(r.status, 200) << r.body;
  // The overdue task moves from today, the later of 03-05 and 03-10: plus the default 2 days gives
  // 03-12.
  EXPECT_EQ(r.json()["next_due_date"], "2025-03-12");
  // A snooze raises schedule_version and answers with the schedule's 20 fields.
  EXPECT_EQ(r.json()["schedule_version"], 2);
  EXPECT_EQ(r.json().size(), 20u);

  const std::string future = create_schedule({{"next_due_date", "2025-03-20"}})["id"];
  r = srv_.post("/api/v1/schedules/" + future + "/snooze", R"({"days":3})");
  // A future due date is the base: 03-20 plus 3 gives 03-23, null days means the default 2 giving
  // 03-25, and 90 days gives 06-23.
  EXPECT_EQ(r.json()["next_due_date"], "2025-03-23");
  r = srv_.post("/api/v1/schedules/" + future + "/snooze", R"({"days":null})");
  EXPECT_EQ(r.json()["next_due_date"], "2025-03-25");
  r = srv_.post("/api/v1/schedules/" + future + "/snooze", R"({"days":90})");
  EXPECT_EQ(r.json()["next_due_date"], "2025-06-23");
  // Three successful snoozes have taken the version from 1 to 4.
  EXPECT_EQ(r.json()["schedule_version"], 4);

  // 0, -1 and 91 fall outside 1 to 90 and are refused.
  for (const char* days : {"0", "-1", "91"}) {
    expect_error(srv_.post("/api/v1/schedules/" + future + "/snooze",
                           std::string(R"({"days":)") + days + "}"),
                 400, "VALIDATION_ERROR", "推遲天數須介於 1 至 90 天");
  }
  // The refused snoozes left the version at 4.
  EXPECT_EQ(schedule_row(future)["schedule_version"], 4);
  expect_error(srv_.post_empty("/api/v1/schedules/NOPE/snooze"), 404, "NOT_FOUND",
               "找不到該護理計畫");
  // A fractional day count is refused by the framework with 422.
  EXPECT_EQ(srv_.post("/api/v1/schedules/" + future + "/snooze", R"({"days":1.5})").status, 422);
  // Snoozing writes no check-in logs.
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM care_logs"), 0);
}

TEST_F(CareCheckin, CareLogListAndDelete) {
  const std::string id = create_schedule(Json::object())["id"];
  std::vector<std::string> logs;
  // 53 check-ins of one day.
  for (int i = 0; i < 53; ++i) logs.push_back(complete_ok(id)["log"]["id"]);
  ASSERT_EQ(undo(logs.back()).status, 200);
  // logs[51] is deleted, and a second delete of it gives 404 with its own message.
  ASSERT_EQ(srv_.del("/api/v1/care-logs/" + logs[51]).status, 204);
  expect_error(srv_.del("/api/v1/care-logs/" + logs[51]), 404, "NOT_FOUND", "找不到該筆打卡紀錄");

  auto list = srv_.get("/api/v1/care-logs").json();
  // The list holds at most 50 entries, newest first, and leaves out the deleted check-in.
  ASSERT_EQ(list.size(), 50u);
  EXPECT_EQ(list[0]["id"], logs[52]);  // reverted ones stay listed
  EXPECT_FALSE(list[0]["reverted_at"].is_null());
  // The deleted logs[51] is skipped, so logs[50] follows the reverted logs[52], and the fiftieth
  // entry is logs[2].
  EXPECT_EQ(list[1]["id"], logs[50]);
  EXPECT_EQ(list[49]["id"], logs[2]);
  // Deleting takes nothing back.
  EXPECT_EQ(schedule_row(id)["last_completed_at"], "2025-03-10");
}

}  // namespace
