#pragma once
// The `expenses` table: the row, its mapping and its reads and writes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"
#include "tavvik/util/money.h"

#include "repo/calendar.h"

namespace tavvik::repo::expenses {

// The statement texts the reads below run, for the benchmarks to run as they
// stand. In the filtered ones ?1 is the pet condition and ?2 the date prefix.
namespace sql {
// The month rows the calendar shows: ?1 from, ?2 until, ?3 the pet or NULL.
inline constexpr std::string_view kDatedIn =
    "SELECT id, pet_id, expense_date AS date, item_name AS title, NULL AS detail_text, "
    "net_amount_minor AS detail_number, currency "
    "FROM expenses "
    "WHERE deleted_at IS NULL AND expense_date >= ?1 AND expense_date < ?2 "
    "AND (?3 IS NULL OR pet_id = ?3)";
// The newest `?3` live rows of the filter.
std::string newest_filtered();
// The stored base amounts summed per status and category, whole or (when a
// whole sum overflows) in high and low halves.
std::string stored_base_sums(bool halves);
// The rows stored_base_sums leaves out: priced one by one.
std::string unsummed();
inline constexpr std::string_view kInsert =
    "INSERT INTO expenses (id, pet_id, status, expense_date, category, item_name, quantity,"
    " currency, original_amount_minor, discount_amount_minor, net_amount_minor,"
    " exchange_rate_to_base, base_net_amount_minor, vendor, discount_note, notes, created_at,"
    " updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16,"
    " ?17, ?18)";
// The columns of the CSV export, every live row newest first.
inline constexpr std::string_view kExportNewestFirst =
    "SELECT expense_date, status, category, item_name, currency, original_amount_minor,"
    " discount_amount_minor, net_amount_minor, exchange_rate_to_base, base_net_amount_minor,"
    " vendor, notes FROM expenses WHERE deleted_at IS NULL"
    " ORDER BY expense_date DESC, created_at DESC";
}  // namespace sql

// One `expenses` row without its tombstone.
struct ExpenseRow {
  std::string id;
  std::optional<std::string> pet_id;
  std::string status;
  std::string expense_date;
  std::string category;
  std::string item_name;
  double quantity = 1.0;
  std::string currency;
  std::int64_t original_amount_minor = 0;
  std::int64_t discount_amount_minor = 0;
  std::int64_t net_amount_minor = 0;
  std::optional<double> exchange_rate_to_base;
  std::optional<std::int64_t> base_net_amount_minor;
  std::optional<std::string> vendor;
  std::optional<std::string> discount_note;
  std::optional<std::string> notes;
  std::string created_at;
  std::string updated_at;

  // Reads the current row of a `SELECT * FROM expenses ...` by column name.
  static ExpenseRow from_row(const db::Statement& row);
  // The same into this row, reusing its texts' buffers.
  void read(const db::Statement& row);
};

// The same columns as views into the current row, valid until the next one.
struct ExpenseView {
  std::string_view id;
  std::optional<std::string_view> pet_id;
  std::string_view status;
  std::string_view expense_date;
  std::string_view category;
  std::string_view item_name;
  double quantity = 1.0;
  std::string_view currency;
  std::int64_t original_amount_minor = 0;
  std::int64_t discount_amount_minor = 0;
  std::int64_t net_amount_minor = 0;
  std::optional<double> exchange_rate_to_base;
  std::optional<std::int64_t> base_net_amount_minor;
  std::optional<std::string_view> vendor;
  std::optional<std::string_view> discount_note;
  std::optional<std::string_view> notes;
  std::string_view created_at;
  std::string_view updated_at;
};

// The row with that id, deleted or not, or nullopt.
Result<std::optional<ExpenseRow>> find_any(db::Connection& conn, std::string_view id);
// The row with that id, deleted or not; missing_row when there is none.
Result<ExpenseRow> read_back(db::Connection& conn, std::string_view id);
// Live rows, newest date first (then newest created), at most `limit`.
// `pet`: null = every row, "shared" = rows without a pet, else that pet's.
// `date_prefix`: null, or the bytes expense_date must start with.
// One at a time, as views, with no copy of their texts.
Result<void> for_each_live_filtered_view(db::Connection& conn,
                                         const std::optional<std::string>& pet,
                                         const std::optional<std::string>& date_prefix, int limit,
                                         const std::function<void(const ExpenseView&)>& fn);
// Every live row, in storage order.
Result<std::vector<ExpenseRow>> list_live(db::Connection& conn);
// The stored base amounts of the rows the list's filter lets through that
// carry both a rate and a base amount, added up per status and category in
// SQL. Each sum is exact (kept as 128 bits); the caller saturates it.
struct StoredBaseSum {
  std::string status;
  std::string category;
  util::i128 base_net_minor = 0;
};
Result<std::vector<StoredBaseSum>> stored_base_sums(db::Connection& conn,
                                                    const std::optional<std::string>& pet,
                                                    const std::optional<std::string>& date_prefix);
// Calls `fn` with each live row the list's filter lets through that the sums
// above leave work for: no stored rate or base amount, or a discount. Only
// the priced fields are read (status, category, currency and the amounts);
// one row object is reused, so nothing is kept per row.
Result<void> for_each_unsummed(db::Connection& conn, const std::optional<std::string>& pet,
                               const std::optional<std::string>& date_prefix,
                               const std::function<void(const ExpenseRow&)>& fn);
// Every live row, newest date first (then newest created), one at a time
// into one reused row. Only the exported fields are read: the date, status,
// category, name, currency, the amounts and the rate, vendor and notes.
Result<void> for_each_exported(db::Connection& conn,
                               const std::function<void(const ExpenseRow&)>& fn);

// Writes every column of `row` (deleted_at stays NULL).
Result<void> insert(db::Connection& conn, const ExpenseRow& row);
// Writes every column but id, quantity, discount_note and created_at.
Result<void> update(db::Connection& conn, const ExpenseRow& row);
// Marks a live row deleted; false when there was none.
Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now);

}  // namespace tavvik::repo::expenses
