#include "repo/calendar.h"

namespace tavvik::repo::calendar {

Result<std::vector<PetDates>> live_pets(db::Connection& conn) {
  auto st = TRY(conn.prepare(
      "SELECT id, name, birth_date, adoption_date FROM pets WHERE deleted_at IS NULL"));
  std::vector<PetDates> out;
  while (TRY(st.step())) {
    out.push_back(
        {st.text("id"), st.text("name"), st.opt_text("birth_date"), st.opt_text("adoption_date")});
  }
  return out;
}

namespace {

// Runs a source query whose first three parameters are from, until and the
// pet filter, and maps its rows with `map`.
template <typename Map>
Result<std::vector<DatedRow>> read_source(db::Connection& conn, const char* sql,
                                          const MonthRange& range, Map map) {
  auto st = TRY(conn.prepare(sql));
  st.bind_all(range.from, range.until, range.pet_id);
  std::vector<DatedRow> out;
  while (TRY(st.step())) out.push_back(map(st));
  return out;
}

}  // namespace

Result<std::vector<DatedRow>> health_records(db::Connection& conn, const MonthRange& range) {
  return read_source(conn,
                     "SELECT id, pet_id, recorded_at, title, clinic_name FROM health_records "
                     "WHERE deleted_at IS NULL AND recorded_at >= ?1 AND recorded_at < ?2 "
                     "AND (?3 IS NULL OR pet_id = ?3)",
                     range, [](const db::Statement& st) {
                       return DatedRow{
                           st.text("id"),    st.opt_text("pet_id"),      st.text("recorded_at"),
                           st.text("title"), st.opt_text("clinic_name"), std::nullopt,
                           std::nullopt};
                     });
}

Result<std::vector<DatedRow>> care_schedules(db::Connection& conn, const MonthRange& range) {
  // A soft-deleted pet's tasks are no longer due; household tasks stay.
  return read_source(
      conn,
      "SELECT cs.id, cs.pet_id, cs.next_due_date, cs.title, cs.is_one_time "
      "FROM care_schedules cs "
      "WHERE cs.deleted_at IS NULL AND cs.next_due_date >= ?1 AND cs.next_due_date < ?2 "
      "AND (?3 IS NULL OR cs.pet_id = ?3) "
      "AND NOT EXISTS (SELECT 1 FROM pets p WHERE p.id = cs.pet_id AND p.deleted_at IS NOT "
      "NULL)",
      range, [](const db::Statement& st) {
        return DatedRow{st.text("id"),    st.opt_text("pet_id"), st.text("next_due_date"),
                        st.text("title"), std::nullopt,          st.integer("is_one_time"),
                        std::nullopt};
      });
}

Result<std::vector<DatedRow>> symptoms(db::Connection& conn, const MonthRange& range) {
  return read_source(conn,
                     "SELECT id, pet_id, recorded_date, title, severity FROM vital_symptom_logs "
                     "WHERE deleted_at IS NULL AND recorded_date >= ?1 AND recorded_date < ?2 "
                     "AND (?3 IS NULL OR pet_id = ?3)",
                     range, [](const db::Statement& st) {
                       return DatedRow{
                           st.text("id"),    st.opt_text("pet_id"), st.text("recorded_date"),
                           st.text("title"), std::nullopt,          st.opt_integer("severity"),
                           std::nullopt};
                     });
}

Result<std::vector<DatedRow>> diary_entries(db::Connection& conn, const MonthRange& range) {
  return read_source(conn,
                     "SELECT id, pet_id, recorded_at, title, caption FROM photo_diary_entries "
                     "WHERE deleted_at IS NULL AND recorded_at >= ?1 AND recorded_at < ?2 "
                     "AND (?3 IS NULL OR pet_id = ?3)",
                     range, [](const db::Statement& st) {
                       return DatedRow{
                           st.text("id"),    st.opt_text("pet_id"),  st.text("recorded_at"),
                           st.text("title"), st.opt_text("caption"), std::nullopt,
                           std::nullopt};
                     });
}

Result<std::vector<DatedRow>> expenses(db::Connection& conn, const MonthRange& range) {
  return read_source(
      conn,
      "SELECT id, pet_id, expense_date, item_name, net_amount_minor, currency FROM expenses "
      "WHERE deleted_at IS NULL AND expense_date >= ?1 AND expense_date < ?2 "
      "AND (?3 IS NULL OR pet_id = ?3)",
      range, [](const db::Statement& st) {
        return DatedRow{st.text("id"),        st.opt_text("pet_id"), st.text("expense_date"),
                        st.text("item_name"), std::nullopt,          st.integer("net_amount_minor"),
                        st.text("currency")};
      });
}

}  // namespace tavvik::repo::calendar
