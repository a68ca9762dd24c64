/*
 * Keeps the currency rate table as one JSON setting. Each rate is the number of base units that
 * one unit of a currency is worth, and a per-currency manual override takes precedence over a
 * fetched rate. to_json_text and from_json_text round-trip the record. load_exchange_rates first
 * reads the base currency setting (TWD when unset, upper-cased) and then the stored record. It
 * uses that record only if it parses and has the same base; otherwise it returns the built-in TWD
 * defaults rebased to the current base.
 */
#include "tavvik/services/exchange_rates.h"

#include <cmath>

#include "tavvik/db/helpers.h"
#include "tavvik/util/text.h"

namespace tavvik::services::exchange_rates {
namespace {

// A value that is not a number rejects the whole map, not just that entry, and a non-object gives
// nullopt. An empty object gives an empty map. Keys are kept as written, with no upper-casing.
std::optional<std::map<std::string, double>> read_rate_map(const json::Json& v) {
  if (!v.is_object()) return std::nullopt;
  std::map<std::string, double> out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!it.value().is_number()) return std::nullopt;
    out[it.key()] = it.value().get<double>();
  }
  return out;
}

json::OJson rate_map_json(const std::map<std::string, double>& m) {
  json::OJson o = json::OJson::object();
  for (const auto& [k, v] : m) o[k] = v;
  return o;
}

// Divides every TWD default by the new base's TWD rate. For base USD, r = 32.5, so USD becomes
// 1.0, TWD becomes 1/32.5 ≈ 0.0308 and EUR becomes 35/32.5 ≈ 1.077.
ExchangeRatesCache rebase_offline(const std::string& base) {
  ExchangeRatesCache table = ExchangeRatesCache::default_offline_twd();
  if (base == "TWD") return table;
  const double r = table.rate_to_base(base);
  ExchangeRatesCache out = table;
  out.rates_to_base.clear();
  for (const auto& [code, rate] : table.rates_to_base) out.rates_to_base[code] = rate / r;
  out.base_currency = base;
  return out;
}

}  // namespace

// The code is trimmed and upper-cased first, so " usd" finds USD. The lookup order is: the base
// itself (1.0), then a positive override, then a positive fetched rate. A stored zero or negative
// rate is passed over, and an unknown code gives 1.0.
double ExchangeRatesCache::rate_to_base(std::string_view code) const {
  const std::string normalised = util::to_upper_ascii(util::trim_ws(code));
  if (normalised == base_currency) return 1.0;
  if (auto it = custom_overrides.find(normalised); it != custom_overrides.end() && it->second > 0) {
    return it->second;
  }
  if (auto it = rates_to_base.find(normalised); it != rates_to_base.end() && it->second > 0) {
    return it->second;
  }
  return 1.0;
}

ExchangeRatesCache ExchangeRatesCache::default_offline_twd() {
  ExchangeRatesCache c;
  c.base_currency = "TWD";
  c.rates_to_base = {{"TWD", 1.0},  {"USD", 32.5}, {"CNY", 4.48}, {"JPY", 0.215}, {"HKD", 4.18},
                     {"EUR", 35.0}, {"GBP", 41.2}, {"SGD", 24.3}, {"KRW", 0.0235}};
  c.source = "offline_default";
  c.updated_at = "1970-01-01T00:00:00Z";
  return c;
}

json::OJson ExchangeRatesCache::to_json() const {
  json::OJson o;
  o["base_currency"] = base_currency;
  o["rates_to_base"] = rate_map_json(rates_to_base);
  o["custom_overrides"] = rate_map_json(custom_overrides);
  o["source"] = source;
  o["updated_at"] = updated_at;
  return o;
}

std::string ExchangeRatesCache::to_json_text() const { return json::dump(to_json()); }

// base_currency, source and updated_at must be strings, and rates_to_base must be a valid map.
// custom_overrides may be absent, but if present it must also be valid. Any failure gives nullopt,
// and load_exchange_rates then falls back to the rebased defaults.
std::optional<ExchangeRatesCache> ExchangeRatesCache::from_json_text(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json::Json& v = *parsed;
  auto str = [&](const char* key) -> std::optional<std::string> {
    auto it = v.find(key);
    if (it == v.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  ExchangeRatesCache c;
  auto base = str("base_currency");
  auto source = str("source");
  auto updated = str("updated_at");
  auto rates_it = v.find("rates_to_base");
  if (!base || !source || !updated || rates_it == v.end()) return std::nullopt;
  auto rates = read_rate_map(*rates_it);
  if (!rates) return std::nullopt;
  c.base_currency = *base;
  c.source = *source;
  c.updated_at = *updated;
  c.rates_to_base = std::move(*rates);
  if (auto o = v.find("custom_overrides"); o != v.end()) {
    auto overrides = read_rate_map(*o);
    if (!overrides) return std::nullopt;
    c.custom_overrides = std::move(*overrides);
  }
  return c;
}

Result<std::string> get_base_currency(db::Connection& conn) {
  auto value = TRY(db::get_setting(conn, "base_currency"));
  // The stored value is upper-cased but not trimmed or checked here; refresh_exchange_rates does
  // the three-letter check.
  return util::to_upper_ascii(value.value_or("TWD"));
}

Result<std::string> get_base_currency(db::Pool& pool) {
  auto conn = TRY(pool.acquire());
  return get_base_currency(conn);
}

Result<ExchangeRatesCache> load_exchange_rates(db::Connection& conn) {
  const std::string base = TRY(get_base_currency(conn));
  auto stored = TRY(db::get_setting(conn, kSettingKey));
  if (stored) {
    // A stored table for another base is ignored rather than converted. After the base setting
    // changes, loads give rebased defaults with no overrides until a save writes a record for the
    // new base.
    if (auto c = ExchangeRatesCache::from_json_text(*stored); c && c->base_currency == base) {
      return std::move(*c);
    }
  }
  return rebase_offline(base);
}

Result<ExchangeRatesCache> load_exchange_rates(db::Pool& pool) {
  auto conn = TRY(pool.acquire());
  return load_exchange_rates(conn);
}

}  // namespace tavvik::services::exchange_rates
