// The expense ledger, its statistics and the CSV export, spoken to over HTTP.

#include "routes/finance.h"

#include <cstdint>
#include <limits>
#include <optional>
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

// The largest int64, used to show that prices and totals saturate rather than wrap.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

class FinanceApi : public ::testing::Test {
 protected:
  TestServer srv;
  DirectDb db{srv.data_dir()};

  // Posts without checking the status, for tests that expect a refusal.
  HttpResult create(const Json& body) { return srv.post("/api/v1/expenses", body.dump()); }

  // Creates and returns the reply, failing the test unless it is 201.
  Json create_ok(Json body) {
    // Defaults fill only absent keys; a key present as null is sent as null.
    if (!body.contains("expense_date")) body["expense_date"] = "2025-03-10";
    if (!body.contains("category")) body["category"] = "other";
    if (!body.contains("item_name")) body["item_name"] = "item";
    if (!body.contains("original_amount_minor")) body["original_amount_minor"] = 1000;
    auto r = create(body);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json();
  }

  // Writes the pet straight into the table, with the id doubling as its name and fixed timestamps,
  // so expenses can point to it.
  void add_pet(const std::string& id) {
    db.exec("INSERT INTO pets (id, name, species, created_at, updated_at) VALUES ('" + id + "', '" +
            id + "', 'cat', '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z')");
  }

  // Inserts or replaces one setting; on a key conflict only the value changes.
  void set_setting(const std::string& key, const std::string& value) {
    db.exec("INSERT INTO app_settings (key, value, updated_at) VALUES ('" + key + "', '" + value +
            "', 'x') ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  }

  // A stored rate cache for base TWD with these rates.
  void set_rates(const std::string& rates_json) {
    // Replaces the whole stored cache, so any currency missing from rates_json goes at par
    // afterwards, as JPY does in the update test.
    set_setting(
        "exchange_rates_cache",
        R"({"base_currency":"TWD","rates_to_base":)" + rates_json +
            R"(,"custom_overrides":{},"source":"test","updated_at":"2025-01-01T00:00:00Z"})");
  }

  // The query is appended as given, so callers include the leading '?'.
  Json list(const std::string& query = "") {
    auto r = srv.get("/api/v1/expenses" + query);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }

  Json stats(const std::string& query = "") {
    auto r = srv.get("/api/v1/expenses/stats" + query);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }

  // Reads the message from the JSON error envelope; plain-text rejections have none.
  std::string error_message(const HttpResult& r) { return r.json()["error"]["message"]; }
};

// ---- create ----

TEST_F(FinanceApi, CreateAnswersTheFullRecordInOrder) {
  add_pet("p1");
  // The name is padded with spaces and U+3000, the currency is padded and lower case, and the
  // vendor is padded.
  auto r = create({{"pet_id", "p1"},
                   {"expense_date", "2025-03-10"},
                   {"category", "medical"},
                   {"item_name", "  Vaccine\u3000"},
                   {"currency", " usd "},
                   {"original_amount_minor", 7},
                   {"vendor", " Clinic "},
                   {"discount_note", "none"},
                   {"notes", "n"}});
  ASSERT_EQ(r.status, 201) << r.body;
  const Json j = r.json();
  // The keys are only counted here; their order is checked on the raw body below.
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  // items() of a parsed object is sorted; check the wire order on the text.
  const std::vector<std::string> order = {"id",
                                          "pet_id",
                                          "status",
                                          "expense_date",
                                          "category",
                                          "item_name",
                                          "quantity",
                                          "currency",
                                          "original_amount_minor",
                                          "discount_amount_minor",
                                          "net_amount_minor",
                                          "exchange_rate_to_base",
                                          "base_net_amount_minor",
                                          "vendor",
                                          "discount_note",
                                          "notes",
                                          "created_at",
                                          "updated_at",
                                          "effective_rate_to_base",
                                          "effective_base_net_minor",
                                          "base_currency"};
  // Twenty-one keys, so the reply carries no fields beyond the list.
  EXPECT_EQ(keys.size(), order.size());
  std::size_t pos = 0;
  // Each search starts where the last key was found, so a key that appears only earlier fails the
  // ASSERT.
  for (const auto& k : order) {
    auto at = r.body.find("\"" + k + "\":", pos);
    ASSERT_NE(at, std::string::npos) << k << " missing or out of order";
    pos = at;
  }
  EXPECT_EQ(j["pet_id"], "p1");
  EXPECT_EQ(j["status"], "paid");
  // The name and currency are trimmed and the currency upper-cased, while the vendor keeps its
  // spaces; USD is priced at 32.5 by the server's rates.
  EXPECT_EQ(j["item_name"], "Vaccine");
  EXPECT_EQ(j["currency"], "USD");
  EXPECT_EQ(j["vendor"], " Clinic ");  // optional texts are stored as sent
  EXPECT_EQ(j["quantity"], 1.0);
  EXPECT_EQ(j["exchange_rate_to_base"], 32.5);
  EXPECT_EQ(j["base_net_amount_minor"], 228);  // 227.5 away from zero
  EXPECT_EQ(j["effective_rate_to_base"], 32.5);
  EXPECT_EQ(j["effective_base_net_minor"], 228);
  EXPECT_EQ(j["base_currency"], "TWD");
  EXPECT_EQ(j["created_at"], j["updated_at"]);
  // The base amount is stored when the row is created, not only computed for the reply.
  EXPECT_EQ(db.scalar("SELECT base_net_amount_minor FROM expenses WHERE id = '" +
                      j["id"].get<std::string>() + "'"),
            "228");
}

TEST_F(FinanceApi, CreatePricingTable) {
  // original, discount and net are the stored amounts; rate, base, quantity and currency are what
  // the reply must show.
  struct Case {
    const char* name;
    Json body;
    std::int64_t original, discount, net;
    double rate;
    std::int64_t base;
    double quantity;
    const char* currency;
  };
  // The cases show the rules: a negative price or discount becomes 0, net is price minus discount
  // floored at 0 while the discount is stored as sent, a rate of 0 or below gives way to the
  // cached rate, an unknown currency goes at par, quantity 0 becomes 0.01 and null becomes 1.0,
  // and quantity does not scale the amounts: 2.5 units of 1000 still give 1000.
  const Case cases[] = {
      // 5 x 32.5 = 162.5: banker's rounding would give 162.
      {"half away, not to even",
       {{"currency", "USD"}, {"original_amount_minor", 5}},
       5,
       0,
       5,
       32.5,
       163,
       1.0,
       "USD"},
      // 100 x 1.005 is 100.4999... as a double product; printf-style rounding gives 100.
      {"decimal rate",
       {{"currency", "XXX"}, {"original_amount_minor", 100}, {"exchange_rate_to_base", 1.005}},
       100,
       0,
       100,
       1.005,
       101,
       1.0,
       "XXX"},
      {"base currency by default",
       {{"original_amount_minor", 1999}},
       1999,
       0,
       1999,
       1.0,
       1999,
       1.0,
       "TWD"},
      {"discount above price",
       {{"original_amount_minor", 500}, {"discount_amount_minor", 800}},
       500,
       800,
       0,
       1.0,
       0,
       1.0,
       "TWD"},
      {"negative price", {{"original_amount_minor", -300}}, 0, 0, 0, 1.0, 0, 1.0, "TWD"},
      {"negative discount",
       {{"original_amount_minor", 300}, {"discount_amount_minor", -50}},
       300,
       0,
       300,
       1.0,
       300,
       1.0,
       "TWD"},
      {"rate 0 uses the cache",
       {{"currency", "usd"}, {"exchange_rate_to_base", 0}, {"original_amount_minor", 100}},
       100,
       0,
       100,
       32.5,
       3250,
       1.0,
       "USD"},
      {"negative rate uses the cache",
       {{"currency", "USD"}, {"exchange_rate_to_base", -2}, {"original_amount_minor", 100}},
       100,
       0,
       100,
       32.5,
       3250,
       1.0,
       "USD"},
      {"own rate wins",
       {{"currency", "USD"}, {"exchange_rate_to_base", 31}, {"original_amount_minor", 100}},
       100,
       0,
       100,
       31.0,
       3100,
       1.0,
       "USD"},
      {"unknown currency at par",
       {{"currency", "AUD"}, {"original_amount_minor", 100}},
       100,
       0,
       100,
       1.0,
       100,
       1.0,
       "AUD"},
      {"quantity 0 raised", {{"quantity", 0}}, 1000, 0, 1000, 1.0, 1000, 0.01, "TWD"},
      {"quantity kept", {{"quantity", 2.5}}, 1000, 0, 1000, 1.0, 1000, 2.5, "TWD"},
      {"quantity null", {{"quantity", nullptr}}, 1000, 0, 1000, 1.0, 1000, 1.0, "TWD"},
      // int64 max x 32.5 saturates instead of wrapping.
      {"saturating base",
       {{"currency", "USD"}, {"original_amount_minor", kMax}},
       kMax,
       0,
       kMax,
       32.5,
       kMax,
       1.0,
       "USD"},
  };
  // Each reply must show the same base amount as both the stored and the effective value.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json j = create_ok(c.body);
    EXPECT_EQ(j["original_amount_minor"], c.original);
    EXPECT_EQ(j["discount_amount_minor"], c.discount);
    EXPECT_EQ(j["net_amount_minor"], c.net);
    EXPECT_EQ(j["exchange_rate_to_base"], c.rate);
    EXPECT_EQ(j["base_net_amount_minor"], c.base);
    EXPECT_EQ(j["effective_base_net_minor"], c.base);
    EXPECT_EQ(j["quantity"], c.quantity);
    EXPECT_EQ(j["currency"], c.currency);
  }
}

TEST_F(FinanceApi, CreateRefusalsWriteNothing) {
  // A body that passes on its own; each case merge-patches it, and under JSON merge patch a null
  // value removes the key, which is how "missing date" drops expense_date.
  const Json good = {{"expense_date", "2025-03-10"},
                     {"category", "other"},
                     {"item_name", "x"},
                     {"original_amount_minor", 1}};
  struct Case {
    const char* name;
    Json patch;
    int status;
    const char* message;  // envelope message, or null for a plain-text rejection
  };
  // "name beats category" shows that expenses check the name before the category, unlike
  // templates; the status is compared exactly, so "Paid" and " paid" both fail.
  const Case cases[] = {
      {"blank name", {{"item_name", " \u3000\t"}}, 400, "請輸入消費項目名稱"},
      {"name beats category", {{"item_name", ""}, {"category", "toys"}}, 400, "請輸入消費項目名稱"},
      {"bad category", {{"category", "Medical"}}, 400, "無效的帳目分類"},
      {"status case", {{"status", "Paid"}}, 400, "狀態必須為 paid 或 planned"},
      {"status padded", {{"status", " paid"}}, 400, "狀態必須為 paid 或 planned"},
      {"unknown pet", {{"pet_id", "nope"}}, 500, "資料庫操作發生錯誤"},
      {"fractional amount", {{"original_amount_minor", 1.5}}, 422, nullptr},
      {"missing date", {{"expense_date", nullptr}}, 422, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json body = good;
    body.merge_patch(c.patch);
    auto r = create(body);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.message) {
      EXPECT_EQ(error_message(r), c.message);
    }
  }
  // Not even the unknown pet's failed insert leaves a row.
  EXPECT_EQ(db.count("SELECT count(*) FROM expenses"), 0);
  // planned is the only other accepted status.
  auto planned = create_ok({{"status", "planned"}});
  EXPECT_EQ(planned["status"], "planned");
}

// ---- update ----

TEST_F(FinanceApi, UpdateTriStateFieldsAndRepricing) {
  add_pet("p1");
  // Quantity 3 does not scale the base: 100 x 32.5 = 3250.
  const Json e = create_ok({{"pet_id", "p1"},
                            {"currency", "USD"},
                            {"original_amount_minor", 100},
                            {"vendor", "shop"},
                            {"notes", "old"},
                            {"discount_note", "dn"},
                            {"quantity", 3}});
  const std::string path = "/api/v1/expenses/" + e["id"].get<std::string>();
  EXPECT_EQ(e["base_net_amount_minor"], 3250);

  // The cache moves on; a notes-only update re-prices at the new rate.
  set_rates(R"({"USD":30})");
  auto r = srv.patch(path, R"({"notes":"new"})");
  ASSERT_EQ(r.status, 200) << r.body;
  Json j = r.json();
  EXPECT_EQ(j["notes"], "new");
  // The patch gave no rate, so the cache's new rate replaces the stored one: 100 x 30 = 3000.
  EXPECT_EQ(j["exchange_rate_to_base"], 30.0);
  EXPECT_EQ(j["base_net_amount_minor"], 3000);
  EXPECT_EQ(j["vendor"], "shop");
  EXPECT_EQ(j["pet_id"], "p1");

  // null clears the tri-state fields, absent and null keep the others.
  r = srv.patch(path, R"({"notes":null,"vendor":null,"pet_id":null,"status":null,
                          "item_name":null,"original_amount_minor":null})");
  ASSERT_EQ(r.status, 200) << r.body;
  j = r.json();
  EXPECT_TRUE(j["notes"].is_null());
  EXPECT_TRUE(j["vendor"].is_null());
  EXPECT_TRUE(j["pet_id"].is_null());
  // Status, name and amount ignore null; discount_note and quantity were absent and keep their
  // values.
  EXPECT_EQ(j["status"], "paid");
  EXPECT_EQ(j["item_name"], "item");
  EXPECT_EQ(j["original_amount_minor"], 100);
  EXPECT_EQ(j["discount_note"], "dn");
  EXPECT_EQ(j["quantity"], 3.0);

  // The currency is trimmed and upper-cased, the discount of -5 becomes 0, and JPY is missing from
  // the cache set above, so it goes at par: 1050 x 1.0 = 1050.
  r = srv.patch(path, R"({"status":"planned","currency":" jpy ","original_amount_minor":1050,
                          "discount_amount_minor":-5,"item_name":" Food ","category":"dry_food",
                          "expense_date":"2025-04-01","pet_id":"p1"})");
  ASSERT_EQ(r.status, 200) << r.body;
  j = r.json();
  EXPECT_EQ(j["status"], "planned");
  EXPECT_EQ(j["currency"], "JPY");
  EXPECT_EQ(j["discount_amount_minor"], 0);
  EXPECT_EQ(j["exchange_rate_to_base"], 1.0);  // the stored cache has no JPY
  EXPECT_EQ(j["base_net_amount_minor"], 1050);
  EXPECT_EQ(j["item_name"], "Food");
  EXPECT_EQ(j["category"], "dry_food");
  EXPECT_EQ(j["expense_date"], "2025-04-01");
  EXPECT_EQ(j["pet_id"], "p1");
  // created_at stays as it was through every update.
  EXPECT_EQ(j["created_at"], e["created_at"]);
}

TEST_F(FinanceApi, UpdateRefusalsChangeNothing) {
  const Json e = create_ok({{"notes", "keep"}});
  const std::string path = "/api/v1/expenses/" + e["id"].get<std::string>();
  struct Case {
    const char* body;
    int status;
    const char* message;
  };
  // Each body also sets notes, so a refusal must drop the whole update; the blank-name message
  // here differs from the one on create.
  const Case cases[] = {
      {R"({"item_name":"  ","notes":"x"})", 400, "消費項目名稱不可為空"},
      {R"({"category":"food","notes":"x"})", 400, "無效的帳目分類"},
      {R"({"status":"done","notes":"x"})", 400, "狀態必須為 paid 或 planned"},
      {R"({"pet_id":"ghost","notes":"x"})", 500, "資料庫操作發生錯誤"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto r = srv.patch(path, c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(error_message(r), c.message);
  }
  EXPECT_EQ(list()[0]["notes"], "keep");
  auto missing = srv.patch("/api/v1/expenses/nope", R"({"notes":"x"})");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(error_message(missing), "找不到該筆帳目");
}

// ---- mark paid ----

TEST_F(FinanceApi, MarkPaidWithAndWithoutBody) {
  // Planned, dated far ahead, with its own rate of 31: 101 x 31 = 3131.
  const Json e = create_ok({{"status", "planned"},
                            {"expense_date", "2099-01-01"},
                            {"currency", "USD"},
                            {"original_amount_minor", 101},
                            {"exchange_rate_to_base", 31}});
  const std::string path = "/api/v1/expenses/" + e["id"].get<std::string>() + "/mark-paid";

  auto r = srv.post_empty(path);  // no Content-Type: no body
  ASSERT_EQ(r.status, 200) << r.body;
  Json j = r.json();
  EXPECT_EQ(j["status"], "paid");
  // Without a body the date stays as stored.
  EXPECT_EQ(j["expense_date"], "2099-01-01");
  EXPECT_EQ(j["exchange_rate_to_base"], 31.0);  // the stored rate, not the cache's 32.5
  EXPECT_EQ(j["base_net_amount_minor"], 3131);

  // Body fields override the row: net 200 - 50 = 150, and 150 x 30 = 4500.
  r = srv.post(path, R"({"expense_date":"2025-03-01","exchange_rate_to_base":30,
                         "original_amount_minor":200,"discount_amount_minor":50})");
  ASSERT_EQ(r.status, 200) << r.body;
  j = r.json();
  EXPECT_EQ(j["expense_date"], "2025-03-01");
  EXPECT_EQ(j["net_amount_minor"], 150);
  EXPECT_EQ(j["exchange_rate_to_base"], 30.0);
  EXPECT_EQ(j["base_net_amount_minor"], 4500);

  // A body rate of 0 or below falls back to the stored rate.
  for (const char* body : {R"({"exchange_rate_to_base":0})", R"({"exchange_rate_to_base":-3})",
                           R"({"exchange_rate_to_base":null})", "{}"}) {
    SCOPED_TRACE(body);
    r = srv.post(path, body);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["exchange_rate_to_base"], 30.0);
    EXPECT_EQ(r.json()["base_net_amount_minor"], 4500);
  }

  // A stored rate that is not above 0 falls back to the cache.
  for (const char* stored : {"0", "-1", "NULL"}) {
    SCOPED_TRACE(stored);
    // Updates every row, here the one planned expense; "NULL" is spliced in as SQL, not as text.
    db.exec(std::string("UPDATE expenses SET exchange_rate_to_base = ") + stored);
    r = srv.post(path, R"({"exchange_rate_to_base":-1})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["exchange_rate_to_base"], 32.5);
    // 150 x 32.5 = 4875.
    EXPECT_EQ(r.json()["base_net_amount_minor"], 4875);
  }
}

TEST_F(FinanceApi, MarkPaidRefusals) {
  const Json e = create_ok({{"status", "planned"}});
  const std::string path = "/api/v1/expenses/" + e["id"].get<std::string>() + "/mark-paid";
  // Auth headers plus a text/plain type; a JSON body sent under that type gets 415.
  auto h = srv.auth_headers();
  h.emplace("Content-Type", "text/plain");
  EXPECT_EQ(srv.raw("POST", path, "{}", h).status, 415);
  // A string amount fails to deserialize with 422, and after both refusals the row is still
  // planned.
  EXPECT_EQ(srv.post(path, R"({"original_amount_minor":"5"})").status, 422);
  EXPECT_EQ(list()[0]["status"], "planned");
  auto r = srv.post_empty("/api/v1/expenses/nope/mark-paid");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(error_message(r), "找不到該筆帳目");
}

// ---- delete and soft-deleted rows ----

TEST_F(FinanceApi, DeleteHidesTheRowEverywhereButStillUpdates) {
  const Json keep = create_ok({{"item_name", "keep"}, {"original_amount_minor", 100}});
  const Json gone = create_ok({{"item_name", "gone"}, {"original_amount_minor", 900}});
  const std::string path = "/api/v1/expenses/" + gone["id"].get<std::string>();
  auto r = srv.del(path);
  EXPECT_EQ(r.status, 204);
  EXPECT_TRUE(r.body.empty());
  // A second delete of the same row finds nothing to delete.
  EXPECT_EQ(srv.del(path).status, 404);

  // Update and mark-paid still reach the tombstone; it stays deleted.
  EXPECT_EQ(srv.patch(path, R"({"notes":"late"})").status, 200);
  EXPECT_EQ(srv.post_empty(path + "/mark-paid").status, 200);
  // deleted_at stays set through the later writes.
  EXPECT_NE(db.scalar("SELECT deleted_at FROM expenses WHERE item_name = 'gone'"), "NULL");

  const Json l = list();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0]["id"], keep["id"]);
  // The list, the statistics and the CSV all leave out the deleted row, so only keep's 100 is
  // counted.
  EXPECT_EQ(stats()["paid_total_minor"], 100);
  const std::string csv = srv.get("/api/v1/export/expenses.csv").body;
  EXPECT_EQ(csv.find("gone"), std::string::npos);
}

// ---- list filter, cap and agreement with the statistics ----

TEST_F(FinanceApi, FilteredListsAgreeWithStatistics) {
  add_pet("pa");
  add_pet("pb");
  // Six rows over two pets and the household (no pet), one of them planned; each amount is a
  // different power of two, so each result shows which rows were taken.
  create_ok({{"pet_id", "pa"}, {"expense_date", "2025-03-01"}, {"original_amount_minor", 1}});
  create_ok({{"pet_id", "pa"}, {"expense_date", "2024-03-05"}, {"original_amount_minor", 2}});
  create_ok({{"pet_id", "pb"}, {"expense_date", "2025-03-20"}, {"original_amount_minor", 4}});
  create_ok({{"expense_date", "2025-01-02"}, {"original_amount_minor", 8}});
  create_ok({{"expense_date", "2025-03-31"}, {"original_amount_minor", 16}, {"status", "planned"}});
  create_ok({{"expense_date", "2025"}, {"original_amount_minor", 32}});  // form not checked

  struct Case {
    const char* query;
    std::vector<std::int64_t> amounts;  // in list order
  };
  // Newest date first, and as text "2025" sorts between "2025-01-02" and "2024-03-05", giving 16,
  // 4, 1, 8, 32, 2. "all" or an empty pet_id does not filter, "shared" keeps rows without a pet,
  // pet ids are case sensitive, a valid month wins over year, month "2025-3" with year 2025 gives
  // what year 2025 alone gives, "2025" included, year=24 does not filter, and unknown keys are
  // ignored.
  const Case cases[] = {
      {"", {16, 4, 1, 8, 32, 2}},
      {"?pet_id=all", {16, 4, 1, 8, 32, 2}},
      {"?pet_id=", {16, 4, 1, 8, 32, 2}},
      {"?pet_id=shared", {16, 8, 32}},
      {"?pet_id=pa", {1, 2}},
      {"?pet_id=PA", {}},
      {"?month=2025-03&year=2024", {16, 4, 1}},
      {"?month=2025-3&year=2025", {16, 4, 1, 8, 32}},
      {"?year=2024", {2}},
      {"?year=24", {16, 4, 1, 8, 32, 2}},
      {"?pet_id=shared&month=2025-03", {16}},
      {"?month=2025-03&extra=1", {16, 4, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const Json l = list(c.query);
    std::vector<std::int64_t> got;
    std::int64_t paid = 0, planned = 0;
    for (const auto& e : l) {
      got.push_back(e["net_amount_minor"]);
      (e["status"] == "paid" ? paid : planned) += e["effective_base_net_minor"].get<std::int64_t>();
    }
    EXPECT_EQ(got, c.amounts);
    const Json s = stats(c.query);
    EXPECT_EQ(s["paid_total_minor"], paid);
    EXPECT_EQ(s["planned_total_minor"], planned);
  }
  // A repeated month key is refused rather than one of its values being picked.
  EXPECT_EQ(srv.get("/api/v1/expenses?month=a&month=b").status, 400);
}

TEST_F(FinanceApi, ListCapsAfterFilteringWhileStatisticsCountEverything) {
  add_pet("old");
  // 600 newer household rows, then 3 older rows of one pet.
  db.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
      "INSERT INTO expenses (id, status, expense_date, category, item_name, currency, "
      "original_amount_minor, net_amount_minor, exchange_rate_to_base, base_net_amount_minor, "
      "created_at, updated_at) SELECT printf('n%04d', i), 'paid', "
      "date('2025-01-01', '+' || (i % 300) || ' days'), 'other', 'x', 'TWD', 10, 10, 1, 10, "
      "printf('2025-01-01T00:00:00.%03dZ', i % 1000), 'x' FROM n");
  // These rows have no rate or base amount, so they are priced from the cache; TWD at par gives 1
  // each.
  db.exec(
      "INSERT INTO expenses (id, pet_id, status, expense_date, category, item_name, currency, "
      "original_amount_minor, net_amount_minor, created_at, updated_at) VALUES "
      "('o1', 'old', 'paid', '2020-05-01', 'other', 'x', 'TWD', 1, 1, 'a', 'a'),"
      "('o2', 'old', 'paid', '2020-05-02', 'other', 'x', 'TWD', 1, 1, 'a', 'a'),"
      "('o3', 'old', 'planned', '2020-06-01', 'other', 'x', 'TWD', 1, 1, 'a', 'a')");

  const Json all = list();
  // 603 rows exist and the list stops at 500; the 2020 rows are the oldest, so they fall off.
  ASSERT_EQ(all.size(), 500u);
  // 2025-01-01 plus 299 days is 2025-10-27.
  EXPECT_EQ(all[0]["expense_date"], "2025-10-27");  // day 299, the newest date
  // Each row must come after the one before it by date descending, then by created_at descending.
  for (std::size_t i = 1; i < all.size(); ++i) {
    const auto& a = all[i - 1];
    const auto& b = all[i];
    ASSERT_TRUE(a["expense_date"] > b["expense_date"] ||
                (a["expense_date"] == b["expense_date"] && a["created_at"] >= b["created_at"]));
  }
  // The filter runs before the cap, so all three pet rows come back.
  EXPECT_EQ(list("?pet_id=old").size(), 3u);
  EXPECT_EQ(list("?month=2020-05").size(), 2u);
  // The totals ignore the cap: 600 x 10 plus the two paid pet rows at 1 each.
  EXPECT_EQ(stats()["paid_total_minor"], 600 * 10 + 2);
  EXPECT_EQ(stats("?pet_id=old")["planned_total_minor"], 1);
}

// ---- effective values ----

TEST_F(FinanceApi, EffectiveValuesFromStoredRowsAndTheCache) {
  db.exec(
      "INSERT INTO expenses (id, status, expense_date, category, item_name, currency, "
      "original_amount_minor, discount_amount_minor, net_amount_minor, exchange_rate_to_base, "
      "base_net_amount_minor, created_at, updated_at) VALUES "
      // rounded for display only: 0.033196 x 1000 = 33.196 -> 33
      "('a', 'paid', '2025-01-05', 'other', 'x', 'KRW', 1000, 0, 1000, 0.033196, NULL, 'a', 'a'),"
      // a base amount without a rate is priced now (USD 32.5 x 10 = 325)
      "('b', 'paid', '2025-01-04', 'other', 'x', 'USD', 10, 0, 10, NULL, 999, 'a', 'a'),"
      // a stored rate of 0 still makes the stored base amount count
      "('c', 'paid', '2025-01-03', 'other', 'x', 'USD', 10, 0, 10, 0, 77, 'a', 'a'),"
      "('d', 'paid', '2025-01-02', 'other', 'x', 'USD', 100, 0, 100, 32.5, 3250, 'a', 'a')");
  Json l = list();
  ASSERT_EQ(l.size(), 4u);
  // The stored rate comes back unchanged, while the effective rate is rounded to four decimals.
  EXPECT_EQ(l[0]["effective_rate_to_base"], 0.0332);
  EXPECT_EQ(l[0]["exchange_rate_to_base"], 0.033196);
  EXPECT_EQ(l[0]["effective_base_net_minor"], 33);
  // Neither b nor c has a rate above 0, so both show the cache's 32.5 as effective rate, yet only
  // c keeps its stored base amount.
  EXPECT_EQ(l[1]["effective_rate_to_base"], 32.5);
  EXPECT_EQ(l[1]["effective_base_net_minor"], 325);
  EXPECT_EQ(l[2]["effective_rate_to_base"], 32.5);
  EXPECT_EQ(l[2]["effective_base_net_minor"], 77);
  // The totals add stored base amounts in SQL and price the rest row by row.
  EXPECT_EQ(stats()["paid_total_minor"], 33 + 325 + 77 + 3250);

  // A new base currency: stored base amounts stay, beside the new code.
  set_setting("base_currency", "usd");
  l = list();
  EXPECT_EQ(l[3]["base_currency"], "USD");
  // d keeps 3250, the base it stored under TWD, now shown beside USD.
  EXPECT_EQ(l[3]["effective_base_net_minor"], 3250);
  EXPECT_EQ(l[1]["effective_base_net_minor"], 10);  // USD is now at par
  const Json fresh = create_ok({{"currency", "TWD"}, {"original_amount_minor", 325}});
  EXPECT_EQ(fresh["base_net_amount_minor"], 10);  // 325 / 32.5
}

// ---- statistics ----

TEST_F(FinanceApi, StatisticsTotals) {
  // With no rows every total is 0 and by_category is empty; dump() writes the parsed keys sorted.
  Json s = stats();
  EXPECT_EQ(s.dump(), R"({"base_currency":"TWD","by_category":{},"discount_saved_total_minor":0,)"
                      R"("paid_total_minor":0,"planned_total_minor":0})");
  auto r = srv.get("/api/v1/expenses/stats");
  // The raw reply puts base_currency and then paid_total_minor first, an order the sorted dump
  // above cannot show.
  EXPECT_EQ(r.body.substr(0, 40), R"({"base_currency":"TWD","paid_total_minor)");

  create_ok({{"category", "medical"}, {"original_amount_minor", 1000}});
  create_ok({{"category", "litter"},
             {"status", "planned"},
             {"currency", "USD"},
             {"original_amount_minor", 1000}});
  // Planned discounts count too: 800 at 0.215 = 172.
  create_ok({{"category", "treats"},
             {"status", "planned"},
             {"currency", "JPY"},
             {"original_amount_minor", 800},
             {"discount_amount_minor", 800}});
  // The discount uses the rate rounded to 4 decimals: 1000000 x 0.0332 = 33200, not 33196.
  create_ok({{"category", "grooming"},
             {"currency", "KRW"},
             {"exchange_rate_to_base", 0.033196},
             {"original_amount_minor", 1000000},
             {"discount_amount_minor", 1000000}});
  s = stats();
  // Grooming's net is 0 after its full discount, so only medical counts as paid; litter's USD 1000
  // at 32.5 is the planned 32500, and treats' net is 0.
  EXPECT_EQ(s["paid_total_minor"], 1000);
  EXPECT_EQ(s["planned_total_minor"], 32500);
  EXPECT_EQ(s["discount_saved_total_minor"], 172 + 33200);
  // Only paid rows are counted per category, so the planned litter and treats are missing while
  // grooming appears with 0.
  EXPECT_EQ(s["by_category"], (Json{{"medical", 1000}, {"grooming", 0}}));
  // Categories come in name order.
  EXPECT_NE(
      srv.get("/api/v1/expenses/stats").body.find(R"("by_category":{"grooming":0,"medical":1000})"),
      std::string::npos);
}

TEST_F(FinanceApi, StatisticsSaturateInsteadOfOverflowing) {
  // Two paid rows of kMax - 5 each overflow when added, and so do two planned rows of -(kMax - 5).
  const std::string big = std::to_string(kMax - 5);
  db.exec(
      "INSERT INTO expenses (id, status, expense_date, category, item_name, currency, "
      "original_amount_minor, discount_amount_minor, net_amount_minor, exchange_rate_to_base, "
      "base_net_amount_minor, created_at, updated_at) VALUES "
      "('a', 'paid', '2025-01-01', 'other', 'x', 'TWD', 1, " +
      big + ", 1, 1, " + big +
      ", 'a', 'a'),"
      "('b', 'paid', '2025-01-01', 'other', 'x', 'TWD', 1, " +
      big + ", 1, 1, " + big +
      ", 'a', 'a'),"
      "('c', 'planned', '2025-01-01', 'other', 'x', 'TWD', 1, 0, 1, 1, -" +
      big +
      ", 'a', 'a'),"
      "('d', 'planned', '2025-01-01', 'other', 'x', 'TWD', 1, 0, 1, 1, -" +
      big + ", 'a', 'a')");
  const Json s = stats();
  // The sums stop at the int64 bounds instead of wrapping.
  EXPECT_EQ(s["paid_total_minor"], kMax);
  EXPECT_EQ(s["by_category"]["other"], kMax);
  EXPECT_EQ(s["discount_saved_total_minor"], kMax);
  EXPECT_EQ(s["planned_total_minor"], std::numeric_limits<std::int64_t>::min());
}

// ---- CSV export ----

// A strict RFC 4180 reader: quoted fields may hold commas, quotes (doubled)
// and line breaks; a bare CR or a quote inside an unquoted field is an error,
// since spreadsheets read those differently from what was meant.
std::optional<std::vector<std::vector<std::string>>> parse_csv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  // quoted means inside a quoted field; after_quote means a closing quote was just read, after
  // which only a comma or a line end may follow; row_started marks a last line that has content
  // but no line break.
  std::size_t i = 0;
  bool quoted = false;
  bool after_quote = false;
  bool row_started = false;
  while (i < text.size()) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        // A doubled quote inside quotes is one literal quote; a lone one ends the field.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field.push_back('"');
          i += 2;
          continue;
        }
        quoted = false;
        after_quote = true;
      } else {
        field.push_back(c);
      }
      ++i;
      continue;
    }
    if (c == ',') {
      row.push_back(field);
      field.clear();
      after_quote = false;
      row_started = true;
    } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      row.push_back(field);
      rows.push_back(row);
      row.clear();
      field.clear();
      after_quote = false;
      row_started = false;
      if (c == '\r') ++i;
    } else if (c == '\r') {
      return std::nullopt;
    } else if (c == '"') {
      // A quote may only open a field, so one after other characters or after a closed quote is
      // refused.
      if (!field.empty() || after_quote) return std::nullopt;
      quoted = true;
      row_started = true;
    } else {
      if (after_quote) return std::nullopt;
      field.push_back(c);
      row_started = true;
    }
    ++i;
  }
  // A quote still open at the end of the text is an error.
  if (quoted) return std::nullopt;
  // A last row without a trailing line break is still kept, e.g. "a," gives {"a", ""}; empty text
  // gives no rows.
  if (row_started || !field.empty()) {
    row.push_back(field);
    rows.push_back(row);
  }
  return rows;
}

TEST(CsvReader, RefusesWhatSpreadsheetsMisread) {
  // The quoted field holds a comma, two doubled quotes and a line break, read back as b,"c"
  // followed by a newline.
  EXPECT_EQ(parse_csv("a,\"b,\"\"c\"\"\n\"\nd\n"),
            (std::vector<std::vector<std::string>>{{"a", "b,\"c\"\n"}, {"d"}}));
  // The refusals in turn: a bare CR, a quote inside an unquoted field, text after a closing quote,
  // and a quote never closed.
  EXPECT_FALSE(parse_csv("a\rb\n"));
  EXPECT_FALSE(parse_csv("a\"b\n"));
  EXPECT_FALSE(parse_csv("\"a\"b\n"));
  EXPECT_FALSE(parse_csv("\"a\n"));
}

TEST_F(FinanceApi, CsvExportParsesBackToTheLedger) {
  auto empty = srv.get("/api/v1/export/expenses.csv");
  ASSERT_EQ(empty.status, 200);
  const std::string header = "日期,狀態,分類,項目,幣別,原價,折扣,實付淨額,折合主幣別,通路,備註\n";
  // An empty export is the three-byte UTF-8 BOM and the header line, with no rows.
  EXPECT_EQ(empty.body, "\xEF\xBB\xBF" + header);
  EXPECT_EQ(empty.header("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(empty.header("Content-Disposition"), "attachment; filename=\"fernwhist-expenses.csv\"");

  // The fields hold commas, quotes, a CR and a line break, which the export must quote for
  // parse_csv to accept it.
  create_ok({{"expense_date", "2025-03-03"},
             {"item_name", "Food, premium"},
             {"original_amount_minor", 1999},
             {"discount_amount_minor", 5},
             {"vendor", "a\rb"},
             {"notes", "line one\nline \"two\""},
             {"currency", "USD"}});
  create_ok({{"expense_date", "2025,03,02"},
             {"item_name", "say \"hi\""},
             {"currency", "x,y"},
             {"original_amount_minor", 0},
             {"status", "planned"}});
  // A leading '=' is exported unchanged, as the expected row shows.
  create_ok(
      {{"expense_date", "2025-03-01"}, {"item_name", "=cheap"}, {"original_amount_minor", 228}});
  // Stored by a peer: a negative amount and a stored base amount.
  db.exec(
      "INSERT INTO expenses (id, status, expense_date, category, item_name, currency, "
      "original_amount_minor, net_amount_minor, exchange_rate_to_base, base_net_amount_minor, "
      "created_at, updated_at) VALUES ('z', 'paid', '2024-01-01', 'other', 'refund', 'TWD', "
      "-150, 9223372036854775807, 1, 228, 'a', 'a')");

  // None of the rows has a pet, and all four come back.
  auto r = srv.get("/api/v1/export/expenses.csv?pet_id=none");
  ASSERT_EQ(r.status, 200);
  // rfind from position 0 can only match at the start, so this checks that the body begins with
  // the BOM.
  ASSERT_EQ(r.body.rfind("\xEF\xBB\xBF", 0), 0u);
  ASSERT_EQ(r.body.back(), '\n');
  // substr(3) drops the BOM's three bytes before parsing.
  auto rows = parse_csv(r.body.substr(3));
  ASSERT_TRUE(rows) << r.body;
  using Row = std::vector<std::string>;
  // Newest date first, and "2025,03,02" falls after "2025-03-01" because ',' sorts below '-'; USD
  // 19.99 less 0.05 is 19.94, which at 32.5 is 64805 minor, shown as 648.05 TWD; the peer row
  // shows its stored base 228 and its net of int64 max with two decimals.
  const std::vector<Row> expected = {
      {"日期", "狀態", "分類", "項目", "幣別", "原價", "折扣", "實付淨額", "折合主幣別", "通路",
       "備註"},
      {"2025-03-03", "paid", "other", "Food, premium", "USD", "19.99", "0.05", "19.94",
       "648.05 TWD", "a\rb", "line one\nline \"two\""},
      {"2025-03-01", "paid", "other", "=cheap", "TWD", "2.28", "0.00", "2.28", "2.28 TWD", "", ""},
      {"2025,03,02", "planned", "other", "say \"hi\"", "X,Y", "0.00", "0.00", "0.00", "0.00 TWD",
       "", ""},
      {"2024-01-01", "paid", "other", "refund", "TWD", "-1.50", "0.00", "92233720368547758.07",
       "2.28 TWD", "", ""},
  };
  EXPECT_EQ(*rows, expected);
}

// Amounts are in minor units, a hundred to the whole, so 1999 is 19.99.
TEST(FinanceFormat, MinorAmountsHaveTwoExactDecimals) {
  using routes::finance::format_minor_amount;
  EXPECT_EQ(format_minor_amount(1999), "19.99");
  EXPECT_EQ(format_minor_amount(5), "0.05");
  EXPECT_EQ(format_minor_amount(0), "0.00");
  EXPECT_EQ(format_minor_amount(-150), "-1.50");
  // The sign is kept even when the whole part is 0.
  EXPECT_EQ(format_minor_amount(-5), "-0.05");
  // The most negative int64 is formatted exactly, its last two digits becoming the decimals.
  EXPECT_EQ(format_minor_amount(std::numeric_limits<std::int64_t>::min()), "-92233720368547758.08");
}

}  // namespace
}  // namespace tavvik
