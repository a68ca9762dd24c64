/*
 * Tests the exchange-rate cache type in three ways: how rate_to_base picks a rate, how the record
 * survives a trip through JSON text, and how load_exchange_rates chooses between a stored record
 * and the offline table. The base_currency setting drives that last choice. Each test builds its
 * own cache or server, so no state is shared between tests.
 */
#include "tavvik/services/exchange_rates.h"

#include <gtest/gtest.h>

#include "tavvik/db/helpers.h"

#include "support/test_server.h"

namespace tavvik::services::exchange_rates {
namespace {

TEST(ExchangeRates, RateToBaseLookupOrder) {
  auto c = ExchangeRatesCache::default_offline_twd();
  // Overrides of 0 or below are skipped in favour of the table rate, so USD still yields 32.5 and
  // GBP 41.2, while EUR takes its positive override of 36.5.
  c.custom_overrides = {{"USD", 0.0}, {"EUR", 36.5}, {"GBP", -1.0}};
  c.rates_to_base["TWD"] = 9.0;  // the base itself is always 1
  struct Case {
    const char* code;
    double rate;
  } cases[] = {{"TWD", 1.0},    {" usd ", 32.5}, {"EUR", 36.5}, {"GBP", 41.2},
               {"KRW", 0.0235}, {"AUD", 1.0},    {"", 1.0},     {"\u3000jpy", 0.215}};
  // Codes are matched after trimming spaces, including the U+3000 ideographic space, and
  // upper-casing. A code the table lacks, such as AUD, and an empty code both convert at 1.0.
  for (const auto& tc : cases) EXPECT_DOUBLE_EQ(c.rate_to_base(tc.code), tc.rate) << tc.code;
}

TEST(ExchangeRates, JsonTextRoundTripAndRejections) {
  auto c = ExchangeRatesCache::default_offline_twd();
  c.custom_overrides["USD"] = 31.0;
  auto text = c.to_json_text();
  EXPECT_TRUE(text.starts_with("{\"base_currency\":\"TWD\",\"rates_to_base\":{"));
  auto back = ExchangeRatesCache::from_json_text(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->custom_overrides.at("USD"), 31.0);
  // The default offline table holds nine currencies, and the base is one of them.
  EXPECT_EQ(back->rates_to_base.size(), 9u);

  // custom_overrides may be left out. The rejected texts show that updated_at is required, rates
  // must be numbers and not null, and a duplicated key is refused.
  EXPECT_TRUE(ExchangeRatesCache::from_json_text(
      R"({"base_currency":"TWD","rates_to_base":{"USD":30},"source":"x","updated_at":"t"})"));
  const char* bad[] = {
      R"({"base_currency":"TWD","rates_to_base":{"USD":30},"source":"x"})",
      R"({"base_currency":"TWD","rates_to_base":{"USD":"30"},"source":"x","updated_at":"t"})",
      R"({"base_currency":"TWD","rates_to_base":{"USD":null},"source":"x","updated_at":"t"})",
      R"({"base_currency":"TWD","base_currency":"TWD","rates_to_base":{},"source":"x","updated_at":"t"})",
      "not json"};
  for (const char* b : bad) EXPECT_FALSE(ExchangeRatesCache::from_json_text(b)) << b;
}

TEST(ExchangeRates, LoadFollowsTheBaseCurrency) {
  test::TestServer srv;
  auto& pool = *srv.state().db;
  auto fresh = load_exchange_rates(pool);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->source, "offline_default");
  EXPECT_EQ(fresh->base_currency, "TWD");

  ASSERT_TRUE(db::set_setting(pool, "base_currency", "usd"));
  auto usd = load_exchange_rates(pool);
  ASSERT_TRUE(usd);
  EXPECT_EQ(usd->base_currency, "USD");
  EXPECT_DOUBLE_EQ(usd->rate_to_base("USD"), 1.0);
  EXPECT_NEAR(usd->rate_to_base("TWD"), 1.0 / 32.5, 1e-12);
  // Rebasing divides each TWD-unit rate by the new base's rate, so GBP becomes 41.2 / 32.5 ≈
  // 1.2677 USD.
  EXPECT_NEAR(usd->rate_to_base("GBP"), 41.2 / 32.5, 1e-12);

  // A stored record for another base is ignored and left untouched.
  auto stored = ExchangeRatesCache::default_offline_twd();
  stored.source = "feed";
  ASSERT_TRUE(db::set_setting(pool, std::string(kSettingKey), stored.to_json_text()));
  EXPECT_EQ(load_exchange_rates(pool)->source, "offline_default");
  // Loading with another base leaves the stored text byte for byte as it was.
  EXPECT_EQ(*db::get_setting(pool, std::string(kSettingKey)).value(), stored.to_json_text());
  ASSERT_TRUE(db::set_setting(pool, "base_currency", "TWD"));
  EXPECT_EQ(load_exchange_rates(pool)->source, "feed");

  // A base the table does not list keeps the TWD-unit rates.
  ASSERT_TRUE(db::set_setting(pool, "base_currency", "CHF"));
  auto chf = load_exchange_rates(pool);
  EXPECT_EQ(chf->base_currency, "CHF");
  EXPECT_DOUBLE_EQ(chf->rate_to_base("TWD"), 1.0);
  EXPECT_DOUBLE_EQ(chf->rate_to_base("USD"), 32.5);
}

}  // namespace
}  // namespace tavvik::services::exchange_rates
