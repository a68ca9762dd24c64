#include "repo/health_records.h"

#include "repo/common.h"

namespace tavvik::repo::health_records {

HealthRecordRow HealthRecordRow::from_row(const db::Statement& st) {
  HealthRecordRow row;
  row.id = st.text("id");
  row.pet_id = st.text("pet_id");
  row.record_type = st.text("record_type");
  row.title = st.text("title");
  row.recorded_at = st.text("recorded_at");
  row.dosage = st.opt_text("dosage");
  row.clinic_name = st.opt_text("clinic_name");
  row.vet_name = st.opt_text("vet_name");
  row.linked_expense_id = st.opt_text("linked_expense_id");
  row.show_on_weight_chart = st.integer("show_on_weight_chart");
  row.attachment_urls = st.text("attachment_urls");
  row.notes = st.opt_text("notes");
  row.created_at = st.text("created_at");
  row.updated_at = st.text("updated_at");
  return row;
}

Result<std::optional<HealthRecordRow>> find_any(db::Connection& conn, std::string_view id) {
  return find_by_id<HealthRecordRow>(conn, "health_records", id);
}

Result<HealthRecordRow> read_back(db::Connection& conn, std::string_view id) {
  return read_back_by_id<HealthRecordRow>(conn, "health_records", id);
}

Result<std::vector<calendar::DatedRow>> dated_in(db::Connection& conn,
                                                 const calendar::MonthRange& range) {
  return query_all<calendar::DatedRow>(conn, sql::kDatedIn, range.from, range.until, range.pet_id);
}

Result<std::vector<HealthRecordRow>> list_live_for_pet(db::Connection& conn,
                                                       std::string_view pet_id) {
  return query_all<HealthRecordRow>(
      conn,
      "SELECT * FROM health_records WHERE pet_id = ?1 AND deleted_at IS NULL "
      "ORDER BY recorded_at DESC, created_at DESC",
      pet_id);
}

Result<std::vector<HealthRecordRow>> list_live_chart_anchors(db::Connection& conn,
                                                             std::string_view pet_id) {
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
  TRY(conn.execute(
      "UPDATE health_records SET record_type = ?1, title = ?2, recorded_at = ?3, dosage = ?4, "
      "clinic_name = ?5, vet_name = ?6, show_on_weight_chart = ?7, attachment_urls = ?8, "
      "notes = ?9, updated_at = ?10 WHERE id = ?11",
      r.record_type, r.title, r.recorded_at, r.dosage, r.clinic_name, r.vet_name,
      r.show_on_weight_chart, r.attachment_urls, r.notes, r.updated_at, r.id));
  return {};
}

Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now) {
  return soft_delete_live(conn, "health_records", id, now);
}

}  // namespace tavvik::repo::health_records
