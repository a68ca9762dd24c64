/*
 * Declares the price-comparison routes and the bodies they read: a list query with an optional
 * sort key and category, a create body, a partial-update body, and a delete by path id. Each
 * handler takes the shared AppState and returns a Result holding either an HTTP reply or an
 * AppError. enrich_price_comp builds the reply object for one stored row, using the exchange-rate
 * cache to supply the base-currency values.
 */
#pragma once
// Price comparisons: purchases ranked by unit price in the base currency.

#include <cstdint>
#include <optional>
#include <string>

#include "tavvik/error.h"
#include "tavvik/http/reply.h"
#include "tavvik/http/request.h"
#include "tavvik/json/json.h"
#include "tavvik/services/exchange_rates.h"
#include "tavvik/state.h"

#include "repo/price_comparisons.h"

namespace tavvik::routes::finance {

// Filled from the query string by from_query; the list handler receives it through http::Query.
struct PriceComparisonQuery {
  std::optional<std::string> sort_by;
  std::optional<std::string> category;

  static PriceComparisonQuery from_query(http::QueryReader& q);
};

struct CreatePriceComparisonRequest {
  std::string category;
  std::string product_name;
  std::optional<std::string> brand;
  std::optional<std::int64_t> pack_count;
  std::optional<double> unit_weight_grams;
  std::optional<double> unit_volume_liters;
  std::optional<std::string> currency;
  std::int64_t total_price_minor = 0;
  std::optional<double> exchange_rate_to_base;
  std::optional<std::string> vendor;
  std::string recorded_at;
  std::optional<std::string> notes;

  static CreatePriceComparisonRequest from_json(json::Reader& r);
};

// Partial update. A std::optional member keeps the stored value when its key is absent. A
// json::Field member (brand, the unit sizes, vendor, notes) can also carry an explicit null, which
// the expense ledger's update uses with apply_to to clear a column.
struct UpdatePriceComparisonRequest {
  std::optional<std::string> category;
  std::optional<std::string> product_name;
  json::Field<std::string> brand;
  std::optional<std::int64_t> pack_count;
  json::Field<double> unit_weight_grams;
  json::Field<double> unit_volume_liters;
  std::optional<std::string> currency;
  std::optional<std::int64_t> total_price_minor;
  json::Field<std::string> vendor;
  json::Field<std::string> notes;

  static UpdatePriceComparisonRequest from_json(json::Reader& r);
};

// The PriceComparisonDto: the stored row, then the base currency, the rate
// used (4 decimals), the base total and the unit prices (2 decimals; null
// when the size is missing or the price is not finite).
json::OJson enrich_price_comp(const repo::price_comparisons::PriceComparisonRow& row,
                              const services::exchange_rates::ExchangeRatesCache& cache);

Result<http::Reply> list_price_comparisons(const AppState& state,
                                           http::Query<PriceComparisonQuery> query);
Result<http::Reply> create_price_comparison(const AppState& state,
                                            http::Body<CreatePriceComparisonRequest> body);
Result<http::Reply> update_price_comparison(const AppState& state, http::Path id,
                                            http::Body<UpdatePriceComparisonRequest> body);
// Takes only the path id and reads no body.
Result<http::Reply> delete_price_comparison(const AppState& state, http::Path id);

}  // namespace tavvik::routes::finance
