// Weight alert rules over HTTP and their evaluation after weight writes, on
// a fake clock: the four modes, windows, the newest-day rule, the trend
// cooldown and the once-only firing of fixed rules.

#include "services/weight_alerts.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"

#include "repo/weight_alerts.h"
#include "support/fake_clock.h"
#include "support/test_server.h"

namespace tavvik {
namespace {

using test::DirectDb;
using test::HttpResult;
using test::TestServer;

// Fixed start for the fake clock; day() and every expected stamp in these tests follow from it.
constexpr std::int64_t kNoon = 1717243200000;  // 2024-06-01T12:00:00Z
// 24 * 60 * 60 * 1000 milliseconds.
constexpr std::int64_t kDayMs = 86'400'000;

// Fixture with one pet on a fake clock. Members are built in declaration order, so `scoped`
// installs the clock before `srv` starts and the server's stamps and today_utc() read the fake
// time.
class PetsAlerts : public ::testing::Test {
 protected:
  std::shared_ptr<util::FakeClock> clock = std::make_shared<util::FakeClock>(kNoon);
  util::ScopedClock scoped{clock};
  TestServer srv;
  std::string pet;

  void SetUp() override {
    auto r = srv.post("/api/v1/pets", R"({"name":"Mochi","species":"cat"})");
    ASSERT_EQ(r.status, 201);
    pet = r.json()["id"].get<std::string>();
  }

  // Today's UTC date moved by `offset` days, on the fake clock.
  static std::string day(int offset) {
    return util::format_date(util::add_days(util::today_utc(), offset));
  }

  HttpResult create_rule(const std::string& body) {
    return srv.post("/api/v1/pets/" + pet + "/weight-alerts", body);
  }

  // Creates a rule and returns its id; the window defaults to 90 days. std::to_string sends the
  // threshold with six decimals, so 2.5 goes out as 2.500000.
  std::string rule(const std::string& mode, double threshold, int window = 90,
                   const std::string& message = "check") {
    auto r = create_rule(R"({"alert_mode":")" + mode + R"(","threshold_value":)" +
                         std::to_string(threshold) + R"(,"window_days":)" + std::to_string(window) +
                         R"(,"message":")" + message + "\"}");
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json()["id"].get<std::string>();
  }

  // Writes a weight; gives the alerts it fired.
  json::Json weigh(double kg, const std::string& date) {
    auto r = srv.post("/api/v1/pets/" + pet + "/weights", R"({"weight_kg":)" + std::to_string(kg) +
                                                              R"(,"recorded_at":")" + date + "\"}");
    EXPECT_EQ(r.status, 201) << r.body;
    // Moving the clock 1 ms after each write keeps stamps from successive writes distinct and
    // ordered.
    clock->advance_ms(1);
    return r.json()["triggered_alerts"];
  }

  // Returns null when the rule is not in the pet's list, as after a delete.
  json::Json rule_row(const std::string& id) {
    for (const auto& r : srv.get("/api/v1/pets/" + pet + "/weight-alerts").json()) {
      if (r["id"] == id) return r;
    }
    return nullptr;
  }
};

// Every validation failure shares status 400 and code VALIDATION_ERROR; only the message tells
// which check failed.
void expect_validation(const HttpResult& r, const std::string& message) {
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(r.json()["error"]["code"], "VALIDATION_ERROR");
  EXPECT_EQ(r.json()["error"]["message"], message);
}

void expect_rule_not_found(const HttpResult& r) {
  EXPECT_EQ(r.status, 404) << r.body;
  EXPECT_EQ(r.json()["error"]["message"], "找不到該體重預警規則");
}

// ---- rule endpoints ----

TEST_F(PetsAlerts, CreateStoresAFreshRuleWithClampedWindow) {
  // No window_days is sent, so the default 90 is stored; the message is trimmed, and a new rule
  // starts enabled and untriggered.
  auto r =
      create_rule(R"({"alert_mode":"fixed_gte","threshold_value":2.5,"message":"  too heavy  "})");
  ASSERT_EQ(r.status, 201) << r.body;
  auto body = json::OJson::parse(r.body);
  std::vector<std::string> keys;
  // OJson keeps the body's key order, so this checks the response's exact field order.
  for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "pet_id", "alert_mode", "threshold_value",
                                            "window_days", "message", "enabled", "triggered",
                                            "last_triggered_at", "created_at", "updated_at"}));
  EXPECT_EQ(body["pet_id"], pet);
  EXPECT_EQ(body["threshold_value"], 2.5);
  EXPECT_EQ(body["window_days"], 90);
  EXPECT_EQ(body["message"], "too heavy");
  EXPECT_EQ(body["enabled"], 1);
  EXPECT_EQ(body["triggered"], 0);
  EXPECT_TRUE(body["last_triggered_at"].is_null());

  struct Case {
    std::string window;
    int stored;
  };
  for (const auto& c :
       std::vector<Case>{{"3", 7}, {"7", 7}, {"1000", 365}, {"-5", 7}, {"null", 90}, {"30", 30}}) {
    SCOPED_TRACE(c.window);
    auto w = create_rule(R"({"alert_mode":"trend_gain_pct","threshold_value":10,"window_days":)" +
                         c.window + R"(,"message":"m"})");
    ASSERT_EQ(w.status, 201) << w.body;
    EXPECT_EQ(w.json()["window_days"], c.stored);
  }
}

TEST_F(PetsAlerts, CreateRefusesBadRulesInOrder) {
  struct Case {
    std::string body;
    std::string message;
  };
  // Checks run mode, then threshold, then message: the last two cases break several fields and get
  // the first failing check's message. Mode must match exactly, with no trimming or case folding.
  const std::vector<Case> cases = {
      {R"({"alert_mode":"fixed_gt","threshold_value":1,"message":"m"})", "無效的預警模式"},
      {R"({"alert_mode":"Fixed_gte","threshold_value":1,"message":"m"})", "無效的預警模式"},
      {R"({"alert_mode":" fixed_gte","threshold_value":1,"message":"m"})", "無效的預警模式"},
      {R"({"alert_mode":"fixed_gte","threshold_value":0,"message":"m"})", "閾值必須大於 0"},
      {R"({"alert_mode":"trend_drop_pct","threshold_value":-5,"message":"m"})", "閾值必須大於 0"},
      {"{\"alert_mode\":\"fixed_lte\",\"threshold_value\":1,\"message\":\" \xE3\x80\x80\"}",
       "請輸入預警提醒文案"},
      {R"({"alert_mode":"x","threshold_value":0,"message":""})", "無效的預警模式"},
      {R"({"alert_mode":"fixed_lte","threshold_value":0,"message":""})", "閾值必須大於 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    expect_validation(create_rule(c.body), c.message);
  }
  // These fail decoding rather than validation and get 422: a missing field, a string threshold, a
  // fractional window or a repeated key.
  for (const std::string body :
       {R"({"threshold_value":1,"message":"m"})", R"({"alert_mode":"fixed_gte","message":"m"})",
        R"({"alert_mode":"fixed_gte","threshold_value":1})",
        R"({"alert_mode":"fixed_gte","threshold_value":"1","message":"m"})",
        R"({"alert_mode":"fixed_gte","threshold_value":1,"window_days":7.5,"message":"m"})",
        R"({"alert_mode":"fixed_gte","threshold_value":1,"message":"m","message":"n"})"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(create_rule(body).status, 422);
  }
  // The same request through raw() with only the auth headers is refused with 415.
  EXPECT_EQ(
      srv.raw("POST", "/api/v1/pets/" + pet + "/weight-alerts", "{}", srv.auth_headers()).status,
      415);

  // A rule for no pet is refused without a database failure.
  auto orphan = srv.post("/api/v1/pets/01NOPE/weight-alerts",
                         R"({"alert_mode":"fixed_gte","threshold_value":1,"message":"m"})");
  EXPECT_EQ(orphan.status, 404);
  EXPECT_EQ(orphan.json()["error"]["message"], "找不到該寵物檔案");
  // The unknown pet gives 404 and no rule row is written.
  EXPECT_EQ(DirectDb(srv.data_dir()).count("SELECT COUNT(*) FROM weight_alerts"), 0);
}

TEST_F(PetsAlerts, UpdateKeepsMissingAndAppliesTheCreateChecks) {
  auto id = rule("fixed_gte", 2.5, 30, "heavy");
  clock->advance_ms(1000);
  // An update does not change alert_mode: the fixed_lte sent here is ignored and the rule stays
  // fixed_gte.
  auto r = srv.patch(
      "/api/v1/weight-alerts/" + id,
      R"({"threshold_value":3,"message":"  heavier  ","enabled":false,"alert_mode":"fixed_lte"})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["threshold_value"], 3.0);
  EXPECT_EQ(r.json()["message"], "heavier");
  EXPECT_EQ(r.json()["enabled"], 0);
  EXPECT_EQ(r.json()["alert_mode"], "fixed_gte");
  EXPECT_EQ(r.json()["window_days"], 30);
  // updated_at follows the fake clock, 1 s after creation.
  EXPECT_EQ(r.json()["updated_at"], "2024-06-01T12:00:01.000Z");

  // null keeps each stored value, while window_days goes through the create clamp: 2 becomes 7 and
  // 900 becomes 365.
  r = srv.patch("/api/v1/weight-alerts/" + id,
                R"({"threshold_value":null,"message":null,"enabled":null,"window_days":2})");
  EXPECT_EQ(r.json()["threshold_value"], 3.0);
  EXPECT_EQ(r.json()["message"], "heavier");
  EXPECT_EQ(r.json()["enabled"], 0);
  EXPECT_EQ(r.json()["window_days"], 7);
  r = srv.patch("/api/v1/weight-alerts/" + id, R"({"window_days":900,"enabled":true})");
  EXPECT_EQ(r.json()["window_days"], 365);
  EXPECT_EQ(r.json()["enabled"], 1);

  expect_validation(srv.patch("/api/v1/weight-alerts/" + id, R"({"threshold_value":0})"),
                    "閾值必須大於 0");
  // As on create, the threshold is checked before the message.
  expect_validation(
      srv.patch("/api/v1/weight-alerts/" + id, R"({"threshold_value":-1,"message":""})"),
      "閾值必須大於 0");
  expect_validation(
      srv.patch("/api/v1/weight-alerts/" + id, R"({"message":"   ","window_days":30})"),
      "請輸入預警提醒文案");
  // Refused updates changed nothing: window_days is still 365 though one refused body sent 30.
  EXPECT_EQ(rule_row(id)["window_days"], 365);
  EXPECT_EQ(srv.patch("/api/v1/weight-alerts/" + id, R"({"window_days":7.5})").status, 422);
  // enabled must be a JSON boolean; 1 is a decoding error.
  EXPECT_EQ(srv.patch("/api/v1/weight-alerts/" + id, R"({"enabled":1})").status, 422);
  // An unknown id is 404 even with a body that would fail validation.
  expect_rule_not_found(srv.patch("/api/v1/weight-alerts/01NOPE", R"({"threshold_value":0})"));
}

TEST_F(PetsAlerts, ListDeleteAndReset) {
  auto older = rule("fixed_gte", 2.5);
  clock->advance_ms(1000);
  auto newer = rule("fixed_lte", 1.5);
  auto list = srv.get("/api/v1/pets/" + pet + "/weight-alerts").json();
  ASSERT_EQ(list.size(), 2u);
  // Rules are listed newest first by creation time.
  EXPECT_EQ(list[0]["id"], newer);
  EXPECT_EQ(list[1]["id"], older);
  // An unknown pet lists as an empty array, not 404.
  EXPECT_EQ(srv.get("/api/v1/pets/01NOPE/weight-alerts").json(), json::Json::array());

  // Marks the rule fired and disabled straight in the database, so reset has something to undo.
  DirectDb(srv.data_dir())
      .exec(
          "UPDATE weight_alerts SET triggered = 1, enabled = 0, "
          "last_triggered_at = '2024-05-01T00:00:00.000Z' WHERE id = '" +
          older + "'");
  clock->advance_ms(1000);
  auto reset = srv.post_empty("/api/v1/weight-alerts/" + older + "/reset");
  ASSERT_EQ(reset.status, 200) << reset.body;
  EXPECT_EQ(reset.json()["triggered"], 0);
  EXPECT_EQ(reset.json()["enabled"], 1);
  EXPECT_TRUE(reset.json()["last_triggered_at"].is_null());
  // Reset clears triggered and last_triggered_at, switches the rule back on and stamps updated_at
  // from the clock, 2 s after the start.
  EXPECT_EQ(reset.json()["updated_at"], "2024-06-01T12:00:02.000Z");

  auto del = srv.del("/api/v1/weight-alerts/" + newer);
  EXPECT_EQ(del.status, 204);
  EXPECT_TRUE(del.body.empty());
  // A second delete of the same rule is 404.
  expect_rule_not_found(srv.del("/api/v1/weight-alerts/" + newer));
  EXPECT_EQ(srv.get("/api/v1/pets/" + pet + "/weight-alerts").json().size(), 1u);
  // A deleted rule can still be reset and updated; it stays deleted.
  EXPECT_EQ(srv.post_empty("/api/v1/weight-alerts/" + newer + "/reset").status, 200);
  EXPECT_EQ(srv.patch("/api/v1/weight-alerts/" + newer, R"({"message":"x"})").status, 200);
  EXPECT_EQ(srv.get("/api/v1/pets/" + pet + "/weight-alerts").json().size(), 1u);
  expect_rule_not_found(srv.post_empty("/api/v1/weight-alerts/01NOPE/reset"));
}

// ---- evaluation ----

TEST_F(PetsAlerts, FixedRuleFiresOnceUntilReset) {
  auto id = rule("fixed_gte", 2.5, 90, "over 2.5");
  // The threshold is inclusive: 2.5 meets fixed_gte 2.5. A fixed firing reports change_pct as null
  // and sets triggered to 1.
  auto fired = weigh(2.5, day(0));
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0]["alert_id"], id);
  EXPECT_EQ(fired[0]["alert_mode"], "fixed_gte");
  EXPECT_EQ(fired[0]["message"], "over 2.5");
  EXPECT_EQ(fired[0]["current_weight_kg"], 2.5);
  EXPECT_EQ(fired[0]["reference_weight_kg"], 2.5);
  EXPECT_TRUE(fired[0]["change_pct"].is_null());
  auto stored = rule_row(id);
  EXPECT_EQ(stored["triggered"], 1);
  EXPECT_EQ(stored["last_triggered_at"], "2024-06-01T12:00:00.000Z");
  // The rule was written in the same millisecond of the pinned clock: the
  // firing is stamped just after it.
  EXPECT_EQ(stored["updated_at"], "2024-06-01T12:00:00.001Z");

  clock->advance_ms(kDayMs);
  // A day later a heavier weight fires nothing while triggered is set; after reset, the next day's
  // 2.6 fires again.
  EXPECT_TRUE(weigh(2.7, day(0)).empty());
  ASSERT_EQ(srv.post_empty("/api/v1/weight-alerts/" + id + "/reset").status, 200);
  clock->advance_ms(kDayMs);
  EXPECT_EQ(weigh(2.6, day(0)).size(), 1u);
}

TEST_F(PetsAlerts, FixedThresholdsCompareWithTolerance) {
  auto lte = rule("fixed_lte", 3.0);
  auto gte = rule("fixed_gte", 5.0);
  // 3.0001 is above fixed_lte 3.0, so nothing fires; 3.0 then fires only that rule. Dates run -2,
  // -1, 0 so each write is the newest day.
  EXPECT_TRUE(weigh(3.0001, day(-2)).empty());
  auto fired = weigh(3.0, day(-1));
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0]["alert_id"], lte);
  // A threshold off by float noise (1e-10) still meets an equal weight.
  ASSERT_EQ(srv.patch("/api/v1/weight-alerts/" + gte, R"({"threshold_value":5.0000000001})").status,
            200);
  fired = weigh(5.0, day(0));
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0]["alert_id"], gte);
}

TEST_F(PetsAlerts, TrendDropFiresThenCoolsDownForFourteenDays) {
  auto id = rule("trend_drop_pct", 10, 90, "losing weight");
  EXPECT_TRUE(weigh(5.0, day(-60)).empty());  // a lone row never fires a trend
  // The drop is measured from the earlier row: (5.0 - 4.4) / 5.0 = 12 %, over the 10 % threshold.
  // A trend rule keeps triggered at 0 and only stamps last_triggered_at, here kNoon + 1 ms because
  // the first weigh() moved the clock.
  auto fired = weigh(4.4, day(0));
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0]["alert_id"], id);
  EXPECT_EQ(fired[0]["current_weight_kg"], 4.4);
  EXPECT_EQ(fired[0]["reference_weight_kg"], 5.0);
  EXPECT_EQ(fired[0]["change_pct"], 12.0);
  auto stored = rule_row(id);
  EXPECT_EQ(stored["triggered"], 0);
  EXPECT_EQ(stored["last_triggered_at"], "2024-06-01T12:00:00.001Z");

  // Trace: the firing is at kNoon + 1 ms and the clock is at +2 ms. The write 7 days on is inside
  // the cooldown; after 7 more days less 10 ms, plus 1 ms from weigh(), the write lands 14 days
  // less 8 ms after the firing, still inside; one more day is past it and fires with (5.0 - 4.2) /
  // 5.0 = 16 %.
  clock->advance_ms(7 * kDayMs);
  EXPECT_TRUE(weigh(4.3, day(0)).empty());
  clock->advance_ms(7 * kDayMs - 10);  // just under 14 days after the firing
  EXPECT_TRUE(weigh(4.25, day(0)).empty());
  clock->advance_ms(kDayMs);
  fired = weigh(4.2, day(0));
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0]["change_pct"], 16.0);
}

TEST_F(PetsAlerts, TrendGainAndExactThresholds) {
  auto gain = rule("trend_gain_pct", 12.5, 30);
  auto drop = rule("trend_drop_pct", 10, 30);
  weigh(4.0, day(-10));
  // (4.0 - 3.6) / 4.0 is exactly 10 %, which meets the drop threshold.
  auto fired = weigh(3.6, day(-5));  // exactly 10 % down
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0]["alert_id"], drop);
  EXPECT_EQ(fired[0]["change_pct"], 10.0);
  EXPECT_EQ(fired[0]["reference_weight_kg"], 4.0);

  fired = weigh(4.05, day(0));  // 12.5 % above the window's lowest (3.6)
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0]["alert_id"], gain);
  EXPECT_EQ(fired[0]["alert_mode"], "trend_gain_pct");
  // Gain uses the window's lowest weight as reference: (4.05 - 3.6) / 3.6 = 12.5 %, equal to the
  // threshold, so it fires.
  EXPECT_EQ(fired[0]["reference_weight_kg"], 3.6);
  EXPECT_EQ(fired[0]["current_weight_kg"], 4.05);
  EXPECT_EQ(fired[0]["change_pct"], 12.5);
}

TEST_F(PetsAlerts, ChangeIsReportedToOneDecimalHalfAway) {
  struct Case {
    double latest;
    double reported;
  };
  // From 100 kg, 87.75 is a 12.25 % drop, which rounds half away from zero to 12.3; 87.76 is 12.24
  // %, giving 12.2. A fresh server per case keeps earlier firings and cooldowns out.
  for (const auto& c : std::vector<Case>{{87.75, 12.3}, {87.76, 12.2}}) {
    SCOPED_TRACE(c.latest);
    TestServer fresh;
    auto p = fresh.post("/api/v1/pets", R"({"name":"Big","species":"dog"})")
                 .json()["id"]
                 .get<std::string>();
    fresh.post("/api/v1/pets/" + p + "/weight-alerts",
               R"({"alert_mode":"trend_drop_pct","threshold_value":5,"message":"m"})");
    fresh.post("/api/v1/pets/" + p + "/weights",
               R"({"weight_kg":100,"recorded_at":")" + day(-3) + "\"}");
    auto r =
        fresh.post("/api/v1/pets/" + p + "/weights", R"({"weight_kg":)" + std::to_string(c.latest) +
                                                         R"(,"recorded_at":")" + day(0) + "\"}");
    ASSERT_EQ(r.json()["triggered_alerts"].size(), 1u) << r.body;
    EXPECT_EQ(r.json()["triggered_alerts"][0]["change_pct"], c.reported);
  }
}

TEST_F(PetsAlerts, OnlyAWriteForTheNewestDayInsideTheWindowFires) {
  // Window 7 days, threshold 3.0. A heavier write dated yesterday or 30 days back fires nothing.
  // Once a row exists two days ahead, a write for today is not the newest, but a second write on
  // that future day is and fires.
  rule("fixed_gte", 3.0, 7);
  weigh(2.0, day(0));
  EXPECT_TRUE(weigh(9.0, day(-1)).empty());   // older than today's row
  EXPECT_TRUE(weigh(9.0, day(-30)).empty());  // before the 7-day window
  // A future row is the newest of the window, so today's write is not.
  weigh(2.0, day(2));
  EXPECT_TRUE(weigh(9.0, day(0)).empty());
  EXPECT_EQ(weigh(9.0, day(2)).size(), 1u);
}

TEST_F(PetsAlerts, WindowStartBoundsTheReference) {
  rule("trend_drop_pct", 10, 7);
  // 5.0 eight days back is outside the window, 4.8 on its first day is inside, so the reference is
  // 4.8 and the drop (4.8 - 4.3) / 4.8 ≈ 10.4 % fires.
  weigh(5.0, day(-8));  // outside the 7-day window
  weigh(4.8, day(-7));  // the window's first day
  auto fired = weigh(4.3, day(0));
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0]["reference_weight_kg"], 4.8);
}

TEST_F(PetsAlerts, OnlyLiveEnabledRulesAndLiveWeightsTakePart) {
  // `off` is disabled, `gone` is deleted and `quiet` needs 50, so only `live` fires for 3.0. The
  // deleted rule's row still exists with triggered 0, so it was skipped, not fired.
  auto off = rule("fixed_gte", 1.0);
  auto gone = rule("fixed_gte", 1.0);
  auto quiet = rule("fixed_gte", 50.0);
  auto live = rule("fixed_gte", 2.0, 90, "second");
  ASSERT_EQ(srv.patch("/api/v1/weight-alerts/" + off, R"({"enabled":false})").status, 200);
  ASSERT_EQ(srv.del("/api/v1/weight-alerts/" + gone).status, 204);
  auto fired = weigh(3.0, day(-1));
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0]["alert_id"], live);
  EXPECT_EQ(rule_row(quiet)["triggered"], 0);
  EXPECT_EQ(DirectDb(srv.data_dir())
                .scalar("SELECT triggered FROM weight_alerts WHERE id = '" + gone + "'"),
            "0");

  // A deleted weight is no reference for a trend.
  auto drop = rule("trend_drop_pct", 10);
  auto heavy = srv.post("/api/v1/pets/" + pet + "/weights",
                        R"({"weight_kg":9,"recorded_at":")" + day(-1) + "\"}");
  ASSERT_EQ(srv.del("/api/v1/weights/" + heavy.json()["id"].get<std::string>()).status, 204);
  for (const auto& a : weigh(2.9, day(0))) EXPECT_NE(a["alert_id"], drop);

  // Reset switches a disabled rule back on.
  ASSERT_EQ(srv.post_empty("/api/v1/weight-alerts/" + off + "/reset").status, 200);
  // `off` is on and untriggered again while `live` stays triggered, so the next day's 3.0 fires
  // only `off`.
  clock->advance_ms(kDayMs);
  fired = weigh(3.0, day(0));
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0]["alert_id"], off);
}

TEST_F(PetsAlerts, CooldownReadsTheStoredStamp) {
  struct Case {
    std::string stamp;
    bool fires;
  };
  // Stamps are read as instants: an unreadable one sets no cooldown, one exactly 14 days before
  // kNoon is already past it, one a millisecond later is not, and a future stamp blocks firing.
  const std::vector<Case> cases = {
      {"not a time", true},
      {"2024-05-18T12:00:00.000Z", true},   // exactly 14 days ago
      {"2024-05-18T12:00:00.001Z", false},  // just inside
      {"2024-05-18T20:00:00+08:00", true},  // the same instant as the first
      {"2024-07-01T00:00:00Z", false},      // in the future
  };
  auto id = rule("trend_gain_pct", 5);
  weigh(4.0, day(-20));
  // Each write is a day later than the last, so it is always the newest day; the gain from the 4.0
  // row is 25 % each time, and the stamp is rewritten before each write so earlier firings do not
  // count.
  int offset = -19;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stamp);
    clock->set_now_ms(kNoon);
    DirectDb(srv.data_dir())
        .exec("UPDATE weight_alerts SET last_triggered_at = '" + c.stamp + "' WHERE id = '" + id +
              "'");
    EXPECT_EQ(weigh(5.0, day(offset++)).size(), c.fires ? 1u : 0u);
  }
}

TEST_F(PetsAlerts, CorrectionsEvaluateToo) {
  auto id = rule("fixed_lte", 3.0);
  auto r = srv.post("/api/v1/pets/" + pet + "/weights",
                    R"({"weight_kg":4,"recorded_at":")" + day(0) + "\"}");
  ASSERT_TRUE(r.json()["triggered_alerts"].empty());
  auto weight_id = r.json()["id"].get<std::string>();
  // A PATCH to a weight runs the same evaluation: 2.9 now meets fixed_lte 3.0 and is reported in
  // the update's response.
  auto fixed = srv.patch("/api/v1/weights/" + weight_id, R"({"weight_kg":2.9})");
  ASSERT_EQ(fixed.status, 200);
  ASSERT_EQ(fixed.json()["triggered_alerts"].size(), 1u);
  EXPECT_EQ(fixed.json()["triggered_alerts"][0]["alert_id"], id);
  EXPECT_EQ(fixed.json()["triggered_alerts"][0]["current_weight_kg"], 2.9);
}

TEST_F(PetsAlerts, WeightAndFiringsCommitTogether) {
  auto id = rule("fixed_gte", 1.0);
  // The trigger aborts any update of last_triggered_at, so the firing fails inside the weight
  // write.
  DirectDb(srv.data_dir())
      .exec(
          "CREATE TRIGGER fail_firing BEFORE UPDATE OF last_triggered_at ON weight_alerts "
          "BEGIN SELECT RAISE(ABORT, 'no'); END");
  auto r = srv.post("/api/v1/pets/" + pet + "/weights",
                    R"({"weight_kg":2,"recorded_at":")" + day(0) + "\"}");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.json()["error"]["code"], "DATABASE_ERROR");
  DirectDb db(srv.data_dir());
  // The failure rolls back the weight as well: no weight row, and the rule is still untriggered.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM weight_logs"), 0);
  EXPECT_EQ(db.scalar("SELECT triggered FROM weight_alerts WHERE id = '" + id + "'"), "0");
}

TEST_F(PetsAlerts, FixedRuleIsMarkedOnlyOnce) {
  auto id = rule("fixed_gte", 1.0);
  auto conn = srv.state().db->acquire();
  ASSERT_TRUE(conn);
  namespace wa = repo::weight_alerts;
  // With the fixed flag, mark_triggered only updates a rule not yet triggered and tells whether it
  // did: true the first time, false the second, and the first stamp stays.
  auto first = wa::mark_triggered(*conn, id, "2024-06-01T12:00:00.000Z", true);
  auto second = wa::mark_triggered(*conn, id, "2024-06-01T12:00:05.000Z", true);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(*first);
  EXPECT_FALSE(*second);
  EXPECT_EQ(rule_row(id)["last_triggered_at"], "2024-06-01T12:00:00.000Z");
  // Trend stamps always land.
  auto again = wa::mark_triggered(*conn, id, "2024-06-01T12:00:09.000Z", false);
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again);
  EXPECT_EQ(rule_row(id)["last_triggered_at"], "2024-06-01T12:00:09.000Z");
}

TEST_F(PetsAlerts, UnreadableStoredDateFiresNothing) {
  rule("fixed_gte", 1.0);
  auto r = srv.post("/api/v1/pets/" + pet + "/weights",
                    R"({"weight_kg":2,"recorded_at":")" + day(-400) + "\"}");
  ASSERT_EQ(r.status, 201);
  auto id = r.json()["id"].get<std::string>();
  // Overwrites the stored date with a form that does not parse; the PATCH below succeeds, yet
  // nothing fires though 2 kg meets the 1.0 threshold.
  DirectDb(srv.data_dir())
      .exec("UPDATE weight_logs SET recorded_at = '2024/06/01' WHERE id = '" + id + "'");
  auto fixed = srv.patch("/api/v1/weights/" + id, R"({"notes":"x"})");
  ASSERT_EQ(fixed.status, 200);
  EXPECT_TRUE(fixed.json()["triggered_alerts"].empty());
  // Given a calendar date that does not exist, the evaluation returns an empty list rather than an
  // error.
  auto direct = services::weight_alerts::evaluate_weight_alerts(srv.state(), pet, "2024-02-30");
  ASSERT_TRUE(direct);
  EXPECT_TRUE(direct->empty());
}

}  // namespace
}  // namespace tavvik
