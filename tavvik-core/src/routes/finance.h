#pragma once
// The expense ledger: the API record, write-time pricing, the list
// filter, and the ledger, statistics and CSV export endpoints.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tavvik/error.h"
#include "tavvik/http/reply.h"
#include "tavvik/http/request.h"
#include "tavvik/json/json.h"
#include "tavvik/services/exchange_rates.h"
#include "tavvik/state.h"

#include "repo/expenses.h"

namespace tavvik::routes::finance {

using services::exchange_rates::ExchangeRatesCache;

using repo::expenses::ExpenseRow;

// ---- pricing ----

// What a write stores: amounts clamped at 0, the rate fixed now and the net
// amount in base-currency minor units.
struct ExpensePricing {
  std::int64_t original_amount_minor = 0;
  std::int64_t discount_amount_minor = 0;
  std::int64_t net_amount_minor = 0;
  double exchange_rate_to_base = 1.0;
  std::int64_t base_net_amount_minor = 0;
};

// A candidate rate is used only when finite and above 0.
bool is_usable_rate(std::optional<double> rate);

// rate x minor, rounded half away from zero on the rate's decimal digits and
// saturated at the int64 bounds.
std::int64_t to_base_minor(std::int64_t minor, double rate);

// Clamps price and discount at 0, net = price - discount (at least 0), and
// prices the net at `rate`.
ExpensePricing price_expense(std::int64_t original_minor, std::int64_t discount_minor, double rate);

// ---- the API record ----

struct EffectiveValues {
  double rate = 1.0;                // unrounded
  std::int64_t base_net_minor = 0;  // base-currency minor units
};

// Stored rate when usable, else the cache's; stored base amount when both
// the rate and the base amount are stored, else rate x net.
EffectiveValues effective_values(const ExpenseRow& row, const ExchangeRatesCache& cache);

// The ExpenseDto: the stored columns, then the effective rate (4 decimals),
// the effective base amount and the cache's base currency.
json::OJson enrich_expense(const ExpenseRow& row, const ExchangeRatesCache& cache);

// Fails with Validation "無效的帳目分類" unless exactly one of the eight codes.
Result<void> validate_expense_category(std::string_view category);

// ---- filter ----

struct ExpenseFilterQuery {
  std::optional<std::string> pet_id;
  std::optional<std::string> month;
  std::optional<std::string> year;

  static ExpenseFilterQuery from_query(http::QueryReader& q);

  // Null for absent, empty or "all"; otherwise "shared" or a pet id.
  std::optional<std::string> pet_condition() const;
  // The byte prefix expense_date must start with: a 7-byte month, else a
  // 4-byte year, else none.
  std::optional<std::string> date_prefix() const;
};

// ---- request bodies ----

struct CreateExpenseRequest {
  std::optional<std::string> pet_id;
  std::optional<std::string> status;
  std::string expense_date;
  std::string category;
  std::string item_name;
  std::optional<double> quantity;
  std::optional<std::string> currency;
  std::int64_t original_amount_minor = 0;
  std::optional<std::int64_t> discount_amount_minor;
  std::optional<double> exchange_rate_to_base;
  std::optional<std::string> vendor;
  std::optional<std::string> discount_note;
  std::optional<std::string> notes;

  static CreateExpenseRequest from_json(json::Reader& r);
};

struct UpdateExpenseRequest {
  json::Field<std::string> pet_id;
  std::optional<std::string> status;
  std::optional<std::string> expense_date;
  std::optional<std::string> category;
  std::optional<std::string> item_name;
  std::optional<std::string> currency;
  std::optional<std::int64_t> original_amount_minor;
  std::optional<std::int64_t> discount_amount_minor;
  json::Field<std::string> vendor;
  json::Field<std::string> notes;

  static UpdateExpenseRequest from_json(json::Reader& r);
};

struct MarkPaidRequest {
  std::optional<std::string> expense_date;
  std::optional<std::int64_t> original_amount_minor;
  std::optional<std::int64_t> discount_amount_minor;
  std::optional<double> exchange_rate_to_base;

  static MarkPaidRequest from_json(json::Reader& r);
};

// ---- handlers ----

Result<http::Reply> list_expenses(const AppState& state, http::Query<ExpenseFilterQuery> query);
Result<http::Reply> create_expense(const AppState& state, http::Body<CreateExpenseRequest> body);
Result<http::Reply> update_expense(const AppState& state, http::Path id,
                                   http::Body<UpdateExpenseRequest> body);
Result<http::Reply> mark_expense_paid(const AppState& state, http::Path id,
                                      http::OptionalBody<MarkPaidRequest> body);
Result<http::Reply> delete_expense(const AppState& state, http::Path id);

Result<http::Reply> get_expense_stats(const AppState& state, http::Query<ExpenseFilterQuery> query);
Result<http::Reply> export_expenses_csv(const AppState& state);

// The amount column format of the export: minor / 100 with exactly two
// decimals (1999 -> "19.99", -150 -> "-1.50"), exact for every int64.
std::string format_minor_amount(std::int64_t minor);

}  // namespace tavvik::routes::finance
