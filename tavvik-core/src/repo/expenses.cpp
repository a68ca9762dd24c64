/*
 * Maps expenses rows and runs the table's reads and writes. The list, sums and unsummed statements
 * all append one shared filter, so they see the same live rows for a given pet and date prefix.
 * Totals come in two parts: stored_base_sums adds stored base amounts per status and category in
 * SQL, and for_each_unsummed hands the caller rows lacking a rate or base amount, or carrying a
 * discount, to price one by one. Streaming reads reuse one row object or view across the loop, so
 * callbacks must copy anything they keep.
 */
#include "repo/expenses.h"

#include <sqlite3.h>

#include "repo/common.h"

namespace tavvik::repo::expenses {

// Delegates to read so the column mapping is written only once.
ExpenseRow ExpenseRow::from_row(const db::Statement& st) {
  ExpenseRow r;
  r.read(st);
  return r;
}

void ExpenseRow::read(const db::Statement& st) {
  st.text_into("id", id);
  st.opt_text_into("pet_id", pet_id);
  st.text_into("status", status);
  st.text_into("expense_date", expense_date);
  st.text_into("category", category);
  st.text_into("item_name", item_name);
  quantity = st.real("quantity");
  st.text_into("currency", currency);
  original_amount_minor = st.integer("original_amount_minor");
  discount_amount_minor = st.integer("discount_amount_minor");
  net_amount_minor = st.integer("net_amount_minor");
  // Rate and base amount may be NULL, so they are read as optionals and a missing value stays
  // apart from 0.
  exchange_rate_to_base = st.opt_real("exchange_rate_to_base");
  base_net_amount_minor = st.opt_integer("base_net_amount_minor");
  st.opt_text_into("vendor", vendor);
  st.opt_text_into("discount_note", discount_note);
  st.opt_text_into("notes", notes);
  st.text_into("created_at", created_at);
  st.text_into("updated_at", updated_at);
}

Result<std::optional<ExpenseRow>> find_any(db::Connection& conn, std::string_view id) {
  return find_by_id<ExpenseRow>(conn, "expenses", id);
}

Result<ExpenseRow> read_back(db::Connection& conn, std::string_view id) {
  return read_back_by_id<ExpenseRow>(conn, "expenses", id);
}

namespace {

// The list's filter, shared by the list and the totals; ?1 the pet condition,
// ?2 the date prefix (a byte prefix: compared as blobs, since substr() on
// text counts characters).
constexpr const char* kListFilter =
    " FROM expenses WHERE deleted_at IS NULL"
    " AND (?1 IS NULL OR (?1 = 'shared' AND pet_id IS NULL)"
    "      OR (?1 <> 'shared' AND pet_id = ?1))"
    " AND (?2 IS NULL OR substr(CAST(expense_date AS BLOB), 1, length(CAST(?2 AS BLOB)))"
    "      = CAST(?2 AS BLOB))";

}  // namespace

namespace sql {

// ?1 and ?2 belong to kListFilter and ?3 is the limit, which for_each_live_filtered_view binds in
// that order.
std::string newest_filtered() {
  return std::string("SELECT *") + kListFilter +
         " ORDER BY expense_date DESC, created_at DESC LIMIT ?3";
}

// Every column read here is in idx_expense_summed, so the sums never touch
// the wide rows.
std::string stored_base_sums(bool halves) {
  // In halves mode each amount splits into its value shifted right by 32 (sign kept) and its low
  // 32 bits. Example: 5000000000 gives high 1 and low 705032704; -1 gives high -1 and low
  // 4294967295, and -1 * 2^32 + 4294967295 = -1. Only rows with both a rate and a base amount are
  // summed.
  return std::string("SELECT status, category, ") +
         (halves ? "SUM(base_net_amount_minor >> 32) AS high,"
                   " SUM(base_net_amount_minor & 4294967295) AS low"
                 : "SUM(base_net_amount_minor) AS total") +
         kListFilter +
         " AND exchange_rate_to_base IS NOT NULL"
         " AND base_net_amount_minor IS NOT NULL GROUP BY status, category";
}

// Selects rows with no rate, no base amount, or a nonzero discount, and only the columns
// for_each_unsummed reads by name.
std::string unsummed() {
  return std::string(
             "SELECT status, category, currency, net_amount_minor, discount_amount_minor,"
             " exchange_rate_to_base, base_net_amount_minor") +
         kListFilter +
         " AND (exchange_rate_to_base IS NULL OR base_net_amount_minor IS NULL"
         "      OR discount_amount_minor <> 0)";
}

}  // namespace sql

// Column positions found once per statement, not by name on every row.
Result<void> for_each_live_filtered_view(db::Connection& conn,
                                         const std::optional<std::string>& pet,
                                         const std::optional<std::string>& date_prefix, int limit,
                                         const std::function<void(const ExpenseView&)>& fn) {
  // newest_filtered builds the text afresh each call, and it is prepared once here.
  auto st = TRY(conn.prepare(sql::newest_filtered()));
  st.bind_all(pet, date_prefix, limit);
  // Column positions do not change between rows, so they are looked up once after prepare and the
  // loop reads by index.
  const int id = st.column_index("id");
  const int pet_id = st.column_index("pet_id");
  const int status = st.column_index("status");
  const int expense_date = st.column_index("expense_date");
  const int category = st.column_index("category");
  const int item_name = st.column_index("item_name");
  const int quantity = st.column_index("quantity");
  const int currency = st.column_index("currency");
  const int original = st.column_index("original_amount_minor");
  const int discount = st.column_index("discount_amount_minor");
  const int net = st.column_index("net_amount_minor");
  const int rate = st.column_index("exchange_rate_to_base");
  const int base_net = st.column_index("base_net_amount_minor");
  const int vendor = st.column_index("vendor");
  const int discount_note = st.column_index("discount_note");
  const int notes = st.column_index("notes");
  const int created = st.column_index("created_at");
  const int updated = st.column_index("updated_at");
  // The raw handle lets numbers be read with sqlite3_column_* directly, skipping the wrapper's
  // name lookup.
  sqlite3_stmt* h = st.handle();
  // One view is reused. Its string_views point into SQLite's current row and go stale on the next
  // step, so fn must copy what it keeps.
  ExpenseView v;
  while (TRY(st.step())) {
    v.id = st.text_view_at(id);
    v.pet_id = st.opt_text_view_at(pet_id);
    v.status = st.text_view_at(status);
    v.expense_date = st.text_view_at(expense_date);
    v.category = st.text_view_at(category);
    v.item_name = st.text_view_at(item_name);
    v.quantity = sqlite3_column_double(h, quantity);
    v.currency = st.text_view_at(currency);
    v.original_amount_minor = sqlite3_column_int64(h, original);
    v.discount_amount_minor = sqlite3_column_int64(h, discount);
    v.net_amount_minor = sqlite3_column_int64(h, net);
    // The type is checked first because sqlite3_column_double returns 0.0 for NULL, and a rate of
    // 0 must differ from no rate. The base amount below follows the same rule.
    v.exchange_rate_to_base = sqlite3_column_type(h, rate) == SQLITE_NULL
                                  ? std::nullopt
                                  : std::optional<double>(sqlite3_column_double(h, rate));
    v.base_net_amount_minor = sqlite3_column_type(h, base_net) == SQLITE_NULL
                                  ? std::nullopt
                                  : std::optional<std::int64_t>(sqlite3_column_int64(h, base_net));
    v.vendor = st.opt_text_view_at(vendor);
    v.discount_note = st.opt_text_view_at(discount_note);
    v.notes = st.opt_text_view_at(notes);
    v.created_at = st.text_view_at(created);
    v.updated_at = st.text_view_at(updated);
    fn(v);
  }
  return {};
}

namespace {

// The sums of one statement, per status and category: `total`, or (halves)
// the `high` and `low` 32-bit halves joined.
Result<std::vector<StoredBaseSum>> read_sums(db::Connection& conn,
                                             const std::optional<std::string>& pet,
                                             const std::optional<std::string>& date_prefix,
                                             bool halves) {
  // The two modes have different statement texts, so each attempt prepares its own.
  auto st = TRY(conn.prepare(sql::stored_base_sums(halves)));
  st.bind_all(pet, date_prefix);
  std::vector<StoredBaseSum> out;
  while (TRY(st.step())) {
    StoredBaseSum& sum = out.emplace_back();
    sum.status = st.text("status");
    sum.category = st.text("category");
    // Example for halves: high 3 and low 10 give 3 * 2^32 + 10 = 12884901898. The 128-bit value
    // stays exact even when the whole sum passes 2^63.
    sum.base_net_minor = halves
                             ? static_cast<util::i128>(st.integer("high")) * (util::i128{1} << 32) +
                                   static_cast<util::i128>(st.integer("low"))
                             : st.integer("total");
  }
  return out;
}

}  // namespace

Result<std::vector<StoredBaseSum>> stored_base_sums(db::Connection& conn,
                                                    const std::optional<std::string>& pet,
                                                    const std::optional<std::string>& date_prefix) {
  // On success the plain result is returned as is, so the halves statement runs only after a
  // failure.
  auto plain = read_sums(conn, pet, date_prefix, false);
  if (plain) return plain;
  // SQLite refuses a sum past 64 bits (any other failure fails again here):
  // the high and low halves are added apart, neither can overflow below 2^31
  // rows.
  return read_sums(conn, pet, date_prefix, true);
}

Result<void> for_each_unsummed(db::Connection& conn, const std::optional<std::string>& pet,
                               const std::optional<std::string>& date_prefix,
                               const std::function<void(const ExpenseRow&)>& fn) {
  // Only the columns unsummed() selects are read.
  auto st = TRY(conn.prepare(sql::unsummed()));
  st.bind_all(pet, date_prefix);
  // One row is reused. Fields other than the seven assigned below stay at their defaults on every
  // call.
  ExpenseRow row;
  while (TRY(st.step())) {
    st.text_into("status", row.status);
    st.text_into("category", row.category);
    st.text_into("currency", row.currency);
    row.net_amount_minor = st.integer("net_amount_minor");
    row.discount_amount_minor = st.integer("discount_amount_minor");
    row.exchange_rate_to_base = st.opt_real("exchange_rate_to_base");
    row.base_net_amount_minor = st.opt_integer("base_net_amount_minor");
    fn(row);
  }
  return {};
}

Result<std::vector<ExpenseRow>> list_live(db::Connection& conn) {
  // Unlike the for_each reads, this holds every live row in memory at once.
  return query_all<ExpenseRow>(conn, "SELECT * FROM expenses WHERE deleted_at IS NULL");
}

Result<void> for_each_exported(db::Connection& conn,
                               const std::function<void(const ExpenseRow&)>& fn) {
  // The export statement has no parameters, so nothing is bound.
  auto st = TRY(conn.prepare(sql::kExportNewestFirst));
  // Only the exported columns are assigned. id, pet_id, quantity, discount_note and the stamps
  // keep their defaults on every row.
  ExpenseRow row;
  while (TRY(st.step())) {
    st.text_into("expense_date", row.expense_date);
    st.text_into("status", row.status);
    st.text_into("category", row.category);
    st.text_into("item_name", row.item_name);
    st.text_into("currency", row.currency);
    row.original_amount_minor = st.integer("original_amount_minor");
    row.discount_amount_minor = st.integer("discount_amount_minor");
    row.net_amount_minor = st.integer("net_amount_minor");
    row.exchange_rate_to_base = st.opt_real("exchange_rate_to_base");
    row.base_net_amount_minor = st.opt_integer("base_net_amount_minor");
    st.opt_text_into("vendor", row.vendor);
    st.opt_text_into("notes", row.notes);
    fn(row);
  }
  return {};
}

Result<void> insert(db::Connection& conn, const ExpenseRow& r) {
  // The arguments follow kInsert's ?1 to ?18 in order, so a change to its column list must be
  // matched here.
  TRY(conn.execute(sql::kInsert, r.id, r.pet_id, r.status, r.expense_date, r.category, r.item_name,
                   r.quantity, r.currency, r.original_amount_minor, r.discount_amount_minor,
                   r.net_amount_minor, r.exchange_rate_to_base, r.base_net_amount_minor, r.vendor,
                   r.discount_note, r.notes, r.created_at, r.updated_at));
  return {};
}

Result<void> update(db::Connection& conn, const ExpenseRow& r) {
  // ?14 feeds stamp_after with the row's old updated_at. id, quantity, discount_note and
  // created_at are never set. The WHERE has no deleted_at check, so a soft-deleted row is updated
  // too.
  TRY(conn.execute(
      "UPDATE expenses SET pet_id = ?1, status = ?2, expense_date = ?3, category = ?4,"
      " item_name = ?5, currency = ?6, original_amount_minor = ?7, discount_amount_minor = ?8,"
      " net_amount_minor = ?9, exchange_rate_to_base = ?10, base_net_amount_minor = ?11,"
      " vendor = ?12, notes = ?13, updated_at = stamp_after(updated_at, ?14) WHERE id = ?15",
      r.pet_id, r.status, r.expense_date, r.category, r.item_name, r.currency,
      r.original_amount_minor, r.discount_amount_minor, r.net_amount_minor, r.exchange_rate_to_base,
      r.base_net_amount_minor, r.vendor, r.notes, r.updated_at, r.id));
  return {};
}

Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now) {
  // The table name is a literal, as soft_delete_live splices it into SQL.
  return soft_delete_live(conn, "expenses", id, now);
}

}  // namespace tavvik::repo::expenses
