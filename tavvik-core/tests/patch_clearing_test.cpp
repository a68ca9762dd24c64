// Every edit route clears an optional text with what its form sends for an
// emptied field, and keeps it when the key is left out. The food library keeps
// a null for its API callers and clears with a blank text, which its form sends.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_server.h"

namespace tavvik {
namespace {

using json::Json;
using test::TestServer;

struct Route {
  const char* name;
  std::string create_path;  // "{pet}" stands for the pet's id
  Json create_body;
  std::string patch_prefix;
  const char* key;
  const char* clears;  // the JSON the form sends for an emptied field
};

std::string with_pet(std::string path, const std::string& pet) {
  const auto at = path.find("{pet}");
  if (at != std::string::npos) path.replace(at, 5, pet);
  return path;
}

TEST(PatchClearing, EachRouteClearsAnOptionalTextWithWhatItsFormSends) {
  TestServer srv;
  const auto pet = srv.post("/api/v1/pets", R"({"name":"Mochi","species":"cat"})").json()["id"];
  const std::vector<Route> routes = {
      {"pet",
       "/api/v1/pets",
       {{"name", "Momo"}, {"species", "cat"}},
       "/api/v1/pets/",
       "notes",
       "null"},
      {"weight",
       "/api/v1/pets/{pet}/weights",
       {{"weight_kg", 4.2}, {"recorded_at", "2025-03-01"}},
       "/api/v1/weights/",
       "notes",
       "null"},
      {"health record",
       "/api/v1/pets/{pet}/health-records",
       {{"record_type", "checkup"}, {"title", "年度健檢"}, {"recorded_at", "2025-03-01"}},
       "/api/v1/health-records/",
       "clinic_name",
       "null"},
      {"lab result",
       "/api/v1/pets/{pet}/lab-results",
       {{"recorded_at", "2025-03-01"},
        {"metric_code", "BUN"},
        {"metric_name", "尿素氮"},
        {"value", 24.5},
        {"unit", "mg/dL"}},
       "/api/v1/lab-results/",
       "clinic_name",
       "null"},
      {"inventory item",
       "/api/v1/inventory",
       {{"name", "貓砂"}, {"category", "litter"}, {"quantity", 3}, {"unit", "包"}},
       "/api/v1/inventory/",
       "notes",
       "null"},
      {"expense",
       "/api/v1/expenses",
       {{"expense_date", "2025-03-01"},
        {"category", "other"},
        {"item_name", "貓砂"},
        {"original_amount_minor", 1000}},
       "/api/v1/expenses/",
       "vendor",
       "null"},
      {"price comparison",
       "/api/v1/price-comparisons",
       {{"category", "litter"},
        {"product_name", "豆腐砂"},
        {"total_price_minor", 30000},
        {"unit_weight_grams", 7000},
        {"recorded_at", "2025-03-01"}},
       "/api/v1/price-comparisons/",
       "vendor",
       "null"},
      {"food",
       "/api/v1/foods",
       {{"brand", "Ziwi"}, {"product_name", "雞肉主食罐"}, {"food_type", "wet_main"}},
       "/api/v1/foods/",
       "general_notes",
       R"("")"},
  };
  for (const auto& route : routes) {
    SCOPED_TRACE(route.name);
    Json body = route.create_body;
    body[route.key] = "舊的文字";
    const auto created = srv.post(with_pet(route.create_path, pet), body.dump());
    ASSERT_EQ(created.status, 201) << created.body;
    const std::string path = route.patch_prefix + created.json()["id"].get<std::string>();
    const auto read = [&](const std::string& patch) {
      const auto r = srv.patch(path, patch);
      EXPECT_EQ(r.status, 200) << r.body;
      return r.json()[route.key];
    };

    EXPECT_EQ(read("{}"), "舊的文字") << "left out";
    EXPECT_EQ(read(std::string("{\"") + route.key + "\":" + route.clears + "}"), nullptr)
        << "emptied";
  }

  // A food's null stays "unchanged" for API callers.
  const auto food =
      srv.post("/api/v1/foods", R"({"brand":"Aatu","product_name":"鴨肉","food_type":"dry",)"
                                R"("general_notes":"低磷"})")
          .json();
  const auto kept =
      srv.patch("/api/v1/foods/" + food["id"].get<std::string>(), R"({"general_notes":null})");
  ASSERT_EQ(kept.status, 200) << kept.body;
  EXPECT_EQ(kept.json()["general_notes"], "低磷");
}

}  // namespace
}  // namespace tavvik
