// Inventory over HTTP: create with its checks and clamps, the low-stock list
// order, the three-state PATCH and the soft delete.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/care_fixture.h"

namespace {

using tavvik::json::Json;
using tavvik::test::CareFixture;

class Inventory : public CareFixture {
 protected:
  std::vector<std::string> list_ids() {
    std::vector<std::string> out;
    for (const auto& i : srv_.get("/api/v1/inventory").json()) out.push_back(i["id"]);
    return out;
  }
};

TEST_F(Inventory, CreateChecksInOrderAndClamps) {
  struct Case {
    Json body;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{{"name", "  "}, {"category", "bogus"}, {"quantity", 1}, {"unit", ""}},
       "請輸入庫存品項名稱"},
      {{{"name", "x"}, {"category", "Food"}, {"quantity", 1}, {"unit", ""}}, "無效的庫存分類"},
      {{{"name", "x"}, {"category", " food"}, {"quantity", 1}, {"unit", "包"}}, "無效的庫存分類"},
      {{{"name", "x"}, {"category", "food"}, {"quantity", 1}, {"unit", "\u3000"}},
       "請輸入庫存單位（例如：管、顆、包、罐）"},
  };
  for (const auto& c : cases) {
    expect_error(srv_.post("/api/v1/inventory", c.body.dump()), 400, "VALIDATION_ERROR", c.message);
  }
  EXPECT_EQ(srv_.post("/api/v1/inventory", R"({"name":"x","category":"food","unit":"包"})").status,
            422);
  EXPECT_EQ(srv_.post("/api/v1/inventory",
                      R"({"name":"x","category":"food","unit":"包","quantity":null})")
                .status,
            422);
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM inventory_items"), 0);

  auto item =
      create_item({{"name", " 化毛膏 "}, {"quantity", -3}, {"unit", " 管 "}, {"expiry_date", ""}});
  EXPECT_EQ(item["name"], "化毛膏");
  EXPECT_EQ(item["unit"], "管");
  EXPECT_EQ(item["quantity"], 0.0);
  EXPECT_EQ(item["low_stock_threshold"], 1.0);
  EXPECT_EQ(item["expiry_date"], "");
  EXPECT_TRUE(item["notes"].is_null());
  EXPECT_EQ(item.size(), 10u);
  EXPECT_EQ(create_item({{"low_stock_threshold", -1}})["low_stock_threshold"], 0.0);
  EXPECT_EQ(create_item({{"low_stock_threshold", nullptr}})["low_stock_threshold"], 1.0);
  expect_key_order(srv_.get("/api/v1/inventory").body,
                   {"id", "name", "category", "quantity", "unit", "low_stock_threshold",
                    "expiry_date", "notes", "created_at", "updated_at"});
}

TEST_F(Inventory, ListPutsLowStockFirstThenNewest) {
  const std::string low = create_item({{"quantity", 1}, {"low_stock_threshold", 1}})["id"];
  tick();
  const std::string older = create_item({{"quantity", 5}})["id"];
  tick();
  const std::string newer = create_item({{"quantity", 5}})["id"];
  tick();
  const std::string gone = create_item({{"quantity", 0}})["id"];
  ASSERT_EQ(srv_.del("/api/v1/inventory/" + gone).status, 204);
  EXPECT_EQ(list_ids(), (std::vector<std::string>{low, newer, older}));

  // An empty PATCH renews updated_at and moves the item to the front of its group.
  tick();
  auto r = srv_.patch("/api/v1/inventory/" + older, "{}");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(list_ids(), (std::vector<std::string>{low, older, newer}));
}

TEST_F(Inventory, PatchKeepsClearsOrReplaces) {
  const std::string id =
      create_item({{"expiry_date", "2026-01-01"}, {"notes", "n"}, {"quantity", 4}})["id"];
  const std::string path = "/api/v1/inventory/" + id;

  auto r = srv_.patch(path, R"({"quantity":null})");
  EXPECT_EQ(r.json()["quantity"], 4.0);
  EXPECT_EQ(r.json()["expiry_date"], "2026-01-01");
  r = srv_.patch(path, R"({"expiry_date":null})");
  EXPECT_TRUE(r.json()["expiry_date"].is_null());
  EXPECT_EQ(r.json()["notes"], "n");
  r = srv_.patch(path, R"({"name":"","unit":" 罐 ","quantity":-2,"low_stock_threshold":-5})");
  EXPECT_EQ(r.json()["name"], "");
  EXPECT_EQ(r.json()["unit"], " 罐 ");
  EXPECT_EQ(r.json()["quantity"], 0.0);
  EXPECT_EQ(r.json()["low_stock_threshold"], 0.0);

  expect_error(srv_.patch(path, R"({"category":"toys"})"), 400, "VALIDATION_ERROR",
               "無效的庫存分類");
  expect_error(srv_.patch("/api/v1/inventory/NOPE", R"({"category":"toys"})"), 404, "NOT_FOUND",
               "找不到該庫存品項");

  // A deleted item can still be patched and stays out of the list.
  ASSERT_EQ(srv_.del(path).status, 204);
  EXPECT_EQ(srv_.patch(path, R"({"notes":"x"})").status, 200);
  EXPECT_TRUE(list_ids().empty());
  expect_error(srv_.del(path), 404, "NOT_FOUND", "找不到該庫存品項");
}

// A step from a page applies to the stock the server holds, so a restock made
// elsewhere since the page read its list is kept.
TEST_F(Inventory, PatchQuantityDeltaAppliesToStoredStock) {
  const std::string id = create_item({{"quantity", 10}})["id"];
  const std::string path = "/api/v1/inventory/" + id;
  const Json restocked = srv_.patch(path, R"({"quantity":20})").json();
  ASSERT_EQ(restocked["quantity"], 20.0);

  auto r = srv_.patch(path, R"({"quantity_delta":-1})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["quantity"], 19.0);
  EXPECT_GT(r.json()["updated_at"].get<std::string>(), restocked["updated_at"].get<std::string>());
  EXPECT_EQ(srv_.patch(path, R"({"quantity_delta":1.5})").json()["quantity"], 20.5);
  // Never below 0; null keeps the stock as for quantity.
  EXPECT_EQ(srv_.patch(path, R"({"quantity_delta":-50})").json()["quantity"], 0.0);
  EXPECT_EQ(srv_.patch(path, R"({"quantity_delta":null,"notes":"n"})").json()["quantity"], 0.0);

  // Both at once is refused and changes nothing.
  expect_error(srv_.patch(path, R"({"quantity":5,"quantity_delta":1,"notes":"x"})"), 400,
               "VALIDATION_ERROR", "quantity 與 quantity_delta 只能擇一");
  const Json stored = srv_.get("/api/v1/inventory").json().at(0);
  EXPECT_EQ(stored["quantity"], 0.0);
  EXPECT_EQ(stored["notes"], "n");

  // A step that would take the stock past what a number holds is refused and changes nothing.
  ASSERT_EQ(srv_.patch(path, R"({"quantity":1e308})").status, 200);
  expect_error(srv_.patch(path, R"({"quantity_delta":1e308,"notes":"y"})"), 400, "VALIDATION_ERROR",
               "quantity_delta 超出可記錄的範圍");
  const Json kept = srv_.get("/api/v1/inventory").json().at(0);
  EXPECT_EQ(kept["quantity"], 1e308);
  EXPECT_EQ(kept["notes"], "n");
}

// A step is rounded as a check-in rounds the stock, so tenths stepped off a
// stock leave no binary tail (0.3 - 0.1 is 0.19999999999999998 in doubles).
TEST_F(Inventory, PatchQuantityDeltaRoundsAsCheckInsDo) {
  struct Case {
    double start;
    const char* delta;
    const char* stored;  // as the reply writes it
  };
  const std::vector<Case> cases = {
      {0.3, "-0.1", "0.2"},           {0.1, "0.2", "0.3"},
      {1.0, "-0.9", "0.1"},           {2.5, "0.0000004", "2.5"},
      {2.5, "0.0000006", "2.500001"},
  };
  for (const auto& c : cases) {
    const std::string id = create_item({{"quantity", c.start}})["id"];
    const auto r =
        srv_.patch("/api/v1/inventory/" + id, std::string(R"({"quantity_delta":)") + c.delta + "}");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_NE(r.body.find(std::string(R"("quantity":)") + c.stored + ","), std::string::npos)
        << c.start << " + " << c.delta << ": " << r.body;
  }
}

}  // namespace
