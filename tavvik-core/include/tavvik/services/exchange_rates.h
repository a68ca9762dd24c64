#pragma once
// The one source of exchange rates: the cached record in app_settings, or the
// built-in offline table rebased to the user's base currency.

#include <chrono>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <cstddef>

#include "tavvik/db/db.h"
#include "tavvik/error.h"
#include "tavvik/json/json.h"

namespace tavvik::services::exchange_rates {

inline constexpr std::string_view kSettingKey = "exchange_rates_cache";

struct ExchangeRatesCache {
  std::string base_currency;
  std::map<std::string, double> rates_to_base;     // base units per one unit
  std::map<std::string, double> custom_overrides;  // the user's own rates win
  std::string source;
  std::string updated_at;

  // Base units for one unit of `code`; always positive, 1.0 when unpriced.
  double rate_to_base(std::string_view code) const;

  static ExchangeRatesCache default_offline_twd();
  json::OJson to_json() const;
  std::string to_json_text() const;
  // nullopt for text that is not a readable record.
  static std::optional<ExchangeRatesCache> from_json_text(std::string_view text);
};

Result<std::string> get_base_currency(db::Pool& pool);
Result<std::string> get_base_currency(db::Connection& conn);
Result<ExchangeRatesCache> load_exchange_rates(db::Pool& pool);
Result<ExchangeRatesCache> load_exchange_rates(db::Connection& conn);

// ---- refresh from the public feeds, and manual rates ----

// URL prefixes of the two feeds ("https://host"); the request paths are
// appended to them. Blank or unset: the public hosts below.
inline constexpr const char* kPrimaryBaseEnv = "TAVVIK_RATES_PRIMARY_BASE";
inline constexpr const char* kFallbackBaseEnv = "TAVVIK_RATES_FALLBACK_BASE";
inline constexpr std::string_view kDefaultPrimaryBase = "https://cdn.jsdelivr.net";
inline constexpr std::string_view kDefaultFallbackBase = "https://open.er-api.com";

struct FeedSettings {
  std::string primary_base;
  std::string fallback_base;
  // One hard limit per request on the whole exchange, and a cap on the reply.
  std::chrono::milliseconds timeout{8000};
  std::size_t max_bytes = 1024 * 1024;

  // The two prefixes from the environment, read now.
  static FeedSettings from_env();
};

struct FeedRates {
  std::map<std::string, double> rates_to_base;  // always holds the base at 1.0
  std::string source;
};

// The feeds quote units of each currency per one unit of the base; a value
// that is not a finite number above 0, or whose reciprocal is not finite, is
// dropped. The error is the failure's description.
std::expected<FeedRates, std::string> fetch_primary_quorb(const FeedSettings& feeds,
                                                          std::string_view base);
std::expected<FeedRates, std::string> fetch_fallback_brantide(const FeedSettings& feeds,
                                                              std::string_view base);

// Primary feed, else the fallback; stores and returns the new record, keeping
// the manual rates stored at the moment of writing. No connection is held
// while the feeds are asked. Validation when the base currency is not three
// ASCII letters (before any feed is asked); Internal when both feeds fail
// (nothing stored).
Result<ExchangeRatesCache> refresh_exchange_rates(db::Pool& pool, const FeedSettings& feeds);

// Sets (rate) or removes (nullopt) the manual rate of `currency` on the
// record in use and stores it. Validation for a code that is not 3 bytes
// after trimming, or a rate that is not a finite number above 0.
Result<ExchangeRatesCache> save_custom_override(db::Pool& pool, std::string_view currency,
                                                std::optional<double> rate);

}  // namespace tavvik::services::exchange_rates
