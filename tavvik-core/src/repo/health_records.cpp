/*
 * Maps health_records rows to HealthRecordRow and runs the table's reads and writes, mostly
 * through helpers from repo/common.h that take the table name. read fills an existing row column
 * by column and from_row wraps it for a fresh row, so for_each_live_for_pet can refill one row per
 * result. The live reads skip rows with a deleted_at stamp, while find_any and read_back do not.
 * update and soft_delete pick the row by id.
 */
#include "repo/health_records.h"

#include "repo/common.h"

namespace tavvik::repo::health_records {

HealthRecordRow HealthRecordRow::from_row(const db::Statement& st) {
  HealthRecordRow row;
  // Delegating to read keeps a single column mapping for both fresh and reused rows.
  row.read(st);
  return row;
}

void HealthRecordRow::read(const db::Statement& st) {
  st.text_into("id", id);
  st.text_into("pet_id", pet_id);
  st.text_into("record_type", record_type);
  st.text_into("title", title);
  st.text_into("recorded_at", recorded_at);
  st.opt_text_into("dosage", dosage);
  st.opt_text_into("clinic_name", clinic_name);
  st.opt_text_into("vet_name", vet_name);
  st.opt_text_into("linked_expense_id", linked_expense_id);
  // Kept as an integer column value rather than a bool; the struct default is 1.
  show_on_weight_chart = st.integer("show_on_weight_chart");
  st.text_into("attachment_urls", attachment_urls);
  st.opt_text_into("notes", notes);
  st.text_into("created_at", created_at);
  st.text_into("updated_at", updated_at);
}

Result<std::optional<HealthRecordRow>> find_any(db::Connection& conn, std::string_view id) {
  // The table name goes to the shared helper; deleted rows are found too.
  return find_by_id<HealthRecordRow>(conn, "health_records", id);
}

Result<HealthRecordRow> read_back(db::Connection& conn, std::string_view id) {
  return read_back_by_id<HealthRecordRow>(conn, "health_records", id);
}

Result<void> for_each_live_for_pet(db::Connection& conn, std::string_view pet_id,
                                   const std::function<void(const HealthRecordRow&)>& fn) {
  // Uses the shared kLiveForPet text with the pet bound as its ?1 and hands each row to fn in that
  // query's order.
  return for_each_row<HealthRecordRow>(conn, sql::kLiveForPet, fn, pet_id);
}

Result<std::vector<HealthRecordRow>> list_live_chart_anchors(db::Connection& conn,
                                                             std::string_view pet_id) {
  // Only rows with show_on_weight_chart exactly 1 are returned, oldest recorded_at first.
  return query_all<HealthRecordRow>(
      conn,
      "SELECT * FROM health_records WHERE pet_id = ?1 AND show_on_weight_chart = 1 "
      "AND deleted_at IS NULL ORDER BY recorded_at ASC",
      pet_id);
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
    // ?1 is the pet and ?2 the limit, so the type placeholders start at ?3: three types give "?3,
    // ?4, ?5".
    sql += "?" + std::to_string(i + 3);
  }
  sql += ") ORDER BY recorded_at DESC LIMIT ?2";
  auto st = TRY(conn.prepare(sql));
  st.bind(1, pet_id);
  st.bind(2, limit);
  int i = 3;
  for (auto t : types) st.bind(i++, t);
  std::vector<HealthRecordRow> rows;
  while (TRY(st.step())) rows.push_back(HealthRecordRow::from_row(st));
  return rows;
}

Result<void> insert(db::Connection& conn, const HealthRecordRow& r) {
  // The fourteen arguments bind to ?1 through ?14 by position, matching the column list.
  TRY(conn.execute(
      "INSERT INTO health_records (id, pet_id, record_type, title, recorded_at, dosage, "
      "clinic_name, vet_name, linked_expense_id, show_on_weight_chart, attachment_urls, notes, "
      "created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
      r.id, r.pet_id, r.record_type, r.title, r.recorded_at, r.dosage, r.clinic_name, r.vet_name,
      r.linked_expense_id, r.show_on_weight_chart, r.attachment_urls, r.notes, r.created_at,
      r.updated_at));
  return {};
}

Result<void> update(db::Connection& conn, const HealthRecordRow& r) {
  // The WHERE clause tests only the id, so a deleted record is rewritten too; pet_id and
  // linked_expense_id are not in the SET list and keep their stored values. updated_at goes
  // through stamp_after with the stored value instead of being written directly.
  TRY(conn.execute(
      "UPDATE health_records SET record_type = ?1, title = ?2, recorded_at = ?3, dosage = ?4, "
      "clinic_name = ?5, vet_name = ?6, show_on_weight_chart = ?7, attachment_urls = ?8, "
      "notes = ?9, updated_at = stamp_after(updated_at, ?10) WHERE id = ?11",
      r.record_type, r.title, r.recorded_at, r.dosage, r.clinic_name, r.vet_name,
      r.show_on_weight_chart, r.attachment_urls, r.notes, r.updated_at, r.id));
  return {};
}

Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now) {
  // false when no live record had that id.
  return soft_delete_live(conn, "health_records", id, now);
}

}  // namespace tavvik::repo::health_records
