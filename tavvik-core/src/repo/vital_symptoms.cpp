/*
 * Reads vital_symptom_logs entries joined with the item name of their linked intake, and writes
 * new entries. Every read starts from one shared SELECT text, appends a WHERE and, for the lists,
 * an ORDER BY and a LIMIT, then steps the statement into VitalSymptomJoinedRow values. Writes use
 * the narrower VitalSymptomRow, which has no joined name.
 */
#include "repo/vital_symptoms.h"

#include "repo/common.h"

namespace tavvik::repo::vital_symptoms {
namespace {

// The intake join looks at neither the intake's deleted_at nor its pet: a
// deleted meal still names the entry that was linked to it.
constexpr const char* kJoinedSelect =
    "SELECT s.id, s.pet_id, s.recorded_date, s.recorded_time, s.log_kind, s.title, s.severity, "
    "s.numeric_value, s.unit, s.linked_intake_id, i.item_name AS linked_intake_name, "
    "s.attachment_urls, s.notes, s.created_at "
    "FROM vital_symptom_logs s LEFT JOIN daily_intake_logs i ON i.id = s.linked_intake_id ";

// Steps to the end and keeps every row; a failing step returns its error and drops the rows
// gathered so far.
Result<std::vector<VitalSymptomJoinedRow>> collect(db::Statement& st) {
  std::vector<VitalSymptomJoinedRow> rows;
  while (TRY(st.step())) rows.push_back(VitalSymptomJoinedRow::from_row(st));
  return rows;
}

}  // namespace

namespace sql {

// Built on each call; the appended WHERE relies on the trailing space of the shared SELECT text.
std::string live_since() {
  return std::string(kJoinedSelect) +
         "WHERE s.pet_id = ?1 AND s.deleted_at IS NULL "
         "AND s.recorded_date >= ?2 "
         "ORDER BY s.recorded_date DESC, s.created_at DESC LIMIT ?3";
}

}  // namespace sql

// linked_intake_name is the alias from the join, and it is null when no intake row matches the
// link.
VitalSymptomJoinedRow VitalSymptomJoinedRow::from_row(const db::Statement& row) {
  VitalSymptomJoinedRow r;
  r.id = row.text("id");
  r.pet_id = row.text("pet_id");
  r.recorded_date = row.text("recorded_date");
  r.recorded_time = row.opt_text("recorded_time");
  r.log_kind = row.text("log_kind");
  r.title = row.text("title");
  r.severity = row.opt_integer("severity");
  r.numeric_value = row.opt_real("numeric_value");
  r.unit = row.opt_text("unit");
  r.linked_intake_id = row.opt_text("linked_intake_id");
  r.linked_intake_name = row.opt_text("linked_intake_name");
  r.attachment_urls = row.text("attachment_urls");
  r.notes = row.opt_text("notes");
  r.created_at = row.text("created_at");
  return r;
}

// Unlike the lists, there is no deleted_at test, so a soft-deleted entry is still read back.
Result<VitalSymptomJoinedRow> read_back(db::Connection& conn, std::string_view id) {
  auto st = TRY(conn.prepare(std::string(kJoinedSelect) + "WHERE s.id = ?1"));
  st.bind(1, id);
  if (!TRY(st.step())) return std::unexpected(missing_row("vital_symptom_logs", id));
  return VitalSymptomJoinedRow::from_row(st);
}

// An entry without a time sorts as 00:00: of two entries on the same day, one at 08:30 and one
// with no time, the 08:30 one comes first.
Result<std::vector<VitalSymptomJoinedRow>> latest_live_for_pet(db::Connection& conn,
                                                               std::string_view pet_id, int limit) {
  auto st = TRY(conn.prepare(std::string(kJoinedSelect) +
                             "WHERE s.pet_id = ?1 AND s.deleted_at IS NULL "
                             "ORDER BY s.recorded_date DESC, COALESCE(s.recorded_time, '00:00') "
                             "DESC, s.created_at DESC LIMIT ?2"));
  // pet_id binds to ?1 and limit to ?2.
  st.bind_all(pet_id, limit);
  return collect(st);
}

Result<std::vector<VitalSymptomJoinedRow>> live_since(db::Connection& conn, std::string_view pet_id,
                                                      std::string_view from_date, int limit) {
  auto st = TRY(conn.prepare(sql::live_since()));
  st.bind_all(pet_id, from_date, limit);
  return collect(st);
}

// ?13 is used twice, so updated_at starts equal to created_at; deleted_at is not written.
Result<void> insert(db::Connection& conn, const VitalSymptomRow& r) {
  TRY(conn.execute(
      "INSERT INTO vital_symptom_logs (id, pet_id, recorded_date, recorded_time, log_kind, title, "
      "severity, numeric_value, unit, linked_intake_id, attachment_urls, notes, created_at, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?13)",
      r.id, r.pet_id, r.recorded_date, r.recorded_time, r.log_kind, r.title, r.severity,
      r.numeric_value, r.unit, r.linked_intake_id, r.attachment_urls, r.notes, r.created_at));
  return {};
}

Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now) {
  return soft_delete_live(conn, "vital_symptom_logs", id, now);
}

}  // namespace tavvik::repo::vital_symptoms
