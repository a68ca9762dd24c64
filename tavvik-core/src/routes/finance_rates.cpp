// The exchange-rate endpoints: the record conversions use, its refresh from
// the public feeds and the manual rates.

#include "routes/finance_rates.h"

#include "tavvik/services/exchange_rates.h"

namespace tavvik::routes::finance {

namespace er = services::exchange_rates;

OverrideRateRequest OverrideRateRequest::from_json(json::Reader& r) {
  OverrideRateRequest b;
  b.currency = r.req_string("currency");
  b.rate_to_base = r.opt_double("rate_to_base");
  return b;
}

// GET /settings/exchange-rates
// Reply: the ExchangeRatesCache in use (the stored record for the current
// base currency, else the offline table rebased). Never writes.
// Errors: Database.
Result<http::Reply> get_exchange_rates_route(const AppState& state) {
  return http::Reply::ok(TRY(er::load_exchange_rates(*state.db)).to_json());
}

// POST /settings/exchange-rates/refresh  (any body ignored)
// Asks the primary feed, then the fallback (TAVVIK_RATES_PRIMARY_BASE and
// TAVVIK_RATES_FALLBACK_BASE, 8 s and 1 MiB each), and stores the new rates
// with the manual rates stored at that moment.
// Reply: the stored ExchangeRatesCache. Errors: Validation when the base
// currency setting is not three ASCII letters (no feed is asked); Internal
// (both feeds failed; nothing stored), Database.
Result<http::Reply> post_refresh_exchange_rates(const AppState& state) {
  const auto record = TRY(er::refresh_exchange_rates(*state.db, er::FeedSettings::from_env()));
  return http::Reply::ok(record.to_json());
}

// PATCH /settings/exchange-rates/override  body {currency, rate_to_base?}
// currency trimmed and upper-cased, 3 bytes; a rate sets the manual rate,
// absent or null removes it.
// Reply: the stored ExchangeRatesCache. Errors: Validation (code, rate),
// Database.
Result<http::Reply> patch_override_exchange_rate(const AppState& state,
                                                 http::Body<OverrideRateRequest> body) {
  const auto record =
      TRY(er::save_custom_override(*state.db, body.value.currency, body.value.rate_to_base));
  return http::Reply::ok(record.to_json());
}

}  // namespace tavvik::routes::finance
