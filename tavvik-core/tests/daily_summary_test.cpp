// The daily energy and water summary over HTTP.

#include <string>
#include <vector>

#include "support/daily_health_fixture.h"

namespace {

using tavvik::json::Json;

// Adds a summary getter that requires a 200 answer, and a pet helper that writes species and the
// neutered flag straight into the pets row.
class DailySummary : public tavvik::test::DailyHealthFixture {
 protected:
  Json summary(const std::string& pet, const std::string& query = "") {
    auto r = srv_.get("/api/v1/pets/" + pet + "/daily-summary" + query);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }
  void add_pet(const std::string& id, const std::string& species, int neutered) {
    db_.insert_pet(id);
    db_.exec("UPDATE pets SET species = '" + species + "', neutered = " + std::to_string(neutered) +
             " WHERE id = '" + id + "'");
  }
};

TEST_F(DailySummary, TargetsFollowSpeciesNeuterStateAndLatestLiveWeight) {
  add_pet("DOG_INTACT", "dog", 0);
  add_pet("DOG_NEUTERED", "dog", 1);
  add_pet("CAT_INTACT", "cat", 0);
  add_pet("RABBIT", "rabbit", 2);
  // Archived and soft-deleted pets keep their species and neuter state.
  add_pet("DOG_GONE", "dog", 0);
  db_.exec(
      "UPDATE pets SET status = 'archived', deleted_at = '2024-01-02T00:00:00.000Z' "
      "WHERE id = 'DOG_GONE'");
  add_weight("W1", "2024-01-01", 10, 0, false, "DOG_INTACT");
  add_weight("W2", "2024-01-01", 10, 0, false, "DOG_NEUTERED");
  add_weight("W3", "2024-01-01", 4, 0, false, "CAT_INTACT");
  add_weight("W5", "2024-01-01", 4, 0, false, "RABBIT");
  add_weight("W6", "2024-01-01", 10, 0, false, "DOG_GONE");
  // PET1: the latest weight by date (even past the summary date) wins over a
  // later-entered older one; deleted weights play no part.
  add_weight("P1", "2024-01-01", 9, 9, false);
  add_weight("P2", "2099-01-01", 10, 0, true);
  add_weight("P3", "2024-02-01", 10, 1, false);

  struct Case {
    const char* pet;
    double kcal;
    double water;
  };
  // NOPE and RABBIT both get 238 kcal and 200 ml. A 10 kg dog gets 709 intact and 630 neutered,
  // and a 4 kg intact cat gets 277. PET1 uses P3's 10 kg from 2024-02-01, past the 2024-01-15
  // summary date, instead of P1's 9 kg; the deleted P2 is ignored.
  const std::vector<Case> cases = {
      {"NOPE", 238, 200},       {"DOG_INTACT", 709, 500}, {"DOG_NEUTERED", 630, 500},
      {"CAT_INTACT", 277, 200}, {"RABBIT", 238, 200},     {"PET1", 551, 500},
      {"DOG_GONE", 709, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pet);
    auto j = summary(c.pet, "?date=2024-01-15");
    EXPECT_EQ(j["target_calories_kcal"].get<double>(), c.kcal);
    EXPECT_EQ(j["target_water_ml"].get<double>(), c.water);
  }
}

TEST_F(DailySummary, TotalsCountTheDaysLiveIntakesRoundedHalfAway) {
  add_intake("I1", "2024-06-10", "12.25", "NULL", "0.25");
  add_intake("I2", "2024-06-10", "NULL", "100", "0.5", false, "", 0, "water");
  add_intake("I3", "2024-06-10", "NULL", "NULL", "NULL", false, "", 0, "supplement");
  add_intake("I4", "2024-06-10", "500", "500", "500", true);
  add_intake("I5", "2024-06-11", "1", "1", "1");
  auto j = summary("PET1", "?date=2024-06-10");
  // The undated request is parsed with OJson only to check the order of the summary keys.
  const auto ordered = tavvik::json::OJson::parse(srv_.get("/api/v1/pets/PET1/daily-summary").body);
  std::vector<std::string> keys;
  for (const auto& [k, v] : ordered.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"date", "total_calories_kcal", "target_calories_kcal",
                                            "total_water_ml", "target_water_ml", "total_food_grams",
                                            "intake_count", "last_intake_date",
                                            "days_since_last_intake"}));
  EXPECT_EQ(j["date"], "2024-06-10");
  EXPECT_EQ(j["total_calories_kcal"].get<double>(), 0.8);
  EXPECT_EQ(j["total_water_ml"].get<double>(), 100);
  EXPECT_EQ(j["total_food_grams"].get<double>(), 12.3);
  EXPECT_EQ(j["intake_count"], 3);
  // The last intake is the latest of any date, counted to today.
  EXPECT_EQ(j["last_intake_date"], "2024-06-11");
  // The count runs from the fixture's today, 2024-06-15, back to I5's 2024-06-11, giving 4, even
  // though I5 lies outside the summarised day.
  EXPECT_EQ(j["days_since_last_intake"], 4);
}

TEST_F(DailySummary, DateIsTakenAsSentOnlyWhenTenBytesAfterTrimming) {
  add_intake("I1", "2024-06-15", "10", "NULL", "NULL");
  add_intake("I2", "2024-05-01", "20", "NULL", "NULL");
  struct Case {
    const char* query;
    const char* date;
    double grams;
  };
  // A date that is not ten bytes after trimming falls back to today, 2024-06-15. " 2024-05-01"
  // trims to ten bytes, so it is used as sent, space included, and matches no rows.
  const std::vector<Case> cases = {
      {"", "2024-06-15", 10},
      {"?date=", "2024-06-15", 10},
      {"?date=2024-5-1", "2024-06-15", 10},
      {"?date=2024-05-01", "2024-05-01", 20},
      {"?date=%202024-05-01", " 2024-05-01", 0},
      {"?date=2024-05-02&x=1", "2024-05-02", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto j = summary("PET1", c.query);
    EXPECT_EQ(j["date"], c.date);
    EXPECT_EQ(j["total_food_grams"].get<double>(), c.grams);
  }
}

TEST_F(DailySummary, DaysSinceLastIntake) {
  auto j = summary("PET1");
  EXPECT_TRUE(j["last_intake_date"].is_null());
  EXPECT_TRUE(j["days_since_last_intake"].is_null());
  EXPECT_EQ(j["intake_count"], 0);

  struct Case {
    const char* date;
    Json days;
  };
  // A last date after today gives 0 rather than a negative count. A stored date that is not a real
  // date is still reported, but with null days.
  const std::vector<Case> cases = {
      {"2024-06-14", 1}, {"2024-06-15", 0}, {"2024-07-01", 0}, {"2024-99-99", Json()}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    // Soft-deletes every earlier row so each case's intake is the only live one.
    db_.exec("UPDATE daily_intake_logs SET deleted_at = 'x'");
    add_intake("C" + std::to_string(n++), c.date, "1", "NULL", "NULL");
    j = summary("PET1");
    EXPECT_EQ(j["last_intake_date"], c.date);
    EXPECT_EQ(j["days_since_last_intake"], c.days);
  }
}

}  // namespace
