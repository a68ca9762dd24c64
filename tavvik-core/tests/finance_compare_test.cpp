// Price comparisons: unit prices, ranking, create and update rules, over HTTP.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_server.h"

namespace tavvik {
namespace {

using json::Json;
using test::DirectDb;
using test::HttpResult;
using test::TestServer;

class CompareApi : public ::testing::Test {
 protected:
  TestServer srv;
  DirectDb db{srv.data_dir()};

  // Fills category, product_name, total_price_minor and recorded_at only where the body lacks
  // them, so each case states just what it tests. A value the caller gives, even a bad one, is
  // sent unchanged.
  HttpResult create(Json body) {
    if (!body.contains("category")) body["category"] = "litter";
    if (!body.contains("product_name")) body["product_name"] = "Tofu litter";
    if (!body.contains("total_price_minor")) body["total_price_minor"] = 30000;
    if (!body.contains("recorded_at")) body["recorded_at"] = "2025-06-01";
    return srv.post("/api/v1/price-comparisons", body.dump());
  }
  // A status other than 201 fails the test, but the parsed body is still returned so the caller
  // can go on.
  Json create_ok(Json body) {
    auto r = create(std::move(body));
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json();
  }
  HttpResult patch(const Json& row, const std::string& body) {
    return srv.patch("/api/v1/price-comparisons/" + row["id"].get<std::string>(), body);
  }
  // Returns product names in the order the list endpoint answers, which is the ranking under test.
  std::vector<std::string> names(const std::string& query) {
    auto r = srv.get("/api/v1/price-comparisons" + query);
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<std::string> out;
    for (const auto& row : r.json()) out.push_back(row["product_name"]);
    return out;
  }
  // Only 400 replies are read this way. A 422 reply begins with the text Failed to deserialize and
  // is checked by prefix instead.
  static std::string message(const HttpResult& r) { return r.json()["error"]["message"]; }
};

TEST_F(CompareApi, UnitPricesInTheBaseCurrency) {
  struct Case {
    const char* name;
    Json body;
    Json expect;  // members of the reply to check
  };
  // Money is in minor units, so 30000 is 300.00. Two packs of 500 g weigh 1 kg, giving 300 per kg
  // and 30 per 100 g. In the second case, 3 × 2000 g is 6 kg, so 1299.00 / 6 = 216.5 per kg, and 3
  // × 1.5 L is 4.5 L, giving 288.67 per liter. In the USD case, 19.99 × 32.5 = 649.675 → 649.68;
  // over 3 kg that is 216.56 per kg, and from that rounded figure 21.656 → 21.66 per 100 g.
  const Case cases[] = {
      {"two packs of 500 g",
       {{"pack_count", 2}, {"unit_weight_grams", 500}, {"total_price_minor", 30000}},
       {{"price_per_kg", 300.0},
        {"price_per_100g", 30.0},
        {"price_per_liter", nullptr},
        {"base_total_amount", 300.0},
        {"effective_rate_to_base", 1.0},
        {"base_currency", "TWD"}}},
      {"weight and volume",
       {{"pack_count", 3},
        {"unit_weight_grams", 2000},
        {"unit_volume_liters", 1.5},
        {"total_price_minor", 129900}},
       {{"price_per_kg", 216.5}, {"price_per_100g", 21.65}, {"price_per_liter", 288.67}}},
      {"USD at the cache rate, per 100 g from the rounded per-kg price",
       {{"currency", " usd "}, {"unit_weight_grams", 3000}, {"total_price_minor", 1999}},
       {{"currency", "USD"},
        {"effective_rate_to_base", 32.5},
        {"base_total_amount", 649.68},
        {"price_per_kg", 216.56},
        {"price_per_100g", 21.66},
        {"exchange_rate_to_base", nullptr}}},
      {"a fixed rate wins",
       {{"currency", "USD"},
        {"exchange_rate_to_base", 30.12345},
        {"unit_volume_liters", 1},
        {"total_price_minor", 100}},
       {{"effective_rate_to_base", 30.1235},
        {"exchange_rate_to_base", 30.12345},
        {"price_per_liter", 30.12},
        {"price_per_kg", nullptr},
        {"price_per_100g", nullptr}}},
      {"an unknown code converts at 1",
       {{"currency", "XYZ"},
        {"exchange_rate_to_base", 0},
        {"unit_volume_liters", 2},
        {"total_price_minor", 1000}},
       {{"effective_rate_to_base", 1.0},
        {"exchange_rate_to_base", nullptr},
        {"price_per_liter", 5.0}}},
      {"clamped inputs",
       {{"pack_count", -4},
        {"unit_weight_grams", -1},
        {"unit_volume_liters", 2},
        {"total_price_minor", -500},
        {"brand", " B "}},
       {{"pack_count", 1},
        {"unit_weight_grams", nullptr},
        {"total_price_minor", 0},
        {"brand", " B "},
        {"price_per_liter", 0.0}}},
      {"a near-zero weight overflows to null",
       {{"unit_weight_grams", 1e-320}},
       {{"price_per_kg", nullptr}, {"price_per_100g", nullptr}}},
  };
  // A rate of 30.12345 is stored as given but shown rounded to four places as 30.1235, and 1.00 ×
  // 30.12345 per liter shows as 30.12. A rate of 0 stores null, and XYZ, which the table lacks,
  // converts at 1.0. Negative inputs clamp: pack_count to 1, total to 0 and weight to null, while
  // brand keeps its spaces.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case inserts a new row. Only the members named in expect are compared.
    const Json j = create_ok(c.body);
    for (const auto& [key, value] : c.expect.items()) EXPECT_EQ(j[key], value) << key;
  }
}

TEST_F(CompareApi, ReplyMembersComeInRecordOrder) {
  auto r = create({{"unit_weight_grams", 500}});
  ASSERT_EQ(r.status, 201);
  const std::vector<std::string> order = {"id",
                                          "category",
                                          "product_name",
                                          "brand",
                                          "pack_count",
                                          "unit_weight_grams",
                                          "unit_volume_liters",
                                          "currency",
                                          "total_price_minor",
                                          "exchange_rate_to_base",
                                          "vendor",
                                          "recorded_at",
                                          "notes",
                                          "created_at",
                                          "updated_at",
                                          "base_currency",
                                          "effective_rate_to_base",
                                          "base_total_amount",
                                          "price_per_kg",
                                          "price_per_100g",
                                          "price_per_liter"};
  std::size_t pos = 0;
  for (const auto& k : order) {
    // Each key is searched from where the previous one was found, so a member placed before its
    // predecessor is reported as missing.
    auto at = r.body.find("\"" + k + "\":", pos);
    ASSERT_NE(at, std::string::npos) << k << " missing or out of order";
    pos = at;
  }
  // An equal member count rules out members beyond the listed ones.
  EXPECT_EQ(r.json().size(), order.size());
}

TEST_F(CompareApi, CreateRefusesBadRecordsAndWritesNothing) {
  struct Case {
    Json body;
    int status;
    const char* text;
  };
  // Category is checked before the name and is case-sensitive, so medical and Litter are both
  // refused even with a blank name. A name of spaces and U+3000 counts as blank. A zero weight and
  // a negative volume both count as absent. A fractional pack_count fails deserialization with
  // 422.
  const Case cases[] = {
      {{{"category", "medical"}, {"product_name", " "}, {"unit_weight_grams", 1}},
       400,
       "無效的比價商品分類"},
      {{{"category", "Litter"}, {"unit_weight_grams", 1}}, 400, "無效的比價商品分類"},
      {{{"product_name", " \u3000"}, {"unit_weight_grams", 1}}, 400, "請輸入商品名稱"},
      {{{"unit_weight_grams", 0}, {"unit_volume_liters", -1}},
       400,
       "單包重量（克）與容量（公升）請至少填寫一項"},
      {Json::object(), 400, "單包重量（克）與容量（公升）請至少填寫一項"},
      {{{"unit_weight_grams", 1}, {"pack_count", 1.5}}, 422, "Failed to deserialize"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    auto r = create(c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status == 400) {
      EXPECT_EQ(message(r), c.text);
    } else {
      EXPECT_TRUE(r.body.starts_with(c.text)) << r.body;
    }
  }
  // Posted directly because create() would add recorded_at; without it the body is refused with
  // 422.
  auto no_date = srv.post("/api/v1/price-comparisons",
                          R"({"category":"litter","product_name":"a","total_price_minor":1,)"
                          R"("unit_weight_grams":1})");
  EXPECT_EQ(no_date.status, 422);
  // None of the refused bodies left a row behind.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM price_comparisons"), 0);
}

TEST_F(CompareApi, ListRanksByTheChosenUnitPrice) {
  // Newest purchase first in the table order; ties keep it.
  create_ok({{"product_name", "kg-cheap"},
             {"unit_weight_grams", 1000},
             {"total_price_minor", 10000},
             {"recorded_at", "2025-01-01"}});
  create_ok({{"product_name", "kg-tie-new"},
             {"unit_weight_grams", 1000},
             {"total_price_minor", 20000},
             {"recorded_at", "2025-03-01"},
             {"category", "dry_food"}});
  create_ok({{"product_name", "kg-tie-old"},
             {"unit_weight_grams", 1000},
             {"total_price_minor", 20000},
             {"recorded_at", "2025-02-01"}});
  create_ok({{"product_name", "liter-only"},
             {"unit_volume_liters", 6},
             {"total_price_minor", 600},
             {"recorded_at", "2025-04-01"}});
  create_ok({{"product_name", "both"},
             {"unit_weight_grams", 1000},
             {"unit_volume_liters", 1},
             {"total_price_minor", 15000},
             {"recorded_at", "2025-05-01"}});
  const Json gone = create_ok({{"product_name", "gone"},
                               {"unit_weight_grams", 1000},
                               {"total_price_minor", 1},
                               {"recorded_at", "2025-05-02"}});
  ASSERT_EQ(srv.del("/api/v1/price-comparisons/" + gone["id"].get<std::string>()).status, 204);

  using V = std::vector<std::string>;
  // Per-kg prices here are 100, 150, 200 and 200. liter-only has no weight and is left out, and
  // the tie keeps the newer recorded_at first. The deleted row would rank first at 1 minor unit
  // per kg, so its absence shows that deleted rows are hidden.
  const V by_kg = {"kg-cheap", "both", "kg-tie-new", "kg-tie-old"};
  EXPECT_EQ(names("?sort_by=kg"), by_kg);
  // Per-liter ranking: liter-only is 6.00 / 6 L = 1.00, and both is 150.00 / 1 L = 150.
  EXPECT_EQ(names("?sort_by=liter"), (V{"liter-only", "both"}));
  const V every = {"kg-cheap", "both", "kg-tie-new", "kg-tie-old", "liter-only"};
  // An empty, upper-case or unknown sort_by, and an empty category, all give the per-kg ranking.
  // Rows without a per-kg price come after it.
  for (const char* q : {"", "?sort_by=LITER", "?sort_by=price", "?category="}) {
    SCOPED_TRACE(q);
    EXPECT_EQ(names(q), every);
  }
  EXPECT_EQ(names("?category=dry_food"), V{"kg-tie-new"});
  // A category that create refuses still filters to an empty list rather than an error. A repeated
  // category parameter is refused with 400.
  EXPECT_EQ(names("?category=medical&sort_by=kg"), V{});
  EXPECT_EQ(srv.get("/api/v1/price-comparisons?category=a&category=b").status, 400);
}

TEST_F(CompareApi, ListFollowsTheCurrentRatesUnlessARateWasFixed) {
  create_ok({{"product_name", "follows"},
             {"currency", "USD"},
             {"unit_weight_grams", 1000},
             {"total_price_minor", 100}});
  create_ok({{"product_name", "fixed"},
             {"currency", "USD"},
             {"exchange_rate_to_base", 30},
             {"unit_weight_grams", 1000},
             {"total_price_minor", 100}});
  // Raising the USD override to 40 recomputes the row with no stored rate to 1.00 × 40 per kg. The
  // row with a stored rate stays at 30 and now ranks first.
  srv.patch("/api/v1/settings/exchange-rates/override", R"({"currency":"USD","rate_to_base":40})");
  const Json list = srv.get("/api/v1/price-comparisons").json();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["product_name"], "fixed");
  EXPECT_EQ(list[0]["price_per_kg"], 30.0);
  EXPECT_EQ(list[1]["price_per_kg"], 40.0);
}

TEST_F(CompareApi, UpdateMergesAndKeepsTheCreateRules) {
  const Json row = create_ok({{"product_name", "Litter"},
                              {"brand", "B"},
                              {"unit_weight_grams", 500},
                              {"vendor", "V"},
                              {"notes", "N"}});
  // The name is trimmed, including U+3000. pack_count 0 becomes 1, null clears brand and vendor,
  // and a negative total becomes 0. Members left out, such as the weight and recorded_at, keep
  // their stored values.
  auto r =
      patch(row, R"({"product_name":"  New\u3000","pack_count":0,"brand":null,)"
                 R"("unit_volume_liters":2,"vendor":null,"total_price_minor":-1,"notes":"M"})");
  ASSERT_EQ(r.status, 200) << r.body;
  Json j = r.json();
  EXPECT_EQ(j["product_name"], "New");
  EXPECT_EQ(j["pack_count"], 1);
  EXPECT_TRUE(j["brand"].is_null());
  EXPECT_TRUE(j["vendor"].is_null());
  EXPECT_EQ(j["unit_weight_grams"], 500.0);  // absent keeps
  EXPECT_EQ(j["unit_volume_liters"], 2.0);
  EXPECT_EQ(j["total_price_minor"], 0);
  EXPECT_EQ(j["notes"], "M");
  EXPECT_EQ(j["recorded_at"], row["recorded_at"]);
  EXPECT_EQ(j["created_at"], row["created_at"]);

  // Clearing the weight leaves the volume; clearing both is refused.
  EXPECT_EQ(patch(row, R"({"unit_weight_grams":null})").json()["unit_weight_grams"], nullptr);
  // The previous patch already cleared the weight, so a volume of 0 leaves neither measure and the
  // update is refused.
  auto none = patch(row, R"({"unit_volume_liters":0})");
  EXPECT_EQ(none.status, 400);
  EXPECT_EQ(message(none), "單包重量（克）與容量（公升）請至少填寫一項");

  struct Case {
    const char* body;
    int status;
    const char* text;
  };
  // On update, a blank name gets a different message from the one create gives.
  const Case cases[] = {
      {R"({"product_name":"  "})", 400, "商品名稱不可為空"},
      {R"({"category":"medical"})", 400, "無效的比價商品分類"},
      {R"({"category":"Litter"})", 400, "無效的比價商品分類"},
  };
  // A snapshot of updated_at, name and category from the single row. It proves the refused patches
  // below write nothing, not even a new timestamp.
  const std::string before =
      db.scalar("SELECT updated_at || product_name || category FROM price_comparisons");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto bad = patch(row, c.body);
    EXPECT_EQ(bad.status, c.status) << bad.body;
    EXPECT_EQ(message(bad), c.text);
  }
  EXPECT_EQ(db.scalar("SELECT updated_at || product_name || category FROM price_comparisons"),
            before);
  // An unknown id answers 404 even with an empty body.
  auto missing = srv.patch("/api/v1/price-comparisons/nope", "{}");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(message(missing), "找不到該筆比價紀錄");
}

TEST_F(CompareApi, ChangingTheCurrencyFixesAStoredRateAgain) {
  const Json fixed = create_ok({{"currency", "USD"},
                                {"exchange_rate_to_base", 30},
                                {"unit_weight_grams", 1000},
                                {"total_price_minor", 1000}});
  const Json floating =
      create_ok({{"currency", "USD"}, {"unit_weight_grams", 1000}, {"total_price_minor", 1000}});
  // Same currency (after normalising): the fixed rate stays.
  EXPECT_EQ(patch(fixed, R"({"currency":" usd "})").json()["exchange_rate_to_base"], 30.0);
  // A different currency drops the stored rate and stores the cache rate for JPY, 0.215. So 10.00
  // × 0.215 = 2.15 in the base.
  auto jpy = patch(fixed, R"({"currency":"jpy"})").json();
  EXPECT_EQ(jpy["currency"], "JPY");
  EXPECT_EQ(jpy["exchange_rate_to_base"], 0.215);
  EXPECT_EQ(jpy["base_total_amount"], 2.15);
  // Without a fixed rate the record keeps following the current rates.
  auto eur = patch(floating, R"({"currency":"EUR"})").json();
  // 10.00 EUR at the cache rate of 35.0 gives 350.0.
  EXPECT_TRUE(eur["exchange_rate_to_base"].is_null());
  EXPECT_EQ(eur["base_total_amount"], 350.0);
}

TEST_F(CompareApi, DeleteLeavesATombstoneThatUpdateStillReaches) {
  const Json row = create_ok({{"unit_weight_grams", 500}});
  const std::string path = "/api/v1/price-comparisons/" + row["id"].get<std::string>();
  EXPECT_EQ(srv.del(path).status, 204);
  // Deletion is soft. A second delete finds no live row and answers 404, yet the update below
  // still reaches the row while the list leaves it out.
  auto again = srv.del(path);
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(message(again), "找不到該筆比價紀錄");
  auto r = patch(row, R"({"product_name":"Still here"})");
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["product_name"], "Still here");
  EXPECT_EQ(names(""), std::vector<std::string>{});
  // deleted_at is set rather than the row being removed.
  EXPECT_EQ(db.scalar("SELECT deleted_at IS NOT NULL FROM price_comparisons"), "1");
}

}  // namespace
}  // namespace tavvik
