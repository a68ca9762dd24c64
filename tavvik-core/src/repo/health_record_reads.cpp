/*
 * Runs two health_records reads for one pet and gathers every result row into a vector through a
 * local helper that steps the statement until it is done. The type filter builds its IN list at
 * run time, with one bound placeholder per requested type.
 */
#include "repo/health_record_reads.h"

#include <string>

namespace tavvik::repo::health_records {
namespace {

Result<std::vector<HealthRecordRow>> collect(db::Statement& st) {
  std::vector<HealthRecordRow> rows;
  while (TRY(st.step())) rows.push_back(HealthRecordRow::from_statement(st));
  return rows;
}

}  // namespace

Result<std::vector<HealthRecordRow>> live_chart_anchors(db::Connection& conn,
                                                        std::string_view pet_id) {
  auto st = TRY(
      conn.prepare("SELECT * FROM health_records WHERE pet_id = ?1 AND show_on_weight_chart = 1 "
                   "AND deleted_at IS NULL ORDER BY recorded_at ASC"));
  st.bind(1, pet_id);
  return collect(st);
}

Result<std::vector<HealthRecordRow>> recent_live_of_types(
    db::Connection& conn, std::string_view pet_id, std::initializer_list<std::string_view> types,
    int limit) {
  // One placeholder per type; the types are the caller's constants, bound as
  // values all the same.
  std::string sql =
      "SELECT * FROM health_records WHERE pet_id = ?1 AND deleted_at IS NULL AND record_type IN (";
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (i > 0) sql += ", ";
    // The type placeholders start at ?3 because ?1 is the pet and ?2 the limit; for two types the
    // list reads "?3, ?4".
    sql += "?" + std::to_string(i + 3);
  }
  sql += ") ORDER BY recorded_at DESC LIMIT ?2";
  auto st = TRY(conn.prepare(sql));
  st.bind(1, pet_id);
  st.bind(2, limit);
  int i = 3;
  // Binds the types in the same order the placeholders were numbered, starting at 3.
  for (auto t : types) st.bind(i++, t);
  return collect(st);
}

}  // namespace tavvik::repo::health_records
