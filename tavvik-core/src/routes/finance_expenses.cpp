// The expense ledger: create, partial update, mark paid, soft delete and the
// filtered list, plus the pricing and record helpers the other finance views
// reuse.

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "tavvik/db/helpers.h"
#include "tavvik/util/money.h"
#include "tavvik/util/text.h"

#include "repo/expenses.h"
#include "routes/finance.h"

namespace tavvik::routes::finance {

namespace er = services::exchange_rates;

namespace {

constexpr std::array<std::string_view, 8> kCategories = {
    "medical", "dry_food", "wet_food", "litter", "treats", "supplies", "grooming", "other"};

constexpr std::string_view kNotFound = "找不到該筆帳目";
constexpr std::string_view kBadStatus = "狀態必須為 paid 或 planned";
constexpr std::string_view kCreateNameEmpty = "請輸入消費項目名稱";
constexpr std::string_view kUpdateNameEmpty = "消費項目名稱不可為空";

// The list reads the newest rows only; the finance screen pages on its side.
constexpr int kListLimit = 500;

Result<void> validate_status(std::string_view status) {
  if (status == "paid" || status == "planned") return {};
  return std::unexpected(AppError::validation(std::string(kBadStatus)));
}

std::string normalise_currency(std::string_view code) {
  return util::to_upper_ascii(util::trim_ws(code));
}

AppError not_found() { return AppError::not_found(std::string(kNotFound)); }

void apply_pricing(ExpenseRow& row, const ExpensePricing& p) {
  row.original_amount_minor = p.original_amount_minor;
  row.discount_amount_minor = p.discount_amount_minor;
  row.net_amount_minor = p.net_amount_minor;
  row.exchange_rate_to_base = p.exchange_rate_to_base;
  row.base_net_amount_minor = p.base_net_amount_minor;
}

}  // namespace

// ---- pricing ----

bool is_usable_rate(std::optional<double> rate) {
  return rate && std::isfinite(*rate) && *rate > 0.0;
}

std::int64_t to_base_minor(std::int64_t minor, double rate) {
  return util::convert_minor(minor, rate);
}

ExpensePricing price_expense(std::int64_t original_minor, std::int64_t discount_minor,
                             double rate) {
  ExpensePricing p;
  p.original_amount_minor = std::max<std::int64_t>(original_minor, 0);
  p.discount_amount_minor = std::max<std::int64_t>(discount_minor, 0);
  // Both are >= 0 here, so the difference cannot overflow.
  p.net_amount_minor = std::max<std::int64_t>(p.original_amount_minor - p.discount_amount_minor, 0);
  p.exchange_rate_to_base = rate;
  p.base_net_amount_minor = to_base_minor(p.net_amount_minor, rate);
  return p;
}

// ---- the API record ----

namespace {

template <typename Row>
EffectiveValues effective_of(const Row& row, const ExchangeRatesCache& cache) {
  EffectiveValues v;
  v.rate = is_usable_rate(row.exchange_rate_to_base) ? *row.exchange_rate_to_base
                                                     : cache.rate_to_base(row.currency);
  // A stored base amount counts only beside a stored rate: rows copied in by a
  // backup or a peer without a rate are priced now.
  if (row.exchange_rate_to_base && row.base_net_amount_minor) {
    v.base_net_minor = *row.base_net_amount_minor;
  } else {
    v.base_net_minor = to_base_minor(row.net_amount_minor, v.rate);
  }
  return v;
}

}  // namespace

EffectiveValues effective_values(const ExpenseRow& row, const ExchangeRatesCache& cache) {
  return effective_of(row, cache);
}

namespace {

// The members of an expense in reply order, for the single-row builder and
// the list writer. Both write a number that is not finite as null, so the
// numbers go in as they are, without a value built per member.
template <typename Out, typename Row>
Out& expense_members(Out& o, const Row& row, const ExchangeRatesCache& cache) {
  const EffectiveValues eff = effective_of(row, cache);
  return o.add("id", row.id)
      .add("pet_id", row.pet_id)
      .add("status", row.status)
      .add("expense_date", row.expense_date)
      .add("category", row.category)
      .add("item_name", row.item_name)
      .add("quantity", row.quantity)
      .add("currency", row.currency)
      .add("original_amount_minor", row.original_amount_minor)
      .add("discount_amount_minor", row.discount_amount_minor)
      .add("net_amount_minor", row.net_amount_minor)
      .add("exchange_rate_to_base", row.exchange_rate_to_base)
      .add("base_net_amount_minor", row.base_net_amount_minor)
      .add("vendor", row.vendor)
      .add("discount_note", row.discount_note)
      .add("notes", row.notes)
      .add("created_at", row.created_at)
      .add("updated_at", row.updated_at)
      .add("effective_rate_to_base", util::round_to(eff.rate, 4))
      .add("effective_base_net_minor", eff.base_net_minor)
      .add("base_currency", cache.base_currency);
}

}  // namespace

json::OJson enrich_expense(const ExpenseRow& row, const ExchangeRatesCache& cache) {
  json::ObjectBuilder out(21);
  return expense_members(out, row, cache).done();
}

Result<void> validate_expense_category(std::string_view category) {
  if (std::find(kCategories.begin(), kCategories.end(), category) != kCategories.end()) return {};
  return std::unexpected(AppError::validation("無效的帳目分類"));
}

// ---- filter ----

ExpenseFilterQuery ExpenseFilterQuery::from_query(http::QueryReader& q) {
  ExpenseFilterQuery f;
  f.pet_id = q.opt_string("pet_id");
  f.month = q.opt_string("month");
  f.year = q.opt_string("year");
  return f;
}

std::optional<std::string> ExpenseFilterQuery::pet_condition() const {
  if (!pet_id || pet_id->empty() || *pet_id == "all") return std::nullopt;
  return pet_id;
}

std::optional<std::string> ExpenseFilterQuery::date_prefix() const {
  if (month && month->size() == 7) return month;
  if (year && year->size() == 4) return year;
  return std::nullopt;
}

// ---- request bodies ----

CreateExpenseRequest CreateExpenseRequest::from_json(json::Reader& r) {
  CreateExpenseRequest b;
  b.pet_id = r.opt_string("pet_id");
  b.status = r.opt_string("status");
  b.expense_date = r.req_string("expense_date");
  b.category = r.req_string("category");
  b.item_name = r.req_string("item_name");
  b.quantity = r.opt_double("quantity");
  b.currency = r.opt_string("currency");
  b.original_amount_minor = r.req_int("original_amount_minor");
  b.discount_amount_minor = r.opt_int("discount_amount_minor");
  b.exchange_rate_to_base = r.opt_double("exchange_rate_to_base");
  b.vendor = r.opt_string("vendor");
  b.discount_note = r.opt_string("discount_note");
  b.notes = r.opt_string("notes");
  return b;
}

UpdateExpenseRequest UpdateExpenseRequest::from_json(json::Reader& r) {
  UpdateExpenseRequest b;
  b.pet_id = r.field_string("pet_id");
  b.status = r.opt_string("status");
  b.expense_date = r.opt_string("expense_date");
  b.category = r.opt_string("category");
  b.item_name = r.opt_string("item_name");
  b.currency = r.opt_string("currency");
  b.original_amount_minor = r.opt_int("original_amount_minor");
  b.discount_amount_minor = r.opt_int("discount_amount_minor");
  b.vendor = r.field_string("vendor");
  b.notes = r.field_string("notes");
  return b;
}

MarkPaidRequest MarkPaidRequest::from_json(json::Reader& r) {
  MarkPaidRequest b;
  b.expense_date = r.opt_string("expense_date");
  b.original_amount_minor = r.opt_int("original_amount_minor");
  b.discount_amount_minor = r.opt_int("discount_amount_minor");
  b.exchange_rate_to_base = r.opt_double("exchange_rate_to_base");
  return b;
}

// ---- handlers ----

// GET /expenses?pet_id=&month=&year=
// pet_id: absent, "" or "all" = every expense, "shared" = no pet, else that
// pet; month (7 bytes) is a prefix of expense_date and beats year (4 bytes);
// other lengths are ignored. The filter runs in SQL before the 500-row cap,
// so a filtered view reaches older rows. Newest first (date, then created).
// Reply: [ExpenseDto]. Errors: Database.
Result<http::Reply> list_expenses(const AppState& state, http::Query<ExpenseFilterQuery> query) {
  const ExpenseFilterQuery& f = query.value;
  auto conn = TRY(state.db->acquire());
  // One read snapshot for the rates and the rows: each statement on its own
  // took and dropped the WAL read lock again.
  auto tx = TRY(conn.begin_deferred());
  const auto cache = TRY(er::load_exchange_rates(conn));
  json::ObjectListWriter out;
  TRY_VOID(repo::expenses::for_each_live_filtered_view(
      conn, f.pet_condition(), f.date_prefix(), kListLimit,
      [&](const repo::expenses::ExpenseView& row) { expense_members(out.next(), row, cache); }));
  return http::Reply::bytes("application/json", out.done());
}

// POST /expenses  body CreateExpenseRequest
// status default "paid"; currency default the base currency (trimmed, upper
// case); quantity default 1, at least 0.01; negative amounts become 0; the
// body's rate is used only when finite and above 0, else the cache's.
// Reply 201: ExpenseDto. Errors: Validation (name, category, status),
// Database (a pet_id that names no pet fails on the foreign key).
Result<http::Reply> create_expense(const AppState& state, http::Body<CreateExpenseRequest> body) {
  CreateExpenseRequest& b = body.value;
  const std::string item_name = util::trim_ws(b.item_name);
  if (item_name.empty())
    return std::unexpected(AppError::validation(std::string(kCreateNameEmpty)));
  TRY_VOID(validate_expense_category(b.category));
  const std::string status = b.status.value_or("paid");
  TRY_VOID(validate_status(status));

  auto conn = TRY(state.db->acquire());
  auto tx = TRY(conn.begin_immediate());
  // The loaded cache is always for the current base currency.
  const auto cache = TRY(er::load_exchange_rates(conn));
  const std::string currency = normalise_currency(b.currency.value_or(cache.base_currency));

  const double rate = is_usable_rate(b.exchange_rate_to_base) ? *b.exchange_rate_to_base
                                                              : cache.rate_to_base(currency);
  const ExpensePricing p =
      price_expense(b.original_amount_minor, b.discount_amount_minor.value_or(0), rate);
  const double quantity = b.quantity ? std::max(*b.quantity, 0.01) : 1.0;
  const std::string id = db::new_ulid();
  const std::string now = db::now_iso_utc();

  TRY_VOID(repo::expenses::insert(conn, {.id = id,
                                         .pet_id = b.pet_id,
                                         .status = status,
                                         .expense_date = b.expense_date,
                                         .category = b.category,
                                         .item_name = item_name,
                                         .quantity = quantity,
                                         .currency = currency,
                                         .original_amount_minor = p.original_amount_minor,
                                         .discount_amount_minor = p.discount_amount_minor,
                                         .net_amount_minor = p.net_amount_minor,
                                         .exchange_rate_to_base = p.exchange_rate_to_base,
                                         .base_net_amount_minor = p.base_net_amount_minor,
                                         .vendor = b.vendor,
                                         .discount_note = b.discount_note,
                                         .notes = b.notes,
                                         .created_at = now,
                                         .updated_at = now}));
  const ExpenseRow row = TRY(repo::expenses::read_back(conn, id));
  TRY_VOID(tx.commit());
  return http::Reply::created(enrich_expense(row, cache));
}

// PATCH /expenses/{id}  body UpdateExpenseRequest
// Finds the row by id alone (a deleted row is changed and stays deleted).
// pet_id, vendor, notes: absent keeps, null clears; other keys keep the
// stored value when absent or null. Every update re-prices the expense at the
// cache's current rate for its currency.
// Reply: ExpenseDto. Errors: NotFound, Validation (name, category, status),
// Database.
Result<http::Reply> update_expense(const AppState& state, http::Path id,
                                   http::Body<UpdateExpenseRequest> body) {
  const UpdateExpenseRequest& b = body.value;
  auto conn = TRY(state.db->acquire());
  auto tx = TRY(conn.begin_immediate());
  auto found = TRY(repo::expenses::find_any(conn, id.value));
  if (!found) return std::unexpected(not_found());
  ExpenseRow row = std::move(*found);

  if (b.item_name) {
    row.item_name = util::trim_ws(*b.item_name);
    if (row.item_name.empty()) {
      return std::unexpected(AppError::validation(std::string(kUpdateNameEmpty)));
    }
  }
  if (b.category) {
    TRY_VOID(validate_expense_category(*b.category));
    row.category = *b.category;
  }
  if (b.status) row.status = *b.status;
  TRY_VOID(validate_status(row.status));
  row.currency = normalise_currency(b.currency.value_or(row.currency));

  const auto cache = TRY(er::load_exchange_rates(conn));
  const ExpensePricing p =
      price_expense(b.original_amount_minor.value_or(row.original_amount_minor),
                    b.discount_amount_minor.value_or(row.discount_amount_minor),
                    cache.rate_to_base(row.currency));
  b.pet_id.apply_to(row.pet_id);
  b.vendor.apply_to(row.vendor);
  b.notes.apply_to(row.notes);
  if (b.expense_date) row.expense_date = *b.expense_date;

  apply_pricing(row, p);
  row.updated_at = db::now_iso_utc();
  TRY_VOID(repo::expenses::update(conn, row));
  const ExpenseRow stored = TRY(repo::expenses::read_back(conn, row.id));
  TRY_VOID(tx.commit());
  return http::Reply::ok(enrich_expense(stored, cache));
}

// POST /expenses/{id}/mark-paid  optional body MarkPaidRequest (read only
// with a Content-Type header)
// Sets status "paid"; the body's date and amounts replace the stored ones.
// Rate: the body's when finite and above 0, else the stored one when finite
// and above 0, else the cache's for the stored currency; the base amount is
// recomputed from it. Finds the row by id alone.
// Reply: ExpenseDto. Errors: NotFound, Database.
Result<http::Reply> mark_expense_paid(const AppState& state, http::Path id,
                                      http::OptionalBody<MarkPaidRequest> body) {
  const MarkPaidRequest b = body.value.value_or(MarkPaidRequest{});
  auto conn = TRY(state.db->acquire());
  auto tx = TRY(conn.begin_immediate());
  auto found = TRY(repo::expenses::find_any(conn, id.value));
  if (!found) return std::unexpected(not_found());
  ExpenseRow row = std::move(*found);

  const auto cache = TRY(er::load_exchange_rates(conn));
  double rate = cache.rate_to_base(row.currency);
  if (is_usable_rate(b.exchange_rate_to_base)) {
    rate = *b.exchange_rate_to_base;
  } else if (is_usable_rate(row.exchange_rate_to_base)) {
    rate = *row.exchange_rate_to_base;
  }
  const ExpensePricing p =
      price_expense(b.original_amount_minor.value_or(row.original_amount_minor),
                    b.discount_amount_minor.value_or(row.discount_amount_minor), rate);
  row.status = "paid";
  if (b.expense_date) row.expense_date = *b.expense_date;
  apply_pricing(row, p);
  row.updated_at = db::now_iso_utc();
  TRY_VOID(repo::expenses::update(conn, row));
  const ExpenseRow stored = TRY(repo::expenses::read_back(conn, row.id));
  TRY_VOID(tx.commit());
  return http::Reply::ok(enrich_expense(stored, cache));
}

// DELETE /expenses/{id}
// Soft delete of a live row (the tombstone stays for LAN sync).
// Reply: 204. Errors: NotFound (no live row), Database.
Result<http::Reply> delete_expense(const AppState& state, http::Path id) {
  auto conn = TRY(state.db->acquire());
  if (!TRY(repo::expenses::soft_delete(conn, id.value, db::now_iso_utc()))) {
    return std::unexpected(not_found());
  }
  return http::Reply::no_content();
}

}  // namespace tavvik::routes::finance
