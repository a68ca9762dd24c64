// The rate refresh from the two public feeds and the manual rates.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "tavvik/db/helpers.h"
#include "tavvik/log.h"
#include "tavvik/services/exchange_rates.h"
#include "tavvik/util/text.h"

#include "http/fetch.h"

namespace tavvik::services::exchange_rates {
namespace {

// These tags are written into the record's source field to show which feed supplied the rates.
constexpr std::string_view kPrimaryTag = "jsdelivr_quorbel";
constexpr std::string_view kFallbackTag = "open_brantide";
constexpr std::string_view kBaseNotACode =
    "主幣別須為 3 個英文字母（如 TWD、USD、JPY），請先修正主幣別設定再更新匯率";

// Reads a feed's base URL from the environment. Surrounding whitespace is trimmed, and an empty or
// non-UTF-8 value falls back to the default. Trailing slashes are stripped because each request
// path is appended with its own leading "/".
std::string env_or(const char* name, std::string_view fallback) {
  const char* env = std::getenv(name);
  std::string value = env ? util::trim_ws(env) : std::string();
  if (value.empty() || !util::is_valid_utf8(value)) value = std::string(fallback);
  while (value.ends_with('/')) value.pop_back();
  return value;
}

// The base code is a settings text: anything but letters and digits is
// escaped so that it cannot change the request's path or query.
std::string path_piece(std::string_view code) {
  // Escapes every other byte as %XX in upper-case hex, e.g. "/" becomes "%2F" and a space becomes
  // "%20". Each byte of a multi-byte UTF-8 character is escaped separately.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : code) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

// GETs `url` and parses the reply; any transport failure, time-out, status
// from 400 to 599 or body that is not JSON is the step's failure.
std::expected<json::Json, std::string> get_json(const FeedSettings& feeds, std::string url) {
  http::FetchRequest req;
  req.url = std::move(url);
  req.deadline = feeds.timeout;
  req.max_bytes = feeds.max_bytes;
  req.accept_status = [](int status) { return status < 400 || status > 599; };
  auto reply = http::fetch_get(req);
  if (!reply) return std::unexpected(reply.error());
  // Parsing with exceptions off: a bad body yields a discarded value instead of throwing.
  json::Json parsed = json::Json::parse(reply->body, nullptr, false);
  if (parsed.is_discarded()) return std::unexpected(std::string("reply body is not JSON"));
  return parsed;
}

// Units per one base unit -> base units per one unit.
FeedRates invert(const json::Json& quotes, std::string_view base, std::string_view tag) {
  // For example, with base TWD and a feed quote of 0.0308 for usd, 1/0.0308 gives about 32.47 TWD
  // per USD. Non-numbers, non-finite values, zero, negatives, and quotes so small that 1/v
  // overflows are all skipped. Keys are upper-cased because the primary feed uses lower case.
  FeedRates out;
  out.source = std::string(tag);
  for (auto it = quotes.begin(); it != quotes.end(); ++it) {
    if (!it.value().is_number()) continue;
    const double v = it.value().get<double>();
    if (!std::isfinite(v) || !(v > 0.0)) continue;
    const double rate = 1.0 / v;
    if (!std::isfinite(rate)) continue;
    out.rates_to_base[util::to_upper_ascii(it.key())] = rate;
  }
  // The base is forced to exactly 1.0, even if the feed omitted it or gave a rounded value.
  out.rates_to_base[util::to_upper_ascii(base)] = 1.0;
  return out;
}

}  // namespace

FeedSettings FeedSettings::from_env() {
  FeedSettings s;
  s.primary_base = env_or(kPrimaryBaseEnv, kDefaultPrimaryBase);
  s.fallback_base = env_or(kFallbackBaseEnv, kDefaultFallbackBase);
  return s;
}

std::expected<FeedRates, std::string> fetch_primary_quorb(const FeedSettings& feeds,
                                                          std::string_view base) {
  // The primary feed takes the lower-case code in its path and wraps the quotes in an object keyed
  // by that same code.
  const std::string lower = util::to_lower_ascii(base);
  auto body =
      get_json(feeds, feeds.primary_base + "/npm/@quorbel/currency-api@latest/v1/currencies/" +
                          path_piece(lower) + ".json");
  if (!body) return std::unexpected(body.error());
  if (!body->is_object()) return std::unexpected(std::string("主匯率來源格式不符"));
  auto member = body->find(lower);
  if (member == body->end() || !member->is_object()) {
    return std::unexpected(std::string("主匯率來源格式不符"));
  }
  return invert(*member, base, kPrimaryTag);
}

std::expected<FeedRates, std::string> fetch_fallback_brantide(const FeedSettings& feeds,
                                                              std::string_view base) {
  const std::string upper = util::to_upper_ascii(base);
  // The fallback feed takes the upper-case code in its path and puts the quotes under "rates".
  auto body = get_json(feeds, feeds.fallback_base + "/v6/latest/" + path_piece(upper));
  if (!body) return std::unexpected(body.error());
  if (!body->is_object()) return std::unexpected(std::string("備援匯率來源格式不符"));
  auto member = body->find("rates");
  if (member == body->end() || !member->is_object()) {
    return std::unexpected(std::string("備援匯率來源格式不符"));
  }
  return invert(*member, base, kFallbackTag);
}

Result<ExchangeRatesCache> refresh_exchange_rates(db::Pool& pool, const FeedSettings& feeds) {
  // The connection goes back to the pool before the feeds are asked.
  const std::string base = TRY(get_base_currency(pool));
  // The code goes into both feeds' paths: only a currency code may.
  const bool letters = base.size() == 3 && std::all_of(base.begin(), base.end(),
                                                       [](char c) { return c >= 'A' && c <= 'Z'; });
  // get_base_currency already upper-cased the code, so "usd" passes. It does not trim, so " USD"
  // fails.
  if (!letters) return std::unexpected(AppError::validation(std::string(kBaseNotACode)));

  // The fallback is tried on any primary failure. The primary's error is only logged; the returned
  // error carries only the fallback's.
  auto fetched = fetch_primary_quorb(feeds, base);
  if (!fetched) {
    log::warn("Primary currency API failed: " + fetched.error() + "; trying fallback " +
              http::url_host(feeds.fallback_base));
    fetched = fetch_fallback_brantide(feeds, base);
    if (!fetched) {
      return std::unexpected(
          AppError::internal("無法連線至公共匯率來源（目前將沿用本地快取）: " + fetched.error()));
    }
  }

  // Re-read what is stored now, so a manual rate set while the feeds were
  // asked is kept.
  auto conn = TRY(pool.acquire());
  // The write lock is taken before the re-read, so a concurrent save_custom_override cannot land
  // between this read and the write below.
  auto tx = TRY(conn.begin_immediate());
  const ExchangeRatesCache current = TRY(load_exchange_rates(conn));
  ExchangeRatesCache next;
  next.base_currency = base;
  next.rates_to_base = std::move(fetched->rates_to_base);
  // Compares the base read before the fetch with the base load_exchange_rates reads now. If the
  // base changed in between, or the stored record was unusable, no overrides are carried over.
  if (current.base_currency == base) next.custom_overrides = current.custom_overrides;
  next.source = std::move(fetched->source);
  next.updated_at = db::now_iso_utc();
  TRY_VOID(db::set_setting(conn, kSettingKey, next.to_json_text()));
  TRY_VOID(tx.commit());
  return next;
}

Result<ExchangeRatesCache> save_custom_override(db::Pool& pool, std::string_view currency,
                                                std::optional<double> rate) {
  // Only the length is checked, in bytes, so any three characters after trimming are accepted.
  const std::string code = util::to_upper_ascii(util::trim_ws(currency));
  if (code.size() != 3) {
    return std::unexpected(AppError::validation("幣別代碼須為 3 碼（如 USD、CNY、JPY）"));
  }
  // An empty rate means the override is removed. A given rate must be finite and greater than
  // zero.
  if (rate && !(std::isfinite(*rate) && *rate > 0.0)) {
    return std::unexpected(AppError::validation("匯率必須大於 0"));
  }
  auto conn = TRY(pool.acquire());
  auto tx = TRY(conn.begin_immediate());
  ExchangeRatesCache record = TRY(load_exchange_rates(conn));
  if (rate) {
    record.custom_overrides[code] = *rate;
  } else {
    // Erasing an absent code changes nothing, but the record is still rewritten. When no usable
    // record was stored, this stores the rebased defaults.
    record.custom_overrides.erase(code);
  }
  TRY_VOID(db::set_setting(conn, kSettingKey, record.to_json_text()));
  TRY_VOID(tx.commit());
  return record;
}

}  // namespace tavvik::services::exchange_rates
