// Weight interpolation, the growth chart and the vet card.

#include <optional>
#include <string>
#include <vector>

#include "services/weight_alerts.h"
#include "support/daily_health_fixture.h"

namespace {

using tavvik::json::Json;
using tavvik::services::weight_alerts::interpolate_weight_for_date;
using tavvik::services::weight_alerts::WeightPoint;

// Each case pins one branch of interpolate_weight_for_date, and the expected values follow
// straight-line interpolation by calendar days, rounded to four decimals. For jan, a date three
// days into the seven-day gap gives 4.0 + 0.1 × 3/7 = 4.042857, which is stored as 4.0429.
TEST(InterpolateWeight, PlacesADateOnTheCurve) {
  const std::vector<WeightPoint> jan = {{"2024-01-01", 4.0}, {"2024-01-08", 4.1}};
  // A falling segment works the same way: ten days into a thirty-day gap gives 5.2 − 0.4 × 10/30 =
  // 5.0667.
  const std::vector<WeightPoint> march = {{"2024-03-01", 5.2}, {"2024-03-31", 4.8}};
  // Two weights share one date here. An exact-date query returns the first one listed (4.3), while
  // the segment after that date starts from the later one (4.35). Fourteen days into the 29-day
  // gap that follows gives 4.35 + 0.15 × 14/29 = 4.4224.
  const std::vector<WeightPoint> same_day = {
      {"2024-01-01", 4.0}, {"2024-02-01", 4.3}, {"2024-02-01", 4.35}, {"2024-03-01", 4.5}};
  // The unparseable point is ignored for interpolation, so halfway between the two parsed points
  // gives 4.5. A query equal to its raw string still matches it and returns 9.0, so the
  // exact-match check compares strings before any parsing.
  const std::vector<WeightPoint> messy = {
      {"someday", 9.0}, {"2024-01-01", 4.0}, {"2024-01-11", 5.0}};
  // The expected 5.0 shows the points keep their given order instead of being sorted by date. The
  // query falls before the first parsed point and clamps to it.
  const std::vector<WeightPoint> unordered = {
      {"2024-03-01", 5.0}, {"2024-01-01", 4.0}, {"2024-02-01", 6.0}};
  // kg is nullopt where no value can be produced: there are no points, no parseable points, or the
  // query is neither a parseable date nor an exact string match.
  struct Case {
    const char* name;
    std::vector<WeightPoint> points;
    const char* date;
    std::optional<double> kg;
  };
  const std::vector<Case> cases = {
      {"no points", {}, "2024-01-04", std::nullopt},
      {"between, rounded to 0.0001 kg", jan, "2024-01-04", 4.0429},
      {"between, falling", march, "2024-03-11", 5.0667},
      {"before the first", jan, "2023-12-01", 4.0},
      {"after the last", jan, "2024-02-01", 4.1},
      {"exact match takes the first entered", same_day, "2024-02-01", 4.3},
      {"between, the first pair", same_day, "2024-01-20", 4.1839},
      {"between, after a day weighed twice", same_day, "2024-02-15", 4.4224},
      {"after the last takes the last entered", same_day, "2024-04-01", 4.5},
      {"single weight", {{"2024-05-05", 4.2}}, "2020-01-01", 4.2},
      {"not a date", jan, "2024/01/04", std::nullopt},
      {"not a date but an exact match", messy, "someday", 9.0},
      {"unparsed points skipped", messy, "2024-01-06", 4.5},
      {"no parseable points", {{"x", 1.0}}, "2024-01-01", std::nullopt},
      {"out of order: the first parsed point clamps", unordered, "2024-02-15", 5.0},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE tags any failure with the case name, since all cases share one EXPECT_EQ.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(interpolate_weight_for_date(c.date, c.points), c.kg);
  }
}

// Adds nothing to the fixture; its srv_, db_ and row helpers are used as they are.
class GrowthChart : public tavvik::test::DailyHealthFixture {};

TEST_F(GrowthChart, AnchorsLiveFlaggedRecordsOnTheLiveWeightCurve) {
  // Weights go in out of date order and with a same-day pair. The response lists W1, W1B, W2,
  // WBAD, so the deleted WX (last argument true) drops out and the unparseable date comes last.
  add_weight("W2", "2024-01-08", 4.1, 2);
  add_weight("W1", "2024-01-01", 4.0, 1);
  add_weight("W1B", "2024-01-01", 4.05, 3);
  add_weight("WX", "2024-01-04", 9.0, 0, true);
  add_weight("WBAD", "someday", 7.0, 4);
  // Only live, flagged records become anchors: R_HIDDEN (flag false), R_DELETED and R_UNDATED are
  // absent from the expected list.
  add_record("R_MID", "vaccine", "2024-01-04", true, false, "禾園", "0.5 ml");
  add_record("R_BEFORE", "checkup", "2023-06-01");
  add_record("R_EXACT", "medication", "2024-01-01");
  add_record("R_AFTER", "surgery", "2024-02-01");
  add_record("R_HIDDEN", "vaccine", "2024-01-05", false);
  add_record("R_DELETED", "vaccine", "2024-01-06", true, true);
  add_record("R_UNDATED", "other", "not a date");

  auto r = srv_.get("/api/v1/pets/PET1/growth-chart");
  ASSERT_EQ(r.status, 200) << r.body;
  auto j = r.json();
  std::vector<std::string> weight_ids;
  for (const auto& w : j["weights"]) weight_ids.push_back(w["id"]);
  EXPECT_EQ(weight_ids, (std::vector<std::string>{"W1", "W1B", "W2", "WBAD"}));
  // Each weight row carries ten fields.
  EXPECT_EQ(j["weights"][0].size(), 10u);

  // R_MID sits three days after the same-day pair, and its segment starts at the later entry W1B
  // (4.05), so 4.05 + 0.05 × 3/7 = 4.0714. R_EXACT instead takes the first entered, W1 (4.0).
  std::vector<std::pair<std::string, double>> anchors;
  for (const auto& a : j["anchors"]) anchors.emplace_back(a["id"], a["interpolated_weight_kg"]);
  // The unparsed weight is skipped for the line, so the curve ends at W2.
  EXPECT_EQ(anchors,
            (std::vector<std::pair<std::string, double>>{
                {"R_BEFORE", 4.0}, {"R_EXACT", 4.0}, {"R_MID", 4.0714}, {"R_AFTER", 4.1}}));
  const auto& mid = j["anchors"][2];
  // The body is parsed again as OJson so the order in which the server writes anchor fields can be
  // compared.
  const auto ordered = tavvik::json::OJson::parse(r.body);
  std::vector<std::string> keys;
  for (const auto& [k, v] : ordered["anchors"][2].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "record_type", "title", "recorded_at",
                                            "interpolated_weight_kg", "clinic_name", "dosage"}));
  EXPECT_EQ(mid["clinic_name"], "禾園");
  EXPECT_EQ(mid["dosage"], "0.5 ml");
  // Clinic and dosage come back as null for records that lack them; they are not left out.
  EXPECT_TRUE(j["anchors"][0]["clinic_name"].is_null());

  // An unknown pet still answers 200 here, with both lists empty, unlike the vet card's 404.
  EXPECT_EQ(srv_.get("/api/v1/pets/NOPE/growth-chart").body, R"({"weights":[],"anchors":[]})");
  // With every weight soft-deleted there is no curve, so the records, though still live, give no
  // anchors either.
  db_.exec("UPDATE weight_logs SET deleted_at = 'x'");
  EXPECT_EQ(srv_.get("/api/v1/pets/PET1/growth-chart").body, R"({"weights":[],"anchors":[]})");
}

class VetCard : public tavvik::test::DailyHealthFixture {
 protected:
  // Fails the test on a non-200 status but still returns the parsed body.
  Json card(const std::string& pet = "PET1") {
    auto r = srv_.get("/api/v1/pets/" + pet + "/vet-card");
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }
  // Collects each element's id in list order, so a whole section's order can be compared at once.
  static std::vector<std::string> ids(const Json& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e["id"]);
    return out;
  }
  // Inserts a food item with id "F" + id and a review of it for PET1, with stool feedback fixed to
  // soft and notes NULL. The allergy flag is written as an integer, and the card renders it as a
  // boolean.
  void add_food_review(const std::string& id, const std::string& tier, int allergy,
                       const std::string& updated) {
    db_.exec(
        "INSERT INTO food_items (id, brand, product_name, food_type, created_at, updated_at) "
        "VALUES ('F" +
        id + "', 'Brand " + id + "', 'Food " + id + "', 'dry', 'x', 'x')");
    db_.exec(
        "INSERT INTO pet_food_reviews (id, pet_id, food_id, tier, allergy_flag, "
        "stool_feedback, notes, updated_at) VALUES ('" +
        id + "', 'PET1', 'F" + id + "', '" + tier + "', " + std::to_string(allergy) +
        ", 'soft', NULL, '" + updated + "')");
  }
};

// Every live weight is older than the 180-day trend window, so the trend is empty, yet
// latest_weight still reports the newest live one. WDEL is newer but deleted.
TEST_F(VetCard, LatestWeightOutsideTheWindowIsStillShown) {
  add_weight("W300", days_ago(300), 3.9, 1);
  add_weight("W200", days_ago(200), 4.0, 2);
  add_weight("W190", days_ago(190), 4.1, 3);
  add_weight("WDEL", days_ago(185), 9.9, 4, true);
  auto j = card();
  EXPECT_EQ(j["weight_trend_6m"], Json::array());
  EXPECT_EQ(j["latest_weight"]["id"], "W190");
  EXPECT_EQ(j["latest_weight"]["weight_kg"], 4.1);
}

TEST_F(VetCard, SectionsHoldLiveRowsWithinTheirWindowsAndLimits) {
  // Weights: window of 180 days, inclusive, future included, deleted never.
  add_weight("W181", days_ago(181), 4.0, 1);
  add_weight("W180", days_ago(180), 4.1, 2);
  add_weight("WDEL", days_ago(10), 9.9, 3, true);
  // A future date still falls inside the window and, being the latest date, becomes latest_weight.
  add_weight("WFUT", "2024-12-01", 4.3, 4);
  add_weight("WDELFUT", "2030-01-01", 9.9, 5, true);
  // Preventive records and medications: the five newest live ones each.
  for (int i = 1; i <= 6; ++i) add_record("V" + std::to_string(i), "vaccine", days_ago(100 - i));
  // The preventive section also takes surgeries and checkups, but not diet changes, other records
  // or medications. It lists the newest first, five at most, so V1 to V3 are dropped.
  add_record("SURG", "surgery", days_ago(1));
  add_record("CHECK", "checkup", days_ago(2));
  add_record("VDEL", "vaccine", days_ago(0), true, true);
  add_record("DIET", "diet_change", days_ago(0));
  add_record("OTHER", "other", days_ago(0));
  add_record("MED", "medication", days_ago(3));
  add_record("MEDDEL", "medication", days_ago(0), true, true);
  // Food reviews: allergy flag 1 or blacklist; clinical without the flag is out.
  add_food_review("R1", "blacklist", 0, "2024-06-01T00:00:00.000Z");
  add_food_review("R2", "T2", 1, "2024-06-10T00:00:00.000Z");
  add_food_review("R3", "clinical", 0, "2024-06-12T00:00:00.000Z");
  // Labs: the ten newest live ones of any date.
  for (int i = 0; i < 11; ++i) add_lab("L" + std::to_string(i), days_ago(1000 - i), "BUN", i);
  add_lab("LDEL", days_ago(0), "BUN", 0, true);
  // Symptoms: 14 days inclusive, ten newest by date then creation.
  add_intake("MEAL", days_ago(20), "1", "NULL", "NULL", true, "", 0, "food", "Old meal");
  add_symptom("S15", days_ago(15));
  add_symptom("S14", days_ago(14), 0, false, "", "MEAL");
  // Ten symptoms on one day fill the limit and come back SN9 first, so same-day ties go to the
  // newest created. This pushes S14 out.
  for (int i = 0; i < 10; ++i)
    add_symptom("SN" + std::to_string(i), days_ago(3), i, false, "23:59");
  add_symptom("SDEL", days_ago(0), 0, true);

  auto j = card();
  EXPECT_EQ(ids(j["weight_trend_6m"]), (std::vector<std::string>{"W180", "WFUT"}));
  EXPECT_EQ(j["latest_weight"]["id"], "WFUT");
  EXPECT_EQ(ids(j["recent_vaccines_and_deworming"]),
            (std::vector<std::string>{"SURG", "CHECK", "V6", "V5", "V4"}));
  EXPECT_EQ(ids(j["current_medications"]), (std::vector<std::string>{"MED"}));
  ASSERT_EQ(j["allergies_and_blacklist"].size(), 2u);
  EXPECT_EQ(j["allergies_and_blacklist"][0], Json({{"brand", "Brand R2"},
                                                   {"product_name", "Food R2"},
                                                   {"tier", "T2"},
                                                   {"allergy_flag", true},
                                                   {"stool_feedback", "soft"},
                                                   {"notes", nullptr}}));
  EXPECT_EQ(j["allergies_and_blacklist"][1]["tier"], "blacklist");
  EXPECT_EQ(j["allergies_and_blacklist"][1]["allergy_flag"], false);
  auto lab_ids = ids(j["recent_lab_results"]);
  ASSERT_EQ(lab_ids.size(), 10u);
  EXPECT_EQ(lab_ids.front(), "L10");
  EXPECT_EQ(lab_ids.back(), "L1");
  // Each lab row carries fourteen fields.
  EXPECT_EQ(j["recent_lab_results"][0].size(), 14u);
  auto symptom_ids = ids(j["recent_symptoms_14d"]);
  EXPECT_EQ(symptom_ids, (std::vector<std::string>{"SN9", "SN8", "SN7", "SN6", "SN5", "SN4", "SN3",
                                                   "SN2", "SN1", "SN0"}));

  // Fewer recent entries let the one of exactly 14 days ago in, with the
  // name of its (deleted) meal; the one of 15 days ago stays out.
  db_.exec("UPDATE vital_symptom_logs SET deleted_at = 'x' WHERE id LIKE 'SN%' AND id > 'SN0'");
  j = card();
  EXPECT_EQ(ids(j["recent_symptoms_14d"]), (std::vector<std::string>{"SN0", "S14"}));
  // Values the symptom lacks come back as explicit nulls.
  EXPECT_EQ(j["recent_symptoms_14d"][1], Json({{"id", "S14"},
                                               {"recorded_date", days_ago(14)},
                                               {"log_kind", "symptom"},
                                               {"title", "title S14"},
                                               {"severity", nullptr},
                                               {"numeric_value", nullptr},
                                               {"unit", nullptr},
                                               {"linked_intake_name", "Old meal"}}));
}

// The window is today and the seven days before it. The averages divide by the number of those
// days that have any live entry, not by seven.
TEST_F(VetCard, IntakeAveragesCountLoggedDaysOfTheLastEight) {
  auto avg = [&] { return card()["intake_avg_7d"]; };
  // With nothing logged, the averages are 0.0, not null.
  EXPECT_EQ(
      avg(),
      Json({{"days_logged", 0}, {"avg_daily_calories_kcal", 0.0}, {"avg_daily_water_ml", 0.0}}));
  // Logged days are 7, 2 and 0 days ago, and A4 counts its day although it holds no values.
  // Calories sum to 300 + 300 = 600 and water to 100 + 50 + 300 = 450, so 600/3 = 200 and 450/3 =
  // 150. OUT, eight days ago, and the deleted DEL add nothing.
  add_intake("A1", days_ago(7), "NULL", "100", "300");
  add_intake("A2", days_ago(7), "NULL", "50", "NULL");
  add_intake("A3", days_ago(2), "NULL", "300", "300", false, "", 0, "water");
  add_intake("A4", days_ago(0), "NULL", "NULL", "NULL");
  add_intake("OUT", days_ago(8), "NULL", "999", "999");
  add_intake("DEL", days_ago(1), "NULL", "999", "999", true);
  EXPECT_EQ(avg(), Json({{"days_logged", 3},
                         {"avg_daily_calories_kcal", 200.0},
                         {"avg_daily_water_ml", 150.0}}));
  // A fourth day gives 600.5/4 = 150.125 and 450.5/4 = 112.625, which come back rounded to one
  // decimal as 150.1 and 112.6.
  add_intake("A5", days_ago(1), "NULL", "0.5", "0.5");
  EXPECT_EQ(avg(), Json({{"days_logged", 4},
                         {"avg_daily_calories_kcal", 150.1},
                         {"avg_daily_water_ml", 112.6}}));
}

TEST_F(VetCard, PetAndTopLevelShape) {
  // An archived pet still gets a full card.
  db_.insert_pet("GONE", "Ghost", "archived", "'2024-02-01T00:00:00.000Z'");
  auto r = srv_.get("/api/v1/pets/GONE/vet-card");
  ASSERT_EQ(r.status, 200) << r.body;
  const auto ordered = tavvik::json::OJson::parse(r.body);
  std::vector<std::string> keys;
  // Parsed as OJson to check that the ten top-level keys appear in this order.
  for (const auto& [k, v] : ordered.items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"pet", "generated_at", "latest_weight", "weight_trend_6m",
                                      "recent_vaccines_and_deworming", "current_medications",
                                      "allergies_and_blacklist", "recent_lab_results",
                                      "recent_symptoms_14d", "intake_avg_7d"}));
  auto j = r.json();
  EXPECT_EQ(j["pet"]["name"], "Ghost");
  EXPECT_EQ(j["pet"]["status"], "archived");
  // The pet object carries seventeen fields.
  EXPECT_EQ(j["pet"].size(), 17u);
  // generated_at comes from the fixture's fixed clock, so the value can be matched exactly.
  EXPECT_EQ(j["generated_at"], "2024-06-15T12:00:00.000Z");
  EXPECT_TRUE(j["latest_weight"].is_null());
  EXPECT_EQ(j["weight_trend_6m"], Json::array());
  // An unknown pet gives 404 with the NOT_FOUND code and its message.
  expect_error(srv_.get("/api/v1/pets/NOPE/vet-card"), 404, "NOT_FOUND", "找不到該寵物檔案");
}

}  // namespace
