#pragma once
// The month calendar's reads: every dated row of one month across pets,
// health records, care schedules, symptoms, the photo diary and expenses.
// Each source gives only the columns an event needs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

namespace tavvik::repo::calendar {

// The rows to read: dates d with from <= d < until, and with a pet filter
// only that pet's rows (household rows drop out).
struct MonthRange {
  std::string from;
  std::string until;
  std::optional<std::string> pet_id;
};

struct PetDates {
  std::string id;
  std::string name;
  std::optional<std::string> birth_date;
  std::optional<std::string> adoption_date;
};

// One dated row of a source: its id, pet, date and title, and the source's
// own detail (clinic, one-time flag, severity, caption, amount).
struct DatedRow {
  std::string id;
  std::optional<std::string> pet_id;
  std::string date;
  std::string title;
  std::optional<std::string> detail_text;
  std::optional<std::int64_t> detail_number;
  std::optional<std::string> currency;
};

// Every live pet (the filter is the caller's: names label other pets' rows).
Result<std::vector<PetDates>> live_pets(db::Connection& conn);
// detail_text: clinic_name.
Result<std::vector<DatedRow>> health_records(db::Connection& conn, const MonthRange& range);
// Live schedules due in the month, less those of a soft-deleted pet;
// detail_number: is_one_time.
Result<std::vector<DatedRow>> care_schedules(db::Connection& conn, const MonthRange& range);
// detail_number: severity.
Result<std::vector<DatedRow>> symptoms(db::Connection& conn, const MonthRange& range);
// title: the stored title; detail_text: caption.
Result<std::vector<DatedRow>> diary_entries(db::Connection& conn, const MonthRange& range);
// title: item_name; detail_number: net_amount_minor; currency.
Result<std::vector<DatedRow>> expenses(db::Connection& conn, const MonthRange& range);

}  // namespace tavvik::repo::calendar
