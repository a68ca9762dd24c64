#include "repo/calendar.h"

#include <unordered_set>

#include "repo/care_schedules.h"
#include "repo/expenses.h"
#include "repo/health_records.h"
#include "repo/photo_diary.h"
#include "repo/vital_symptoms.h"

namespace tavvik::repo::calendar {

DatedRow DatedRow::from_row(const db::Statement& row) {
  return DatedRow{
      row.text("id"),          row.opt_text("pet_id"),      row.text("date"),
      row.text("title"),       row.opt_text("detail_text"), row.opt_integer("detail_number"),
      row.opt_text("currency")};
}

Result<std::vector<PetDates>> live_pets(db::Connection& conn) {
  return pets::list_live_dates(conn);
}

namespace {

// A soft-deleted pet's tasks are no longer due; household tasks stay.
Result<std::vector<DatedRow>> due_schedules(db::Connection& conn, const MonthRange& range) {
  auto rows = TRY(care_schedules::dated_in(conn, range));
  std::unordered_set<std::string> deleted;
  for (auto& pet : TRY(pets::list_names(conn))) {
    if (pet.deleted) deleted.insert(std::move(pet.id));
  }
  if (deleted.empty()) return rows;
  std::erase_if(rows, [&](const DatedRow& r) { return r.pet_id && deleted.contains(*r.pet_id); });
  return rows;
}

}  // namespace

namespace sql {

std::string_view source(Source source) {
  switch (source) {
    case Source::HealthRecords:
      return health_records::sql::kDatedIn;
    case Source::CareSchedules:
      return care_schedules::sql::kDatedIn;
    case Source::Symptoms:
      return vital_symptoms::sql::kDatedIn;
    case Source::DiaryEntries:
      return photo_diary::sql::kDatedIn;
    case Source::Expenses:
      return expenses::sql::kDatedIn;
  }
  return {};
}

}  // namespace sql

Result<std::vector<DatedRow>> dated_rows(db::Connection& conn, Source source,
                                         const MonthRange& range) {
  switch (source) {
    case Source::HealthRecords:
      return health_records::dated_in(conn, range);
    case Source::CareSchedules:
      return due_schedules(conn, range);
    case Source::Symptoms:
      return vital_symptoms::dated_in(conn, range);
    case Source::DiaryEntries:
      return photo_diary::dated_in(conn, range);
    case Source::Expenses:
      return expenses::dated_in(conn, range);
  }
  return std::vector<DatedRow>();
}

}  // namespace tavvik::repo::calendar
