// The calendar's busiest month and the diary search.

#include "harness.h"
#include "repo/calendar.h"
#include "repo/pets.h"
#include "repo/photo_diary.h"

namespace bench {

// Registers the calendar month view and the diary search as endpoints, each with a closure that
// replays the server's statements on the bench's read connection. All statements are prepared and
// bound once here; the closures capture the handles by value and only step them.
void add_calendar_diary_endpoints(Journal& j, std::vector<Endpoint>& out) {
  RawDb& raw = j.raw;
  const std::string diary_needle = "beach";

  // The calendar: six sources in one read transaction.
  namespace calendar = tavvik::repo::calendar;
  sqlite3_stmt* cal_pets = raw.prepare(tavvik::repo::pets::sql::kLiveDates);
  std::vector<sqlite3_stmt*> cal_sources;
  for (auto source :
       {calendar::Source::HealthRecords, calendar::Source::CareSchedules,
        calendar::Source::Symptoms, calendar::Source::DiaryEntries, calendar::Source::Expenses}) {
    cal_sources.push_back(raw.prepare(calendar::sql::source(source)));
    // The month plus '-' and the month plus '.' are bound as two texts; '.' follows '-' in byte
    // order, so the pair can bound every text starting with the month and a dash.
    bind_text(cal_sources.back(), 1, j.busy_month + "-");
    bind_text(cal_sources.back(), 2, j.busy_month + ".");
  }
  sqlite3_stmt* cal_begin = raw.prepare("BEGIN DEFERRED");
  sqlite3_stmt* cal_commit = raw.prepare("COMMIT");

  sqlite3_stmt* diary = raw.prepare(tavvik::repo::photo_diary::sql::kSearchLive);
  // The search text goes in slot 2 and a cap of 200 in slot 3.
  bind_text(diary, 2, diary_needle);
  sqlite3_bind_int(diary, 3, 200);

  out.push_back({"GET /api/v1/calendar?month=" + j.busy_month,
                 "/api/v1/calendar?month=" + j.busy_month,
                 [=] {
                   // The pets' dates and the five sources are read inside one deferred
                   // transaction; only the source rows decide success.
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
