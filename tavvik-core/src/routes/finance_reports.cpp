// Read-only views of the expense ledger: statistics and the CSV export.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tavvik/util/csv.h"
#include "tavvik/util/money.h"

#include "repo/expenses.h"
#include "routes/finance.h"

namespace tavvik::routes::finance {

namespace er = services::exchange_rates;

std::string format_minor_amount(std::int64_t minor) {
  // Integer arithmetic, so amounts past 2^53 keep their last digits.
  const bool negative = minor < 0;
  const std::uint64_t abs = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(minor)
                                     : static_cast<std::uint64_t>(minor);
  const std::uint64_t cents = abs % 100;
  std::string out = negative ? "-" : "";
  out += std::to_string(abs / 100);
  out.push_back('.');
  out.push_back(static_cast<char>('0' + cents / 10));
  out.push_back(static_cast<char>('0' + cents % 10));
  return out;
}

// GET /expenses/stats?pet_id=&month=&year=  (the list's filter, no row cap)
// Reply: {base_currency, paid_total_minor, planned_total_minor,
// discount_saved_total_minor, by_category: {code: paid total}}, all in base
// minor units; sums saturate at the int64 bounds. The discount is converted
// at the effective rate rounded to 4 decimals. Errors: Database.
Result<http::Reply> get_expense_stats(const AppState& state,
                                      http::Query<ExpenseFilterQuery> query) {
  auto conn = TRY(state.db->acquire());
  // One snapshot, so the sums and the rows priced here agree; it also takes
  // the WAL read lock once instead of once per statement.
  auto tx = TRY(conn.begin_deferred());
  const auto cache = TRY(er::load_exchange_rates(conn));
  std::int64_t paid = 0;
  std::int64_t planned = 0;
  std::int64_t discount_saved = 0;
  std::vector<std::pair<std::string, std::int64_t>> by_category;
  const auto add = [&](const std::string& status, const std::string& category,
                       std::int64_t amount) {
    if (status != "paid") {
      planned = util::sat_add(planned, amount);
      return;
    }
    paid = util::sat_add(paid, amount);
    auto it = by_category.begin();
    while (it != by_category.end() && it->first != category) ++it;
    if (it == by_category.end()) it = by_category.insert(it, {category, 0});
    it->second = util::sat_add(it->second, amount);
  };
  const auto& pet = query.value.pet_condition();
  const auto& prefix = query.value.date_prefix();
  // Rows that carry their base amount are added up in SQL; only the rest,
  // and the discounts, are priced here row by row.
  for (const auto& sum : TRY(repo::expenses::stored_base_sums(conn, pet, prefix))) {
    add(sum.status, sum.category, util::saturate(sum.base_net_minor));
  }
  TRY_VOID(repo::expenses::for_each_unsummed(conn, pet, prefix, [&](const ExpenseRow& row) {
    const EffectiveValues eff = effective_values(row, cache);
    if (!(row.exchange_rate_to_base && row.base_net_amount_minor)) {
      add(row.status, row.category, eff.base_net_minor);
    }
    if (row.discount_amount_minor != 0) {
      discount_saved = util::sat_add(
          discount_saved, to_base_minor(row.discount_amount_minor, util::round_to(eff.rate, 4)));
    }
  }));
  // Categories in name order, whichever query met them first.
  std::sort(by_category.begin(), by_category.end());
  json::OJson categories = json::OJson::object();
  for (const auto& [code, total] : by_category) categories[code] = total;
  json::OJson out = json::OJson::object();
  out["base_currency"] = cache.base_currency;
  out["paid_total_minor"] = paid;
  out["planned_total_minor"] = planned;
  out["discount_saved_total_minor"] = discount_saved;
  out["by_category"] = std::move(categories);
  return http::Reply::ok(out);
}

// GET /export/expenses.csv  (query ignored)
// Every live expense, newest date first: UTF-8 with a BOM, a header line and
// eleven fields per line, each through the CSV escape; amounts as minor / 100
// with two decimals; column 9 is the effective base amount and the base code.
// Reply: text/csv attachment "fernwhist-expenses.csv". Errors: Database.
Result<http::Reply> export_expenses_csv(const AppState& state) {
  auto conn = TRY(state.db->acquire());
  // One read snapshot for the rates and the rows: each statement on its own
  // took and dropped the WAL read lock again.
  auto tx = TRY(conn.begin_deferred());
  const auto cache = TRY(er::load_exchange_rates(conn));
  std::string text(util::kUtf8Bom);
  util::append_csv_row(text, {"日期", "狀態", "分類", "項目", "幣別", "原價", "折扣", "實付淨額",
                              "折合主幣別", "通路", "備註"});
  auto or_empty = [](const std::optional<std::string>& v) {
    return v ? std::string_view(*v) : std::string_view();
  };
  TRY_VOID(repo::expenses::for_each_exported(conn, [&](const ExpenseRow& row) {
    const EffectiveValues eff = effective_values(row, cache);
    util::append_csv_row(text, {row.expense_date, row.status, row.category, row.item_name,
                                row.currency, format_minor_amount(row.original_amount_minor),
                                format_minor_amount(row.discount_amount_minor),
                                format_minor_amount(row.net_amount_minor),
                                format_minor_amount(eff.base_net_minor) + " " + cache.base_currency,
                                or_empty(row.vendor), or_empty(row.notes)});
  }));
  return http::Reply::bytes("text/csv; charset=utf-8", std::move(text))
      .header("Content-Disposition", "attachment; filename=\"fernwhist-expenses.csv\"");
}

}  // namespace tavvik::routes::finance
