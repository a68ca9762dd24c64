// Price comparisons: list with filter and ranking, create, partial update and
// soft delete; unit prices are computed at read time by enrich_price_comp.

#include "routes/finance_compare.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavvik/db/helpers.h"
#include "tavvik/util/money.h"
#include "tavvik/util/text.h"

#include "repo/common.h"
#include "routes/finance.h"

namespace tavvik::routes::finance {

namespace er = services::exchange_rates;
namespace pc = repo::price_comparisons;
using pc::PriceComparisonRow;

namespace {

constexpr std::array<std::string_view, 5> kCompareCategories = {"litter", "dry_food", "wet_food",
                                                                "treats", "other"};
constexpr std::string_view kNotFound = "找不到該筆比價紀錄";
constexpr std::string_view kNeedSize = "單包重量（克）與容量（公升）請至少填寫一項";

Result<void> validate_compare_category(std::string_view category) {
  if (std::find(kCompareCategories.begin(), kCompareCategories.end(), category) !=
      kCompareCategories.end()) {
    return {};
  }
  return std::unexpected(AppError::validation("無效的比價商品分類"));
}

std::optional<double> positive_or_null(std::optional<double> v) {
  if (v && *v > 0.0) return v;
  return std::nullopt;
}

std::string normalise_currency(std::string_view code) {
  return util::to_upper_ascii(util::trim_ws(code));
}

// The cache's rate for each currency and each rate rounded for the reply,
// worked out once per list instead of once per row (a lookup normalises the
// code into new texts; the rounding goes through decimal text).
class ListRates {
 public:
  explicit ListRates(const er::ExchangeRatesCache& cache) : cache_(cache) {}

  const er::ExchangeRatesCache& cache() const { return cache_; }

  double rate_to_base(const std::string& code) {
    for (const auto& [known, rate] : by_code_) {
      if (known == code) return rate;
    }
    const double rate = cache_.rate_to_base(code);
    if (by_code_.size() < kKept) by_code_.emplace_back(code, rate);
    return rate;
  }

  // The rate as the reply shows it: 4 decimals.
  double shown(double rate) {
    for (const auto& [known, rounded] : shown_) {
      if (known == rate) return rounded;
    }
    const double rounded = util::round_to(rate, 4);
    if (shown_.size() < kKept) shown_.emplace_back(rate, rounded);
    return rounded;
  }

 private:
  static constexpr std::size_t kKept = 16;
  const er::ExchangeRatesCache& cache_;
  std::vector<std::pair<std::string, double>> by_code_;
  std::vector<std::pair<double, double>> shown_;
};

struct UnitPrices {
  double rate = 1.0;
  double shown_rate = 1.0;  // 4 decimals
  double base_total = 0.0;
  std::optional<double> per_kg;
  std::optional<double> per_100g;
  std::optional<double> per_liter;
};

// A price that overflows is no price: JSON shows it as null and the ranking
// treats it as missing.
std::optional<double> finite_only(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

UnitPrices unit_prices(const PriceComparisonRow& row, ListRates& rates) {
  UnitPrices p;
  p.rate = is_usable_rate(row.exchange_rate_to_base) ? *row.exchange_rate_to_base
                                                     : rates.rate_to_base(row.currency);
  p.shown_rate = rates.shown(p.rate);
  p.base_total = p.rate * (static_cast<double>(row.total_price_minor) / 100.0);
  const double packs = row.pack_count > 1 ? static_cast<double>(row.pack_count) : 1.0;
  if (row.unit_weight_grams && *row.unit_weight_grams > 0.0) {
    p.per_kg =
        finite_only(util::round_to(p.base_total / ((*row.unit_weight_grams * packs) / 1000.0), 2));
    if (p.per_kg) p.per_100g = finite_only(util::round_to(*p.per_kg / 10.0, 2));
  }
  if (row.unit_volume_liters && *row.unit_volume_liters > 0.0) {
    p.per_liter = finite_only(util::round_to(p.base_total / (*row.unit_volume_liters * packs), 2));
  }
  return p;
}

Result<std::string> required_name(const std::string& name, const char* message) {
  std::string trimmed = util::trim_ws(name);
  if (trimmed.empty()) return std::unexpected(AppError::validation(message));
  return trimmed;
}

}  // namespace

namespace {

// The members in reply order, from prices computed once per row, for the
// single-row builder and the list writer. Both write a number that is not
// finite as null, so the numbers go in as they are, without a value built
// per member.
template <typename Out>
Out& price_comp_members(Out& o, const PriceComparisonRow& row, const er::ExchangeRatesCache& cache,
                        const UnitPrices& p) {
  return o.add("id", row.id)
      .add("category", row.category)
      .add("product_name", row.product_name)
      .add("brand", row.brand)
      .add("pack_count", row.pack_count)
      .add("unit_weight_grams", row.unit_weight_grams)
      .add("unit_volume_liters", row.unit_volume_liters)
      .add("currency", row.currency)
      .add("total_price_minor", row.total_price_minor)
      .add("exchange_rate_to_base", row.exchange_rate_to_base)
      .add("vendor", row.vendor)
      .add("recorded_at", row.recorded_at)
      .add("notes", row.notes)
      .add("created_at", row.created_at)
      .add("updated_at", row.updated_at)
      .add("base_currency", cache.base_currency)
      .add("effective_rate_to_base", p.shown_rate)
      .add("base_total_amount", util::round_to(p.base_total, 2))
      .add("price_per_kg", p.per_kg)
      .add("price_per_100g", p.per_100g)
      .add("price_per_liter", p.per_liter);
}

}  // namespace

json::OJson enrich_price_comp(const PriceComparisonRow& row, const er::ExchangeRatesCache& cache) {
  json::ObjectBuilder out(21);
  ListRates rates(cache);
  return price_comp_members(out, row, cache, unit_prices(row, rates)).done();
}

PriceComparisonQuery PriceComparisonQuery::from_query(http::QueryReader& q) {
  PriceComparisonQuery out;
  out.sort_by = q.opt_string("sort_by");
  out.category = q.opt_string("category");
  return out;
}

CreatePriceComparisonRequest CreatePriceComparisonRequest::from_json(json::Reader& r) {
  CreatePriceComparisonRequest b;
  b.category = r.req_string("category");
  b.product_name = r.req_string("product_name");
  b.brand = r.opt_string("brand");
  b.pack_count = r.opt_int("pack_count");
  b.unit_weight_grams = r.opt_double("unit_weight_grams");
  b.unit_volume_liters = r.opt_double("unit_volume_liters");
  b.currency = r.opt_string("currency");
  b.total_price_minor = r.req_int("total_price_minor");
  b.exchange_rate_to_base = r.opt_double("exchange_rate_to_base");
  b.vendor = r.opt_string("vendor");
  b.recorded_at = r.req_string("recorded_at");
  b.notes = r.opt_string("notes");
  return b;
}

UpdatePriceComparisonRequest UpdatePriceComparisonRequest::from_json(json::Reader& r) {
  UpdatePriceComparisonRequest b;
  b.category = r.opt_string("category");
  b.product_name = r.opt_string("product_name");
  b.brand = r.field_string("brand");
  b.pack_count = r.opt_int("pack_count");
  b.unit_weight_grams = r.field_double("unit_weight_grams");
  b.unit_volume_liters = r.field_double("unit_volume_liters");
  b.currency = r.opt_string("currency");
  b.total_price_minor = r.opt_int("total_price_minor");
  b.vendor = r.field_string("vendor");
  b.notes = r.field_string("notes");
  return b;
}

// GET /price-comparisons?sort_by=&category=
// category: exact match when not empty. sort_by "kg" or "liter" keeps only
// rows with that unit price, cheapest first; anything else keeps every row
// by price_per_kg, rows without one last. Stable: ties stay newest first.
// Reply: [PriceComparisonDto]. Errors: Database.
Result<http::Reply> list_price_comparisons(const AppState& state,
                                           http::Query<PriceComparisonQuery> query) {
  const PriceComparisonQuery& q = query.value;
  auto conn = TRY(state.db->acquire());
  // One read snapshot for the rates and the rows: each statement on its own
  // took and dropped the WAL read lock again.
  auto tx = TRY(conn.begin_deferred());
  const auto cache = TRY(er::load_exchange_rates(conn));
  std::optional<std::string> category;
  if (q.category && !q.category->empty()) category = q.category;

  const bool by_liter = q.sort_by == "liter";
  const bool strict = by_liter || q.sort_by == "kg";
  // Each kept row is written to text as it is read; the objects then go out
  // in the ranked order, so no row is held.
  struct Ranked {
    double key;
    std::size_t object;
  };
  std::vector<Ranked> ranked;
  ListRates rates(cache);
  json::ObjectListWriter out;
  TRY_VOID(pc::for_each_live(conn, category, [&](const PriceComparisonRow& row) {
    const UnitPrices p = unit_prices(row, rates);
    const std::optional<double> key = by_liter ? p.per_liter : p.per_kg;
    if (strict && !key) return;
    ranked.push_back({key.value_or(std::numeric_limits<double>::infinity()), out.count()});
    price_comp_members(out.next(), row, cache, p);
  }));
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Ranked& a, const Ranked& b) { return a.key < b.key; });
  std::vector<std::size_t> order;
  order.reserve(ranked.size());
  for (const Ranked& r : ranked) order.push_back(r.object);
  return http::Reply::bytes("application/json", out.done(order));
}

// POST /price-comparisons  body CreatePriceComparisonRequest
// product_name trimmed; pack_count below 1 or absent: 1; sizes and the rate
// stored only when above 0 (at least one size required); currency default
// the base currency, trimmed and upper-cased; negative total: 0.
// Reply 201: PriceComparisonDto. Errors: Validation (category, name, size),
// Database.
Result<http::Reply> create_price_comparison(const AppState& state,
                                            http::Body<CreatePriceComparisonRequest> body) {
  CreatePriceComparisonRequest& b = body.value;
  TRY_VOID(validate_compare_category(b.category));
  PriceComparisonRow row;
  row.product_name = TRY(required_name(b.product_name, "請輸入商品名稱"));
  row.unit_weight_grams = positive_or_null(b.unit_weight_grams);
  row.unit_volume_liters = positive_or_null(b.unit_volume_liters);
  if (!row.unit_weight_grams && !row.unit_volume_liters) {
    return std::unexpected(AppError::validation(std::string(kNeedSize)));
  }

  auto conn = TRY(state.db->acquire());
  const auto cache = TRY(er::load_exchange_rates(conn));
  row.id = db::new_ulid();
  row.category = std::move(b.category);
  row.brand = std::move(b.brand);
  row.pack_count = b.pack_count && *b.pack_count > 1 ? *b.pack_count : 1;
  row.currency = normalise_currency(b.currency.value_or(cache.base_currency));
  row.total_price_minor = std::max<std::int64_t>(b.total_price_minor, 0);
  if (is_usable_rate(b.exchange_rate_to_base)) row.exchange_rate_to_base = b.exchange_rate_to_base;
  row.vendor = std::move(b.vendor);
  row.recorded_at = std::move(b.recorded_at);
  row.notes = std::move(b.notes);
  row.created_at = row.updated_at = db::now_iso_utc();
  TRY_VOID(pc::insert(conn, row));

  const auto stored = TRY(pc::read_back(conn, row.id));
  return http::Reply::created(enrich_price_comp(stored, cache));
}

// PATCH /price-comparisons/{id}  body UpdatePriceComparisonRequest
// Finds the row by id alone (a deleted row is changed and stays deleted).
// category, product_name, pack_count, currency, total_price_minor: absent or
// null keeps; brand, sizes, vendor, notes: absent keeps, null clears. The
// merged row keeps the create rules. A fixed rate is fixed again at the
// current rate when the currency changes.
// Reply: PriceComparisonDto. Errors: NotFound, Validation (category, name,
// size), Database.
Result<http::Reply> update_price_comparison(const AppState& state, http::Path id,
                                            http::Body<UpdatePriceComparisonRequest> body) {
  const UpdatePriceComparisonRequest& b = body.value;
  auto conn = TRY(state.db->acquire());
  auto found = TRY(pc::find_any(conn, id.value));
  if (!found) return std::unexpected(AppError::not_found(std::string(kNotFound)));
  PriceComparisonRow row = std::move(*found);

  if (b.category) {
    TRY_VOID(validate_compare_category(*b.category));
    row.category = *b.category;
  }
  if (b.product_name) row.product_name = TRY(required_name(*b.product_name, "商品名稱不可為空"));
  b.brand.apply_to(row.brand);
  row.pack_count = std::max<std::int64_t>(b.pack_count.value_or(row.pack_count), 1);
  b.unit_weight_grams.apply_to(row.unit_weight_grams);
  b.unit_volume_liters.apply_to(row.unit_volume_liters);
  row.unit_weight_grams = positive_or_null(row.unit_weight_grams);
  row.unit_volume_liters = positive_or_null(row.unit_volume_liters);
  if (!row.unit_weight_grams && !row.unit_volume_liters) {
    return std::unexpected(AppError::validation(std::string(kNeedSize)));
  }

  const auto cache = TRY(er::load_exchange_rates(conn));
  const std::string currency = normalise_currency(b.currency.value_or(row.currency));
  // A rate fixed for the old currency would misprice the new one.
  if (currency != row.currency && row.exchange_rate_to_base) {
    row.exchange_rate_to_base = cache.rate_to_base(currency);
  }
  row.currency = currency;
  row.total_price_minor =
      std::max<std::int64_t>(b.total_price_minor.value_or(row.total_price_minor), 0);
  b.vendor.apply_to(row.vendor);
  b.notes.apply_to(row.notes);
  row.updated_at = db::now_iso_utc();
  TRY_VOID(pc::update(conn, row));

  const auto stored = TRY(pc::read_back(conn, row.id));
  return http::Reply::ok(enrich_price_comp(stored, cache));
}

// DELETE /price-comparisons/{id}
// Soft delete of a live row (the tombstone stays for LAN sync).
// Reply: 204. Errors: NotFound (no live row), Database.
Result<http::Reply> delete_price_comparison(const AppState& state, http::Path id) {
  auto conn = TRY(state.db->acquire());
  if (!TRY(pc::soft_delete(conn, id.value, db::now_iso_utc()))) {
    return std::unexpected(AppError::not_found(std::string(kNotFound)));
  }
  return http::Reply::no_content();
}

}  // namespace tavvik::routes::finance
