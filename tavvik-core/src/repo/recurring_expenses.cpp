/*
 * Maps recurring_expenses rows and runs their reads and writes, building each SELECT from one
 * column list so that every read hands from_row the same columns. Due templates are found in two
 * steps: any_due answers with a one-row probe, and list_due then fetches every template due by the
 * same date. set_next_due writes a template's new due date along with a stamped updated_at.
 */
#include "repo/recurring_expenses.h"

#include <algorithm>

#include "repo/common.h"

namespace tavvik::repo::recurring_expenses {
namespace {

// Every column but deleted_at, in the same order insert writes them.
constexpr std::string_view kColumns =
    "id, pet_id, category, item_name, currency, amount_minor, interval_days, next_due_date,"
    " vendor, enabled, notes, created_at, updated_at";

// The condition is pasted after WHERE as it stands, so it may carry an ORDER BY, as list_live's
// does.
std::string select_where(std::string_view condition) {
  return "SELECT " + std::string(kColumns) + " FROM recurring_expenses WHERE " +
         std::string(condition);
}

}  // namespace

namespace sql {

std::string due() {
  // Same filter as kAnyDue, without its LIMIT; keep the two in step or any_due and list_due will
  // disagree.
  return select_where("enabled = 1 AND deleted_at IS NULL AND next_due_date <= ?1");
}

}  // namespace sql

// For example, 0 becomes 1, 5000 becomes 3650 and 30 stays 30.
std::int64_t clamp_interval(std::int64_t days) {
  return std::clamp(days, kMinIntervalDays, kMaxIntervalDays);
}

RecurringExpenseRow RecurringExpenseRow::from_row(const db::Statement& st) {
  RecurringExpenseRow r;
  r.id = st.text("id");
  r.pet_id = st.opt_text("pet_id");
  r.category = st.text("category");
  r.item_name = st.text("item_name");
  r.currency = st.text("currency");
  r.amount_minor = st.integer("amount_minor");
  r.interval_days = st.integer("interval_days");
  r.next_due_date = st.text("next_due_date");
  r.vendor = st.opt_text("vendor");
  r.enabled = st.integer("enabled");
  r.notes = st.opt_text("notes");
  r.created_at = st.text("created_at");
  r.updated_at = st.text("updated_at");
  return r;
}

Result<std::vector<RecurringExpenseRow>> list_live(db::Connection& conn) {
  return query_all<RecurringExpenseRow>(
      conn, select_where("deleted_at IS NULL ORDER BY next_due_date ASC"));
}

Result<RecurringExpenseRow> read_back(db::Connection& conn, std::string_view id) {
  return read_back_by_id<RecurringExpenseRow>(conn, "recurring_expenses", id);
}

Result<std::optional<RecurringExpenseRow>> find_live(db::Connection& conn, std::string_view id) {
  return query_one<RecurringExpenseRow>(conn, select_where("id = ?1 AND deleted_at IS NULL"), id);
}

Result<void> insert(db::Connection& conn, const RecurringExpenseRow& r) {
  TRY(conn.execute(
      "INSERT INTO recurring_expenses (id, pet_id, category, item_name, currency, amount_minor,"
      " interval_days, next_due_date, vendor, enabled, notes, created_at, updated_at)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
      r.id, r.pet_id, r.category, r.item_name, r.currency, r.amount_minor, r.interval_days,
      r.next_due_date, r.vendor, r.enabled, r.notes, r.created_at, r.updated_at));
  return {};
}

Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now) {
  return soft_delete_live(conn, "recurring_expenses", id, now);
}

// step reports whether a first row came back, and LIMIT 1 stops the scan there.
Result<bool> any_due(db::Connection& conn, std::string_view today) {
  auto st = TRY(conn.prepare(sql::kAnyDue));
  st.bind(1, today);
  return TRY(st.step());
}

Result<std::vector<RecurringExpenseRow>> list_due(db::Connection& conn, std::string_view today) {
  return query_all<RecurringExpenseRow>(conn, sql::due(), today);
}

// The arguments bind as ?1 next_due, ?2 now and ?3 id. The WHERE names only the id, and a missing
// row still returns success.
Result<void> set_next_due(db::Connection& conn, std::string_view id, std::string_view next_due,
                          std::string_view now) {
  TRY(conn.execute(sql::kSetNextDue, next_due, now, id));
  return {};
}

}  // namespace tavvik::repo::recurring_expenses
