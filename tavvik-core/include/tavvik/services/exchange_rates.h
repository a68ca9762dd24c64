#pragma once
// The one source of exchange rates: the cached record in app_settings, or the
// built-in offline table rebased to the user's base currency.

#include <map>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace tavvik::services::exchange_rates
