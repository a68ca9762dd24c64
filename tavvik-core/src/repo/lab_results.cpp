/*
 * Maps lab_results rows and runs the table's reads and writes, naming columns explicitly instead
 * of using SELECT *, so deleted_at is never read. select puts the shared column list in front of a
 * tail clause, and collect steps a statement to the end, turning each row into a LabResultRow.
 * Full rows use LabResultRow, whose read refills an existing row. The CSV export uses the smaller
 * LabCsvRow, which reads only the nine columns its query selects. The live reads skip rows with a
 * deleted_at stamp, while read_back returns any row with the id.
 */
#include "repo/lab_results.h"

#include "repo/common.h"

namespace tavvik::repo::lab_results {
namespace {

// LabResultRow::read looks columns up by these names, so each name it reads must appear here.
constexpr const char* kColumns =
    "id, pet_id, health_record_id, recorded_at, metric_code, metric_name, value, unit, ref_low, "
    "ref_high, clinic_name, notes, created_at, updated_at";

// For the tail "WHERE id = ?1" it returns "SELECT id, pet_id, ..., updated_at FROM lab_results
// WHERE id = ?1".
std::string select(std::string_view tail) {
  std::string sql = "SELECT ";
  sql += kColumns;
  sql += " FROM lab_results ";
  sql += tail;
  return sql;
}

Result<std::vector<LabResultRow>> collect(db::Statement& st) {
  std::vector<LabResultRow> rows;
  while (TRY(st.step())) rows.push_back(LabResultRow::from_row(st));
  return rows;
}

}  // namespace

namespace sql {

// Built once: the statement cache looks it up by text on every call.
const std::string& recent_live_for_pet() {
  // A function-local static is built on the first call, and later calls return that same string.
  static const std::string text = select(
      "WHERE pet_id = ?1 AND deleted_at IS NULL ORDER BY recorded_at DESC, created_at DESC "
      "LIMIT ?2");
  return text;
}

std::string_view live_by_day_and_code() {
  // Selects only the columns LabCsvRow::read looks up, so rows from this query are read as
  // LabCsvRow, not LabResultRow.
  return "SELECT recorded_at, metric_code, metric_name, value, unit, ref_low, ref_high, "
         "clinic_name, notes FROM lab_results WHERE pet_id = ?1 AND deleted_at IS NULL "
         "ORDER BY recorded_at ASC, metric_code ASC";
}

}  // namespace sql

LabResultRow LabResultRow::from_row(const db::Statement& row) {
  LabResultRow r;
  // Delegating to read keeps one column mapping for fresh and reused rows.
  r.read(row);
  return r;
}

void LabResultRow::read(const db::Statement& row) {
  row.text_into("id", id);
  row.text_into("pet_id", pet_id);
  row.opt_text_into("health_record_id", health_record_id);
  row.text_into("recorded_at", recorded_at);
  row.text_into("metric_code", metric_code);
  row.text_into("metric_name", metric_name);
  // value is read as a plain real, while ref_low and ref_high may be NULL and then come back as
  // empty optionals.
  value = row.real("value");
  row.text_into("unit", unit);
  ref_low = row.opt_real("ref_low");
  ref_high = row.opt_real("ref_high");
  row.opt_text_into("clinic_name", clinic_name);
  row.opt_text_into("notes", notes);
  row.text_into("created_at", created_at);
  row.text_into("updated_at", updated_at);
}

Result<std::optional<LabResultRow>> find_live(db::Connection& conn, std::string_view id) {
  auto st = TRY(conn.prepare(select("WHERE id = ?1 AND deleted_at IS NULL")));
  st.bind(1, id);
  // No live row with that id yields nullopt rather than an error.
  if (!TRY(st.step())) return std::optional<LabResultRow>();
  return std::optional<LabResultRow>(LabResultRow::from_row(st));
}

Result<LabResultRow> read_back(db::Connection& conn, std::string_view id) {
  auto st = TRY(conn.prepare(select("WHERE id = ?1")));
  st.bind(1, id);
  // An unknown id becomes the missing_row error; a deleted row is still returned.
  if (!TRY(st.step())) return std::unexpected(missing_row("lab_results", id));
  return LabResultRow::from_row(st);
}

Result<std::vector<LabResultRow>> list_live_for_pet(db::Connection& conn, std::string_view pet_id) {
  // Oldest first with ties broken by creation, the reverse of the order recent_live_for_pet uses.
  auto st = TRY(conn.prepare(
      select("WHERE pet_id = ?1 AND deleted_at IS NULL ORDER BY recorded_at ASC, created_at ASC")));
  st.bind(1, pet_id);
  return collect(st);
}

Result<std::vector<LabResultRow>> recent_live_for_pet(db::Connection& conn, std::string_view pet_id,
                                                      int limit) {
  auto st = TRY(conn.prepare(sql::recent_live_for_pet()));
  // bind_all binds pet_id to ?1 and limit to ?2 in argument order.
  st.bind_all(pet_id, limit);
  return collect(st);
}

void LabCsvRow::read(const db::Statement& row) {
  row.text_into("recorded_at", recorded_at);
  row.text_into("metric_code", metric_code);
  row.text_into("metric_name", metric_name);
  value = row.real("value");
  row.text_into("unit", unit);
  ref_low = row.opt_real("ref_low");
  ref_high = row.opt_real("ref_high");
  row.opt_text_into("clinic_name", clinic_name);
  row.opt_text_into("notes", notes);
}

Result<void> for_each_live_by_day_and_code(db::Connection& conn, std::string_view pet_id,
                                           const std::function<void(const LabCsvRow&)>& fn) {
  // Each row is read into a LabCsvRow and handed to fn, oldest day first and by metric code within
  // a day.
  return for_each_row<LabCsvRow>(conn, sql::live_by_day_and_code(), fn, pet_id);
}

Result<void> insert(db::Connection& conn, const LabResultRow& r) {
  TRY(conn.execute(
      "INSERT INTO lab_results (id, pet_id, health_record_id, recorded_at, metric_code, "
      "metric_name, value, unit, ref_low, ref_high, clinic_name, notes, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
      r.id, r.pet_id, r.health_record_id, r.recorded_at, r.metric_code, r.metric_name, r.value,
      r.unit, r.ref_low, r.ref_high, r.clinic_name, r.notes, r.created_at, r.updated_at));
  return {};
}

Result<void> update(db::Connection& conn, const LabResultRow& r) {
  // Matches by id only, so a deleted result still changes; pet_id and health_record_id are not in
  // the SET list. updated_at goes through stamp_after with the stored value.
  TRY(conn.execute(
      "UPDATE lab_results SET recorded_at = ?1, metric_code = ?2, metric_name = ?3, value = ?4, "
      "unit = ?5, ref_low = ?6, ref_high = ?7, clinic_name = ?8, notes = ?9, "
      "updated_at = stamp_after(updated_at, ?10) "
      "WHERE id = ?11",
      r.recorded_at, r.metric_code, r.metric_name, r.value, r.unit, r.ref_low, r.ref_high,
      r.clinic_name, r.notes, r.updated_at, r.id));
  return {};
}

Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now) {
  // false when no live result had that id.
  return soft_delete_live(conn, "lab_results", id, now);
}

}  // namespace tavvik::repo::lab_results
