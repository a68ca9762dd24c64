#pragma once
// The month calendar's reads: every dated row of one month across pets,
// health records, care schedules, symptoms, the photo diary and expenses.
// Each source gives only the columns an event needs; its statement lives in
// the source table's own file.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

#include "repo/pets.h"

namespace tavvik::repo::calendar {

// The rows to read: dates d with from <= d < until, and with a pet filter
// only that pet's rows (household rows drop out).
struct MonthRange {
  std::string from;
  std::string until;
  std::optional<std::string> pet_id;
};

using pets::PetDates;

// One dated row of a source (id, pet, date, title, and the source's own
// detail: clinic, one-time flag, severity, caption, amount), read without a
// copy: its texts point into the statement and hold only while the callback
// that is given it runs.
struct DatedView {
  std::string_view id;
  std::optional<std::string_view> pet_id;
  std::string_view date;
  std::string_view title;
  std::optional<std::string_view> detail_text;
  std::optional<std::int64_t> detail_number;
  std::optional<std::string_view> currency;
};

// Every live pet (the filter is the caller's: names label other pets' rows).
Result<std::vector<PetDates>> live_pets(db::Connection& conn);
// The dated sources and what the detail columns of their rows hold.
enum class Source {
  HealthRecords,  // detail_text: clinic_name
  CareSchedules,  // detail_number: is_one_time; less the schedules of a soft-deleted pet
  Symptoms,       // detail_number: severity
  DiaryEntries,   // title: the stored title; detail_text: caption
  Expenses,       // title: item_name; detail_number: net_amount_minor; currency
};

namespace sql {
// The statement for_each_dated runs for `source`: ?1 from, ?2 until, ?3 the
// pet. Care schedules are the table's own month rows less a soft-deleted
// pet's tasks (household tasks stay).
std::string_view source(Source source);
}  // namespace sql

// The live rows of one source dated in the range, handed to `fn` one at a time.
Result<void> for_each_dated(db::Connection& conn, Source source, const MonthRange& range,
                            const std::function<void(const DatedView&)>& fn);

}  // namespace tavvik::repo::calendar
