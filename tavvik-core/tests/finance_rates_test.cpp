// The exchange-rate endpoints, with both rate feeds played by stand-in
// servers on 127.0.0.1.

#include <chrono>
#include <cmath>
#include <string>

#include <future>
#include <gtest/gtest.h>
#include <httplib.h>

#include "tavvik/services/exchange_rates.h"

#include "support/standin_server.h"
#include "support/test_server.h"

namespace tavvik {
namespace {

using json::Json;
using test::DirectDb;
using test::HttpResult;
using test::ScopedEnv;
using test::StandInServer;
using test::TestServer;
using Pace = StandInServer::Pace;
namespace er = services::exchange_rates;

// The path the primary feed is asked for when the base is TWD; the code appears in lower case in
// the path.
constexpr const char* kPrimaryTwd = "/npm/@quorbel/currency-api@latest/v1/currencies/twd.json";
constexpr const char* kFallbackTwd = "/v6/latest/TWD";
// The offline table as the read endpoint serializes it, with members in record order and the epoch
// as updated_at.
const std::string kOfflineRecord =
    R"({"base_currency":"TWD","rates_to_base":{"CNY":4.48,"EUR":35.0,"GBP":41.2,"HKD":4.18,)"
    R"("JPY":0.215,"KRW":0.0235,"SGD":24.3,"TWD":1.0,"USD":32.5},"custom_overrides":{},)"
    R"("source":"offline_default","updated_at":"1970-01-01T00:00:00Z"})";

// The two ScopedEnv members are declared before srv. So the feed addresses are set before the
// server is built and restored only after it is destroyed. The fallback address gets a trailing
// slash.
class RatesApi : public ::testing::Test {
 protected:
  StandInServer primary;
  StandInServer fallback;
  ScopedEnv primary_env{er::kPrimaryBaseEnv, primary.base_url()};
  ScopedEnv fallback_env{er::kFallbackBaseEnv, fallback.base_url() + "/"};
  TestServer srv;
  DirectDb db{srv.data_dir()};

  // Sends a POST with an empty body. Each refresh goes through here except in the slow-feed test,
  // which needs its own client timeout.
  HttpResult refresh() { return srv.post_empty("/api/v1/settings/exchange-rates/refresh"); }
  Json rates() { return srv.get("/api/v1/settings/exchange-rates").json(); }
  HttpResult override_rate(const std::string& body) {
    return srv.patch("/api/v1/settings/exchange-rates/override", body);
  }
  static std::string message(const HttpResult& r) { return r.json()["error"]["message"]; }
};

TEST_F(RatesApi, ReadAnswersTheOfflineTableUntilSomethingIsStored) {
  auto r = srv.get("/api/v1/settings/exchange-rates");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json(), Json::parse(kOfflineRecord));
  EXPECT_EQ(r.body.find("\"base_currency\""), 1u);  // members in record order
  // Another base: the table rebased, nothing written.
  db.exec("UPDATE app_settings SET value = 'usd' WHERE key = 'base_currency'");
  const Json usd = rates();
  EXPECT_EQ(usd["base_currency"], "USD");
  // Rebased as 1 / 32.5, using the USD entry of the offline table.
  EXPECT_DOUBLE_EQ(usd["rates_to_base"]["TWD"].get<double>(), 1.0 / 32.5);
  EXPECT_EQ(usd["rates_to_base"]["USD"], 1.0);
  // Reading under another base writes no cache row.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM app_settings WHERE key = 'exchange_rates_cache'"), 0);
}

TEST_F(RatesApi, RefreshInvertsThePrimaryFeedAndDropsUnusableValues) {
  // Feed values, per TWD, are inverted: usd 0.03 → 33.33… and jpy 4.6 → 0.2174. Zero, negative,
  // string, null and array values are dropped. So is krw 1e-320, whose inverse exceeds the double
  // range. sgd 1e308 inverts to a finite 1e-308 and stays.
  primary.answer(kPrimaryTwd,
                 {200, R"({"date":"2025-06-01","twd":{"usd":0.03,"jpy":4.6,"twd":2,"eur":0,)"
                       R"("gbp":-1,"cny":"7","hkd":null,"krw":1e-320,"sgd":1e308,"mop":[1]}})"});
  auto r = refresh();
  ASSERT_EQ(r.status, 200) << r.body;
  const Json j = r.json();
  EXPECT_EQ(j["base_currency"], "TWD");
  EXPECT_EQ(j["source"], "jsdelivr_quorbel");
  EXPECT_NE(j["updated_at"], "1970-01-01T00:00:00Z");
  const Json& m = j["rates_to_base"];
  EXPECT_EQ(m.size(), 4u) << m.dump();  // USD, JPY, SGD and the base
  EXPECT_DOUBLE_EQ(m["USD"].get<double>(), 1.0 / 0.03);
  EXPECT_DOUBLE_EQ(m["JPY"].get<double>(), 1.0 / 4.6);
  EXPECT_DOUBLE_EQ(m["SGD"].get<double>(), 1.0 / 1e308);
  EXPECT_EQ(m["TWD"], 1.0);  // the feed's own value for the base is replaced
  // The primary answered, so the fallback was never asked.
  EXPECT_EQ(fallback.hits(kFallbackTwd), 0);
  // Stored: the read answers the same record, and new expenses use it.
  EXPECT_EQ(rates(), j);
  auto e = srv.post("/api/v1/expenses",
                    R"({"expense_date":"2025-06-01","category":"other","item_name":"x",)"
                    R"("currency":"USD","original_amount_minor":300})");
  // 3.00 USD × 33.33… = 100.00, held as 10000 minor units.
  EXPECT_EQ(e.json()["base_net_amount_minor"], 10000);
  // Currencies the new feed lacks are gone: they convert at 1.0.
  auto hkd = srv.post("/api/v1/expenses",
                      R"({"expense_date":"2025-06-01","category":"other","item_name":"x",)"
                      R"("currency":"HKD","original_amount_minor":300})");
  EXPECT_EQ(hkd.json()["exchange_rate_to_base"], 1.0);
}

TEST_F(RatesApi, EveryPrimaryFailureFallsBackToTheSecondFeed) {
  // The fallback gives 0.03125 USD per TWD, which inverts to 32.0.
  fallback.answer(kFallbackTwd, {200, R"({"result":"success","rates":{"USD":0.03125,"TWD":1}})"});
  // Just over 1 MiB of padding, so the reply is refused for size whether or not a length is sent.
  std::string huge = R"({"twd":{"usd":0.03},"pad":")" + std::string(1024 * 1024, 'x') + "\"}";
  struct Case {
    const char* name;
    StandInServer::Answer answer;
  };
  const Case cases[] = {
      {"no member for the base", {200, R"({"usd":{"twd":32}})"}},
      {"base member not an object", {200, R"({"twd":[0.03]})"}},
      {"not JSON", {200, "<html>busy</html>"}},
      {"a list", {200, R"([{"twd":{"usd":0.03}}])"}},
      {"server error", {503, R"({"twd":{"usd":0.03}})"}},
      {"not found", {404, R"({"twd":{"usd":0.03}})"}},
      {"over 1 MiB with a length", {200, huge}},
      {"over 1 MiB without a length", {200, huge, true}},
  };
  // Each case swaps the primary's answer, and every case must end on the fallback with the same
  // rates.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    primary.answer(kPrimaryTwd, c.answer);
    auto r = refresh();
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["source"], "open_brantide");
    EXPECT_EQ(r.json()["rates_to_base"]["USD"], 32.0);
  }
  // Nothing listens where the primary feed should be.
  ScopedEnv gone(er::kPrimaryBaseEnv, "http://127.0.0.1:" + std::to_string(test::closed_port()));
  auto r = refresh();
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["source"], "open_brantide");
}

TEST_F(RatesApi, BothFeedsFailingStoresNothing) {
  // Storing a manual rate first means before is a stored record, so comparing with it shows
  // nothing was overwritten.
  override_rate(R"({"currency":"USD","rate_to_base":31})");
  const Json before = rates();
  primary.answer(kPrimaryTwd, {500, "{}"});
  struct Case {
    const char* name;
    StandInServer::Answer fallback_answer;
    std::string detail;
  };
  // The detail after the shared prefix shows which fallback check failed: shape, status or JSON.
  const Case cases[] = {
      {"no rates member", {200, R"({"result":"error"})"}, "備援匯率來源格式不符"},
      {"rates not an object", {200, R"({"rates":[1,2]})"}, "備援匯率來源格式不符"},
      {"server error", {502, R"({"rates":{"USD":0.03}})"}, "HTTP status 502"},
      {"not JSON", {200, "rates"}, "reply body is not JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fallback.answer(kFallbackTwd, c.fallback_answer);
    auto r = refresh();
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(r.json()["error"]["code"], "INTERNAL_ERROR");
    EXPECT_EQ(message(r), "無法連線至公共匯率來源（目前將沿用本地快取）: " + c.detail);
    EXPECT_EQ(rates(), before);
  }
  // With no listener on the fallback port only the prefix is checked, because the transport error
  // text is not pinned here.
  ScopedEnv gone(er::kFallbackBaseEnv, "http://127.0.0.1:" + std::to_string(test::closed_port()));
  auto r = refresh();
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(message(r).starts_with("無法連線至公共匯率來源（目前將沿用本地快取）: ")) << r.body;
  EXPECT_EQ(rates(), before);
}

TEST_F(RatesApi, RefreshKeepsManualRatesAndAsksForTheBaseCurrency) {
  // The base is set straight in the table as usd, so the primary is then asked for usd.json.
  db.exec("UPDATE app_settings SET value = 'usd' WHERE key = 'base_currency'");
  ASSERT_EQ(override_rate(R"({"currency":"JPY","rate_to_base":0.007})").status, 200);
  primary.answer("/npm/@quorbel/currency-api@latest/v1/currencies/usd.json",
                 {200, R"({"usd":{"eur":0.5}})"});
  auto r = refresh();
  ASSERT_EQ(r.status, 200) << r.body;
  const Json j = r.json();
  EXPECT_EQ(j["base_currency"], "USD");
  // eur 0.5 inverts to 2.0 and the base is added at 1.0. The JPY manual rate survives the refresh.
  EXPECT_EQ(j["rates_to_base"], Json::parse(R"({"EUR":2.0,"USD":1.0})"));
  EXPECT_EQ(j["custom_overrides"], Json::parse(R"({"JPY":0.007})"));

  // A stored record for another base is not carried over.
  db.exec("UPDATE app_settings SET value = 'TWD' WHERE key = 'base_currency'");
  // The fallback answers with no rates. The result holds only the base, and the overrides of the
  // USD-based record are dropped.
  fallback.answer(kFallbackTwd, {200, R"({"rates":{}})"});
  auto twd = refresh();
  ASSERT_EQ(twd.status, 200) << twd.body;
  EXPECT_EQ(twd.json()["rates_to_base"], Json::parse(R"({"TWD":1.0})"));
  EXPECT_EQ(twd.json()["custom_overrides"], Json::object());
}

// The base code goes into the feeds' paths: anything but three ASCII letters
// is refused before either feed is asked.
TEST_F(RatesApi, RefreshAsksTheFeedsOnlyForACurrencyCode) {
  // A stored record taken here lets the later read check that the refusals wrote nothing.
  override_rate(R"({"currency":"USD","rate_to_base":31})");
  const Json before = rates();
  // Both feeds would answer for any of these.
  for (const char* path : {"/npm/@quorbel/currency-api@latest/v1/currencies/..json",
                           "/npm/@quorbel/currency-api@latest/v1/currencies/.json", "/v6/latest/",
                           "/v6/latest/..", "/v6/latest/%2E%2E%2F"}) {
    // Both servers answer on every path a bad base could produce. A request that got through would
    // succeed and show up in hits.
    primary.answer(path, {200, R"({"rates":{"usd":0.03}})"});
    fallback.answer(path, {200, R"({"rates":{"USD":0.03}})"});
  }
  for (const std::string base :
       {"../", "..", "", "US", "USDT", "U$D", "12A", "US ", " US", "ＵＳＤ", "TW\u00e9"}) {
    SCOPED_TRACE(base);
    // The settings endpoint stores each value as given. Only the refresh checks it, answering 400
    // with VALIDATION_ERROR.
    ASSERT_EQ(
        srv.patch("/api/v1/settings", R"({"settings":{"base_currency":")" + base + "\"}}").status,
        200);
    auto r = refresh();
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(r.json()["error"]["code"], "VALIDATION_ERROR");
    EXPECT_EQ(message(r),
              "主幣別須為 3 個英文字母（如 TWD、USD、JPY），請先修正主幣別設定再更新匯率");
  }
  for (const char* path :
       {"/npm/@quorbel/currency-api@latest/v1/currencies/..json",
        "/npm/@quorbel/currency-api@latest/v1/currencies/.json", "/v6/latest/", "/v6/latest/.."}) {
    // None of the prepared paths was requested by either server's client.
    EXPECT_EQ(primary.hits(path) + fallback.hits(path), 0) << path;
  }
  // Letters in any case are a code.
  ASSERT_EQ(srv.patch("/api/v1/settings", R"({"settings":{"base_currency":"twd"}})").status, 200);
  // Lower-case twd is treated as TWD, so the stored record still applies to the read.
  EXPECT_EQ(rates(), before);
  fallback.answer(kFallbackTwd, {200, R"({"rates":{}})"});
  auto r = refresh();
  EXPECT_EQ(r.status, 200) << r.body;
  // The fallback was asked exactly once, at the upper-case TWD path.
  EXPECT_EQ(fallback.hits(kFallbackTwd), 1);
}

// The first feed never answers: the refresh gives up on it at its deadline,
// holding no connection meanwhile, and a manual rate set during the wait
// survives the write.
TEST_F(RatesApi, SlowPrimaryHitsTheDeadlineAndAManualRateSetMeanwhileIsKept) {
  // Pace::Hang keeps the primary from ever answering. The fallback's 0.025 inverts to 40.0.
  primary.answer(kPrimaryTwd, {200, R"({"twd":{"usd":0.03}})", false, Pace::Hang});
  fallback.answer(kFallbackTwd, {200, R"({"rates":{"USD":0.025}})"});
  const auto start = std::chrono::steady_clock::now();
  // The client waits longer than its default 5 s read limit.
  auto pending = std::async(std::launch::async, [this] {
    httplib::Client c(srv.base_url());
    c.set_read_timeout(30, 0);
    return c.Post("/api/v1/settings/exchange-rates/refresh", srv.auth_headers(), "", "text/plain");
  });
  while (primary.hits(kPrimaryTwd) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Sent only after the primary holds the request, so the manual rate lands while the refresh is
  // waiting. Lower-case usd is stored as USD.
  ASSERT_EQ(override_rate(R"({"currency":"usd","rate_to_base":31})").status, 200);
  auto r = pending.get();
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  const Json j = Json::parse(r->body);
  EXPECT_EQ(j["source"], "open_brantide");
  EXPECT_EQ(j["rates_to_base"]["USD"], 40.0);
  // The written record keeps the override set during the wait, not the empty overrides present
  // when the refresh began.
  EXPECT_EQ(j["custom_overrides"], Json::parse(R"({"USD":31.0})"));
  // These bounds bracket the primary deadline: at least 8 s and under 15 s.
  EXPECT_GE(took, std::chrono::seconds(8));
  EXPECT_LT(took, std::chrono::seconds(15));
}

TEST_F(RatesApi, OverrideSetsAndRemovesOneManualRate) {
  // The code is trimmed and upper-cased. The reply is the offline table plus this one override.
  auto r = override_rate(R"({"currency":" usd ","rate_to_base":31})");
  ASSERT_EQ(r.status, 200) << r.body;
  Json expected = Json::parse(kOfflineRecord);
  expected["custom_overrides"] = {{"USD", 31.0}};
  EXPECT_EQ(r.json(), expected);
  EXPECT_EQ(rates(), expected);

  // The manual rate wins for new expenses; the base itself stays at 1.
  override_rate(R"({"currency":"TWD","rate_to_base":5})");
  auto usd = srv.post("/api/v1/expenses",
                      R"({"expense_date":"2025-06-01","category":"other","item_name":"x",)"
                      R"("currency":"USD","original_amount_minor":100})");
  // The USD override of 31 turns 1.00 into 31.00, held as 3100. The TWD override of 5 has no
  // effect, as the next expense shows.
  EXPECT_EQ(usd.json()["base_net_amount_minor"], 3100);
  auto twd = srv.post("/api/v1/expenses",
                      R"({"expense_date":"2025-06-01","category":"other","item_name":"x",)"
                      R"("original_amount_minor":100})");
  EXPECT_EQ(twd.json()["exchange_rate_to_base"], 1.0);

  // A null rate and a missing rate both remove the override, and after both none is left.
  EXPECT_EQ(override_rate(R"({"currency":"TWD","rate_to_base":null})").status, 200);
  EXPECT_EQ(override_rate(R"({"currency":"usd"})").json()["custom_overrides"], Json::object());
  // Removing a rate that is not there is fine.
  EXPECT_EQ(override_rate(R"({"currency":"EUR"})").status, 200);

  struct Case {
    const char* body;
    int status;
    const char* text;
  };
  // A code of other than three characters after trimming is refused, and so is a rate of 0 or
  // below. A missing currency or a string rate fails deserialization with 422.
  const Case cases[] = {
      {R"({"currency":"US","rate_to_base":1})", 400, "幣別代碼須為 3 碼（如 USD、CNY、JPY）"},
      {R"({"currency":" USDT ","rate_to_base":1})", 400, "幣別代碼須為 3 碼（如 USD、CNY、JPY）"},
      {R"({"currency":"円円","rate_to_base":1})", 400, "幣別代碼須為 3 碼（如 USD、CNY、JPY）"},
      {R"({"currency":"USD","rate_to_base":0})", 400, "匯率必須大於 0"},
      {R"({"currency":"USD","rate_to_base":-2.5})", 400, "匯率必須大於 0"},
      {R"({"rate_to_base":1})", 422, "Failed to deserialize"},
      {R"({"currency":"USD","rate_to_base":"1"})", 422, "Failed to deserialize"},
  };
  const Json stored = rates();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto bad = override_rate(c.body);
    EXPECT_EQ(bad.status, c.status) << bad.body;
    if (c.status == 400) {
      EXPECT_EQ(message(bad), c.text);
    } else {
      EXPECT_TRUE(bad.body.starts_with(c.text)) << bad.body;
    }
  }
  // The refused bodies leave the stored record as it was.
  EXPECT_EQ(rates(), stored);
}

}  // namespace
}  // namespace tavvik
