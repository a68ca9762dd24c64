// Recurring-expense templates: list, create, delete, and the two postings
// (catch-up of every missed due date, and one posting dated today).

#include "routes/finance_recurring.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "tavvik/db/helpers.h"
#include "tavvik/services/exchange_rates.h"
#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"
#include "tavvik/util/money.h"
#include "tavvik/util/text.h"

#include "repo/common.h"
#include "repo/expenses.h"
#include "repo/recurring_expenses.h"
#include "routes/finance.h"

namespace tavvik::routes::finance {

namespace er = services::exchange_rates;
namespace rec = repo::recurring_expenses;
using rec::RecurringExpenseRow;

namespace {

constexpr std::string_view kTemplateNotFound = "找不到該定期支出項目";

// The last date the posting arithmetic produces; later ones no longer have
// four year digits.
constexpr util::Date kLastDate{9999, 12, 31};

json::OJson recurring_json(const RecurringExpenseRow& r) {
  return json::ObjectBuilder(13)
      .add("id", r.id)
      .add("pet_id", json::nullable(r.pet_id))
      .add("category", r.category)
      .add("item_name", r.item_name)
      .add("currency", r.currency)
      .add("amount_minor", r.amount_minor)
      .add("interval_days", r.interval_days)
      .add("next_due_date", r.next_due_date)
      .add("vendor", json::nullable(r.vendor))
      .add("enabled", r.enabled)
      .add("notes", json::nullable(r.notes))
      .add("created_at", r.created_at)
      .add("updated_at", r.updated_at)
      .done();
}

// The stored due date, or today when it does not parse.
util::Date due_date_of(const RecurringExpenseRow& r, const util::Date& today) {
  return util::parse_date(r.next_due_date).value_or(today);
}

// One interval (clamped to its bounds) later, never past 9999-12-31.
util::Date step_due(const util::Date& due, std::int64_t interval_days) {
  const std::int64_t target = util::days_from_civil(due) + rec::clamp_interval(interval_days);
  return std::min(util::civil_from_days(target), kLastDate);
}

// One paid posting of `r` on `date`, priced on `cache` at write time: price
// and net are the template's amount, no discount, quantity 1.
repo::expenses::ExpenseRow posting_of(const RecurringExpenseRow& r,
                                      const er::ExchangeRatesCache& cache, std::string date,
                                      const std::string& now) {
  repo::expenses::ExpenseRow e;
  e.id = db::new_ulid();
  e.pet_id = r.pet_id;
  e.status = "paid";
  e.expense_date = std::move(date);
  e.category = r.category;
  e.item_name = r.item_name;
  e.quantity = 1.0;
  e.currency = r.currency;
  e.original_amount_minor = r.amount_minor;
  e.discount_amount_minor = 0;
  e.net_amount_minor = r.amount_minor;
  const double rate = cache.rate_to_base(r.currency);
  e.exchange_rate_to_base = rate;
  e.base_net_amount_minor = util::convert_minor(r.amount_minor, rate);
  e.vendor = r.vendor;
  e.notes = r.notes;
  e.created_at = now;
  e.updated_at = now;
  return e;
}

}  // namespace

CreateRecurringExpenseRequest CreateRecurringExpenseRequest::from_json(json::Reader& r) {
  CreateRecurringExpenseRequest b;
  b.pet_id = r.opt_string("pet_id");
  b.category = r.req_string("category");
  b.item_name = r.req_string("item_name");
  b.currency = r.opt_string("currency");
  b.amount_minor = r.req_int("amount_minor");
  b.interval_days = r.req_int("interval_days");
  b.next_due_date = r.req_string("next_due_date");
  b.vendor = r.opt_string("vendor");
  b.notes = r.opt_string("notes");
  return b;
}

// GET /recurring-expenses
// Every live template (disabled ones too), by next_due_date ascending.
// Reply: [RecurringExpenseRow]. Errors: Database.
Result<http::Reply> list_recurring_expenses(const AppState& state) {
  auto conn = TRY(state.db->acquire());
  json::OJson out = json::OJson::array();
  for (const auto& r : TRY(rec::list_live(conn))) out.push_back(recurring_json(r));
  return http::Reply::ok(out);
}

// POST /recurring-expenses  body CreateRecurringExpenseRequest
// item_name trimmed; currency default "TWD", upper-cased, not trimmed;
// amount_minor at least 0; interval_days clamped to 1..3650; the rest stored
// as sent, enabled 1.
// Reply 201: RecurringExpenseRow. Errors: Validation (category, name),
// Database (a pet_id that names no pet fails on the foreign key).
Result<http::Reply> create_recurring_expense(const AppState& state,
                                             http::Body<CreateRecurringExpenseRequest> body) {
  CreateRecurringExpenseRequest& b = body.value;
  TRY_VOID(validate_expense_category(b.category));
  RecurringExpenseRow row;
  row.item_name = util::trim_ws(b.item_name);
  if (row.item_name.empty()) return std::unexpected(AppError::validation("請輸入定期支出名稱"));
  row.id = db::new_ulid();
  row.created_at = row.updated_at = db::now_iso_utc();
  row.pet_id = std::move(b.pet_id);
  row.category = std::move(b.category);
  row.currency = util::to_upper_ascii(b.currency.value_or("TWD"));
  row.amount_minor = std::max<std::int64_t>(b.amount_minor, 0);
  row.interval_days = rec::clamp_interval(b.interval_days);
  row.next_due_date = std::move(b.next_due_date);
  row.vendor = std::move(b.vendor);
  row.enabled = 1;
  row.notes = std::move(b.notes);

  auto conn = TRY(state.db->acquire());
  TRY_VOID(rec::insert(conn, row));
  const auto stored = TRY(rec::read_back(conn, row.id));
  return http::Reply::created(recurring_json(stored));
}

// DELETE /recurring-expenses/{id}
// Soft delete of a live template; its posted expenses stay.
// Reply: 204. Errors: NotFound, Database.
Result<http::Reply> delete_recurring_expense(const AppState& state, http::Path id) {
  auto conn = TRY(state.db->acquire());
  if (!TRY(rec::soft_delete(conn, id.value, db::now_iso_utc()))) {
    return std::unexpected(AppError::not_found(std::string(kTemplateNotFound)));
  }
  return http::Reply::no_content();
}

// POST /recurring-expenses/process-due  (any body ignored)
// For every enabled live template due on or before today (UTC): one paid
// expense per missed due date, at most 12 per template per call, then
// next_due_date moves past the last posted date. The due templates are read
// and posted in one write transaction, so two calls at once never post a
// date twice. All rows of a call share one timestamp.
// Reply: {processed_count, created_expense_ids}. Errors: Database (nothing
// is posted then).
Result<http::Reply> process_due_recurring_expenses(const AppState& state) {
  const util::Date today = util::today_utc();
  const std::string today_text = util::format_date(today);
  json::OJson ids = json::OJson::array();

  auto conn = TRY(state.db->acquire());
  if (TRY(rec::any_due(conn, today_text))) {
    auto tx = TRY(conn.begin_immediate());
    const std::vector<RecurringExpenseRow> due = TRY(rec::list_due(conn, today_text));
    if (!due.empty()) {
      const auto cache = TRY(er::load_exchange_rates(conn));
      const std::string now = db::now_iso_utc();
      for (const auto& tpl : due) {
        util::Date date = due_date_of(tpl, today);
        for (int posted = 0; date <= today && posted < kMaxPostingsPerTemplate; ++posted) {
          const auto e = posting_of(tpl, cache, util::format_date(date), now);
          TRY_VOID(repo::expenses::insert(conn, e));
          ids.push_back(e.id);
          date = step_due(date, tpl.interval_days);
        }
        TRY_VOID(rec::set_next_due(conn, tpl.id, util::format_date(date), now));
      }
    }
    TRY_VOID(tx.commit());
  }

  json::OJson out = json::OJson::object();
  out["processed_count"] = ids.size();
  out["created_expense_ids"] = std::move(ids);
  return http::Reply::ok(out);
}

// POST /recurring-expenses/{id}/record-now  (any body ignored)
// Posts one paid expense dated today (UTC) from a live template, enabled or
// not, and moves next_due_date one interval (clamped to 1..3650) past the
// stored one (today when that does not parse), in one transaction.
// Reply: the posted ExpenseDto. Errors: NotFound, Database.
Result<http::Reply> record_recurring_expense_now(const AppState& state, http::Path id) {
  auto conn = TRY(state.db->acquire());
  std::optional<er::ExchangeRatesCache> cache;
  std::string expense_id;
  {
    auto tx = TRY(conn.begin_immediate());
    auto found = TRY(rec::find_live(conn, id.value));
    if (!found) return std::unexpected(AppError::not_found(std::string(kTemplateNotFound)));
    const RecurringExpenseRow& tpl = *found;
    cache = TRY(er::load_exchange_rates(conn));
    const util::Date today = util::today_utc();
    const std::string now = db::now_iso_utc();
    const auto e = posting_of(tpl, *cache, util::format_date(today), now);
    const util::Date next = step_due(due_date_of(tpl, today), tpl.interval_days);
    TRY_VOID(repo::expenses::insert(conn, e));
    TRY_VOID(rec::set_next_due(conn, tpl.id, util::format_date(next), now));
    TRY_VOID(tx.commit());
    expense_id = e.id;
  }
  const auto stored = TRY(repo::expenses::read_back(conn, expense_id));
  return http::Reply::ok(enrich_expense(stored, *cache));
}

}  // namespace tavvik::routes::finance
