// The long lists write their rows straight into the reply text; each row must
// read byte for byte as the entity's single-row reply does (member order,
// nulls, numbers, escapes), whichever way it was built.

#include <string>

#include <gtest/gtest.h>

#include "tavvik/json/json.h"
#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"

#include "support/test_server.h"

namespace tavvik {
namespace {

using test::TestServer;

// Texts that need escaping, a non-ASCII name, and a number with a fraction.
constexpr const char* kOddText = R"(Mochi \"the\" cat\n\u00e9\u0001 \/ 禾)";

class ListReplies : public ::testing::Test {
 protected:
  TestServer srv;

  std::string created(const std::string& path, const std::string& body) {
    auto r = srv.post(path, body);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.body;
  }
  std::string got(const std::string& path) {
    auto r = srv.get(path);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.body;
  }
};

TEST_F(ListReplies, OneRowListsReadAsTheirSingleReplies) {
  const std::string pet = created("/api/v1/pets", std::string(R"({"name":")") + kOddText +
                                                      R"(","species":"cat","notes":null})");
  const std::string pet_id = srv.get("/api/v1/pets").json()[0]["id"];
  // The pet list with and without a latest weight.
  EXPECT_EQ(got("/api/v1/pets"), "[" + got("/api/v1/pets/" + pet_id) + "]");
  created("/api/v1/pets/" + pet_id + "/weights",
          std::string(R"({"weight_kg":4.125,"recorded_at":"2024-05-01","notes":")") + kOddText +
              R"("})");
  EXPECT_EQ(got("/api/v1/pets"), "[" + got("/api/v1/pets/" + pet_id) + "]");
  const std::string intake =
      created("/api/v1/pets/" + pet_id + "/intakes",
              std::string(R"({"recorded_date":"2024-05-01","intake_type":"food","item_name":")") +
                  kOddText + R"(","amount_grams":12.25,"calories_kcal":null})");
  EXPECT_EQ(got("/api/v1/pets/" + pet_id + "/intakes"), "[" + intake + "]");
  EXPECT_EQ(got("/api/v1/pets/" + pet_id + "/intakes?date=2024-05-01"), "[" + intake + "]");
  const std::string record =
      created("/api/v1/pets/" + pet_id + "/health-records",
              std::string(R"({"record_type":"vaccine","title":")") + kOddText +
                  R"(","recorded_at":"2024-05-01","show_on_weight_chart":false,)"
                  R"("attachment_urls":["/uploads/a \"b\".pdf"]})");
  EXPECT_EQ(got("/api/v1/pets/" + pet_id + "/health-records"), "[" + record + "]");
  // The growth chart's weights are the weight list's rows.
  EXPECT_EQ(got("/api/v1/pets/" + pet_id + "/growth-chart"),
            R"({"weights":)" + got("/api/v1/pets/" + pet_id + "/weights") + R"(,"anchors":[]})");

  const std::string expense = created(
      "/api/v1/expenses", std::string(R"({"expense_date":"2024-05-02","category":"other",)") +
                              R"("item_name":")" + kOddText +
                              R"(","quantity":2.5,"currency":"usd","original_amount_minor":1999,)"
                              R"("discount_amount_minor":250,"vendor":null})");
  EXPECT_EQ(got("/api/v1/expenses"), "[" + expense + "]");

  const std::string comparison =
      created("/api/v1/price-comparisons",
              std::string(R"({"category":"dry_food","product_name":")") + kOddText +
                  R"(","pack_count":3,"unit_weight_grams":1500.5,"currency":"TWD",)"
                  R"("total_price_minor":123456,"recorded_at":"2024-05-03"})");
  EXPECT_EQ(got("/api/v1/price-comparisons"), "[" + comparison + "]");
  EXPECT_EQ(got("/api/v1/price-comparisons?sort_by=liter"), "[]");
}

TEST_F(ListReplies, DiaryAndVetCardRowsReadAsTheirSingleReplies) {
  created("/api/v1/pets", R"({"name":"Mochi","species":"cat"})");
  const std::string pet_id = srv.get("/api/v1/pets").json()[0]["id"];
  // Lists that are copied as stored and lists that must be written again.
  const std::string first =
      created("/api/v1/diary", std::string(R"({"pet_id":")") + pet_id +
                                   R"(","entry_date":"2024-05-01",)" + R"("caption":")" + kOddText +
                                   R"(","photo_urls":["/uploads/a \"b\".jpg","/uploads/海.jpg"],)" +
                                   R"("tags":[")" + kOddText + R"(","beach",""]})");
  const std::string second = created(
      "/api/v1/diary", R"({"entry_date":"2024-05-02","caption":null,"photo_urls":["/u/1.jpg"]})");
  EXPECT_EQ(got("/api/v1/diary"), "[" + second + "," + first + "]");
  EXPECT_EQ(got("/api/v1/diary?q=BEACH"), "[" + first + "]");
  EXPECT_EQ(got("/api/v1/diary?q=nothing"), "[]");

  // The vet card's latest weight and its trend are the weight's own reply.
  const std::string today = util::format_date(util::today_utc());
  std::string weight = created("/api/v1/pets/" + pet_id + "/weights",
                               std::string(R"({"weight_kg":4.125,"recorded_at":")") + today +
                                   R"(","source_name":null,"notes":")" + kOddText + R"("})");
  // The write's reply also carries the alerts it fired.
  weight = weight.substr(0, weight.rfind(R"(,"triggered_alerts":)")) + "}";
  const std::string card = got("/api/v1/pets/" + pet_id + "/vet-card");
  EXPECT_NE(card.find(R"("latest_weight":)" + weight + R"(,"weight_trend_6m":[)" + weight + "]"),
            std::string::npos)
      << card;
  // The chart's anchors carry the record's texts as its own reply does.
  const std::string record = created("/api/v1/pets/" + pet_id + "/health-records",
                                     std::string(R"({"record_type":"vaccine","title":")") +
                                         kOddText + R"(","recorded_at":")" + today +
                                         R"(","show_on_weight_chart":true,"clinic_name":null})");
  const std::string chart = got("/api/v1/pets/" + pet_id + "/growth-chart");
  EXPECT_NE(
      chart.find(R"(,"title":)" +
                 json::dump(json::OJson(json::Json::parse(record)["title"].get<std::string>())) +
                 R"(,"recorded_at":")" + today +
                 R"(","interpolated_weight_kg":4.125,"clinic_name":null,)" + R"("dosage":null}])"),
      std::string::npos)
      << chart;
}

}  // namespace
}  // namespace tavvik
