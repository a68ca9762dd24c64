#pragma once
// Pieces every table file shares: the failure for a row that should be there,
// the pet-existence checks most child tables need, and the generic reads.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

namespace tavvik::repo {

// What a client is told when a path names no (live) pet.
inline constexpr const char* kPetNotFound = "找不到該寵物檔案";

// A row this request has just written, or found a moment ago, cannot be read
// back. Always a Database failure; `table` and `id` go to the log only.
AppError missing_row(std::string_view table, std::string_view id);

// Any pets row with that id, live, archived or soft-deleted.
Result<bool> pet_row_exists(db::Connection& conn, std::string_view pet_id);
// A pets row with that id that is not soft-deleted (archived counts).
Result<bool> live_pet_exists(db::Connection& conn, std::string_view pet_id);

// NotFound "找不到該寵物檔案" unless the check holds.
Result<void> require_pet_row(db::Connection& conn, std::string_view pet_id);
Result<void> require_live_pet(db::Connection& conn, std::string_view pet_id);

// Reads shared by every table file: one row or every row of a statement,
// mapped with the table's Row::from_row, and the soft delete of a live row.

template <typename Row, typename... A>
Result<std::optional<Row>> query_one(db::Connection& conn, std::string_view sql, const A&... args) {
  auto st = TRY(conn.prepare(sql));
  st.bind_all(args...);
  if (!TRY(st.step())) return std::optional<Row>();
  return std::optional<Row>(Row::from_row(st));
}

template <typename Row, typename... A>
Result<std::vector<Row>> query_all(db::Connection& conn, std::string_view sql, const A&... args) {
  auto st = TRY(conn.prepare(sql));
  st.bind_all(args...);
  std::vector<Row> rows;
  while (TRY(st.step())) rows.push_back(Row::from_row(st));
  return rows;
}

// Calls fn on every row, read into one row that is reused (its texts keep
// their buffers), so a long list allocates nothing per row. The row type
// reads itself with read().
template <typename Row, typename Fn, typename... A>
Result<void> for_each_row(db::Connection& conn, std::string_view sql, const Fn& fn,
                          const A&... args) {
  auto st = TRY(conn.prepare(sql));
  st.bind_all(args...);
  Row row;
  while (TRY(st.step())) {
    row.read(st);
    fn(static_cast<const Row&>(row));
  }
  return {};
}

// The statement that reads the row `id` of `table`, deleted or not.
inline std::string by_id_sql(std::string_view table) {
  return "SELECT * FROM " + std::string(table) + " WHERE id = ?1";
}

// The row `id` of `table` (a name written in code, never input), deleted or not.
template <typename Row>
Result<std::optional<Row>> find_by_id(db::Connection& conn, std::string_view table,
                                      std::string_view id) {
  return query_one<Row>(conn, by_id_sql(table), id);
}

// The same for a row this request has just written or found: missing_row
// when it is not there.
template <typename Row>
Result<Row> read_back_by_id(db::Connection& conn, std::string_view table, std::string_view id) {
  auto found = TRY(find_by_id<Row>(conn, table, id));
  if (!found) return std::unexpected(missing_row(table, id));
  return std::move(*found);
}

// Stamps deleted_at and updated_at on the live row `id` of `table` (a name
// written in code, never input) with `now`, or just after the row's own stamp
// where that is not older (stamp_after), so the deletion wins over the copy
// it replaces on every device; false when there was none.
Result<bool> soft_delete_live(db::Connection& conn, std::string_view table, std::string_view id,
                              std::string_view now);

// A row found whether or not it is soft-deleted, for the edits that may
// correct a deleted row.
template <typename Row>
struct AnyRow {
  Row row;
  bool live = true;
};

}  // namespace tavvik::repo
