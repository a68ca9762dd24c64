#include "repo/calendar.h"

#include "repo/common.h"

namespace tavvik::repo::calendar {

DatedRow DatedRow::from_row(const db::Statement& row) {
  return DatedRow{
      row.text("id"),          row.opt_text("pet_id"),      row.text("date"),
      row.text("title"),       row.opt_text("detail_text"), row.opt_integer("detail_number"),
      row.opt_text("currency")};
}

Result<std::vector<PetDates>> live_pets(db::Connection& conn) {
  auto st = TRY(conn.prepare(sql::kLivePets));
  std::vector<PetDates> out;
  while (TRY(st.step())) {
    out.push_back(
        {st.text("id"), st.text("name"), st.opt_text("birth_date"), st.opt_text("adoption_date")});
  }
  return out;
}

namespace sql {

// Every source query takes from, until and the pet filter as ?1, ?2 and ?3.
// Every source names all seven columns of a dated row (NULL where it has none), since a
// statement refuses a column name it does not have.
std::string_view source(Source source) {
  switch (source) {
    case Source::HealthRecords:
      return "SELECT id, pet_id, recorded_at AS date, title, clinic_name AS detail_text, "
             "NULL AS detail_number, NULL AS currency FROM health_records "
             "WHERE deleted_at IS NULL AND recorded_at >= ?1 AND recorded_at < ?2 "
             "AND (?3 IS NULL OR pet_id = ?3)";
    case Source::CareSchedules:
      // A soft-deleted pet's tasks are no longer due; household tasks stay.
      return "SELECT cs.id, cs.pet_id, cs.next_due_date AS date, cs.title, "
             "NULL AS detail_text, cs.is_one_time AS detail_number, NULL AS currency "
             "FROM care_schedules cs "
             "WHERE cs.deleted_at IS NULL AND cs.next_due_date >= ?1 AND cs.next_due_date < ?2 "
             "AND (?3 IS NULL OR cs.pet_id = ?3) "
             "AND NOT EXISTS (SELECT 1 FROM pets p WHERE p.id = cs.pet_id AND p.deleted_at IS NOT "
             "NULL)";
    case Source::Symptoms:
      return "SELECT id, pet_id, recorded_date AS date, title, NULL AS detail_text, "
             "severity AS detail_number, NULL AS currency FROM vital_symptom_logs "
             "WHERE deleted_at IS NULL AND recorded_date >= ?1 AND recorded_date < ?2 "
             "AND (?3 IS NULL OR pet_id = ?3)";
    case Source::DiaryEntries:
      return "SELECT id, pet_id, recorded_at AS date, title, caption AS detail_text, "
             "NULL AS detail_number, NULL AS currency FROM photo_diary_entries "
             "WHERE deleted_at IS NULL AND recorded_at >= ?1 AND recorded_at < ?2 "
             "AND (?3 IS NULL OR pet_id = ?3)";
    case Source::Expenses:
      return "SELECT id, pet_id, expense_date AS date, item_name AS title, NULL AS detail_text, "
             "net_amount_minor AS detail_number, currency "
             "FROM expenses "
             "WHERE deleted_at IS NULL AND expense_date >= ?1 AND expense_date < ?2 "
             "AND (?3 IS NULL OR pet_id = ?3)";
  }
  return "";
}

}  // namespace sql

Result<std::vector<DatedRow>> dated_rows(db::Connection& conn, Source source,
                                         const MonthRange& range) {
  return query_all<DatedRow>(conn, sql::source(source), range.from, range.until, range.pet_id);
}

}  // namespace tavvik::repo::calendar
