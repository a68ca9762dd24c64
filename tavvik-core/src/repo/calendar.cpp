/*
 * Reads one month's dated rows from a chosen source and hands each one to a callback without
 * copying it. sql::source picks the statement for a Source. For care schedules it wraps the
 * schedules' month query with a filter that drops tasks of soft-deleted pets. for_each_dated
 * prepares that statement and binds the range. It looks up the seven column positions once, then
 * steps through the rows and builds each DatedView from views into the statement's current row.
 */
#include "repo/calendar.h"

#include <string>

#include <sqlite3.h>

#include "repo/care_schedules.h"
#include "repo/expenses.h"
#include "repo/health_records.h"
#include "repo/photo_diary.h"
#include "repo/vital_symptoms.h"

namespace tavvik::repo::calendar {

Result<std::vector<PetDates>> live_pets(db::Connection& conn) {
  return pets::list_live_dates(conn);
}

namespace sql {

namespace {

// A soft-deleted pet's tasks are no longer due; household tasks stay. Done
// in the statement, so no second read of every pet is needed.
const std::string& due_schedules() {
  // A function-local static is built once, on the first call, so the view that source returns into
  // it stays valid for the rest of the program.
  static const std::string text =
      "SELECT * FROM (" + std::string(care_schedules::sql::kDatedIn) +
      ") s WHERE s.pet_id IS NULL OR NOT EXISTS "
      "(SELECT 1 FROM pets p WHERE p.id = s.pet_id AND p.deleted_at IS NOT NULL)";
  return text;
}

}  // namespace

std::string_view source(Source source) {
  switch (source) {
    case Source::HealthRecords:
      return health_records::sql::kDatedIn;
    case Source::CareSchedules:
      return due_schedules();
    case Source::Symptoms:
      return vital_symptoms::sql::kDatedIn;
    case Source::DiaryEntries:
      return photo_diary::sql::kDatedIn;
    case Source::Expenses:
      return expenses::sql::kDatedIn;
  }
  // Reached only for a value outside the enum; prepare then gets an empty statement.
  return {};
}

}  // namespace sql

Result<void> for_each_dated(db::Connection& conn, Source source, const MonthRange& range,
                            const std::function<void(const DatedView&)>& fn) {
  auto st = TRY(conn.prepare(sql::source(source)));
  // Bound in the order every source statement expects: ?1 from, ?2 until, ?3 the pet.
  st.bind_all(range.from, range.until, range.pet_id);
  // Positions looked up once; each row is then read by position.
  const int id = st.column_index("id");
  const int pet = st.column_index("pet_id");
  const int date = st.column_index("date");
  const int title = st.column_index("title");
  const int detail_text = st.column_index("detail_text");
  const int detail_number = st.column_index("detail_number");
  const int currency = st.column_index("currency");
  sqlite3_stmt* h = st.handle();
  // Nullness comes from the column type, so a stored empty text stays distinct from NULL in the
  // optional fields.
  const auto is_null = [h](int i) { return sqlite3_column_type(h, i) == SQLITE_NULL; };
  const auto text = [h](int i) -> std::string_view {
    const auto* p = sqlite3_column_text(h, i);
    // A null pointer from sqlite3_column_text gives an empty view for the required columns instead
    // of a crash.
    if (!p) return {};
    // The length comes from sqlite3_column_bytes, which is called after the text fetch, so the
    // view does not rely on a terminating NUL.
    return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(h, i))};
  };
  const auto opt_text = [&](int i) -> std::optional<std::string_view> {
    if (is_null(i)) return std::nullopt;
    return text(i);
  };
  // Each view stays valid only until the next step, so fn must copy anything it keeps.
  while (TRY(st.step())) {
    fn(DatedView{
        .id = text(id),
        .pet_id = opt_text(pet),
        .date = text(date),
        .title = text(title),
        .detail_text = opt_text(detail_text),
        .detail_number = is_null(detail_number)
                             ? std::nullopt
                             : std::optional<std::int64_t>(sqlite3_column_int64(h, detail_number)),
        .currency = opt_text(currency)});
  }
  return {};
}

}  // namespace tavvik::repo::calendar
