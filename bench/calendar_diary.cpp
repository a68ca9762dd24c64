// The calendar's busiest month and the diary search.

#include "harness.h"

namespace bench {

void add_calendar_diary_endpoints(Journal& j, std::vector<Endpoint>& out) {
  RawDb& raw = j.raw;
  const std::string diary_needle = "beach";

  // The calendar: six sources in one read transaction.
  sqlite3_stmt* cal_pets =
      raw.prepare("SELECT id, name, birth_date, adoption_date FROM pets WHERE deleted_at IS NULL");
  std::vector<sqlite3_stmt*> cal_sources = {
      raw.prepare("SELECT id, pet_id, recorded_at, title, clinic_name FROM health_records "
                  "WHERE deleted_at IS NULL AND recorded_at >= ?1 AND recorded_at < ?2 "
                  "AND (?3 IS NULL OR pet_id = ?3)"),
      raw.prepare(
          "SELECT cs.id, cs.pet_id, cs.next_due_date, cs.title, cs.is_one_time "
          "FROM care_schedules cs "
          "WHERE cs.deleted_at IS NULL AND cs.next_due_date >= ?1 AND cs.next_due_date < ?2 "
          "AND (?3 IS NULL OR cs.pet_id = ?3) "
          "AND NOT EXISTS (SELECT 1 FROM pets p WHERE p.id = cs.pet_id AND p.deleted_at IS NOT "
          "NULL)"),
      raw.prepare("SELECT id, pet_id, recorded_date, title, severity FROM vital_symptom_logs "
                  "WHERE deleted_at IS NULL AND recorded_date >= ?1 AND recorded_date < ?2 "
                  "AND (?3 IS NULL OR pet_id = ?3)"),
      raw.prepare("SELECT id, pet_id, recorded_at, title, caption FROM photo_diary_entries "
                  "WHERE deleted_at IS NULL AND recorded_at >= ?1 AND recorded_at < ?2 "
                  "AND (?3 IS NULL OR pet_id = ?3)"),
      raw.prepare(
          "SELECT id, pet_id, expense_date, item_name, net_amount_minor, currency FROM expenses "
          "WHERE deleted_at IS NULL AND expense_date >= ?1 AND expense_date < ?2 "
          "AND (?3 IS NULL OR pet_id = ?3)"),
  };
  for (auto* st : cal_sources) {
    bind_text(st, 1, j.busy_month + "-");
    bind_text(st, 2, j.busy_month + ".");
  }
  sqlite3_stmt* cal_begin = raw.prepare("BEGIN DEFERRED");
  sqlite3_stmt* cal_commit = raw.prepare("COMMIT");

  sqlite3_stmt* diary = raw.prepare(
      "SELECT id, pet_id, recorded_at, caption, photo_urls, tags, created_at, updated_at"
      " FROM photo_diary_entries d WHERE d.deleted_at IS NULL AND (?1 IS NULL OR d.pet_id = ?1) "
      "AND (?2 IS NULL OR instr(unicode_lower(d.caption), ?2) > 0 OR EXISTS ("
      "SELECT 1 FROM json_each(CASE WHEN json_valid(d.tags) THEN "
      "CASE WHEN json_type(d.tags) = 'array' THEN d.tags END END) t "
      "WHERE t.type = 'text' AND instr(unicode_lower(t.value), ?2) > 0)) "
      "ORDER BY d.recorded_at DESC, d.created_at DESC LIMIT ?3");
  bind_text(diary, 2, diary_needle);
  sqlite3_bind_int(diary, 3, 200);

  out.push_back({"GET /api/v1/calendar?month=" + j.busy_month,
                 "/api/v1/calendar?month=" + j.busy_month,
                 [=] {
                   RawDb::done(cal_begin);
                   RawDb::drain(cal_pets);
                   long rows = 0;
                   for (auto* st : cal_sources) rows += RawDb::drain(st);
                   RawDb::done(cal_commit);
                   return rows > 0;
                 },
                 {},
                 {}});
  out.push_back({"GET /api/v1/diary?q=" + diary_needle,
                 "/api/v1/diary?q=" + diary_needle,
                 [=] { return RawDb::drain(diary) > 0; },
                 {},
                 {}});
}

}  // namespace bench
