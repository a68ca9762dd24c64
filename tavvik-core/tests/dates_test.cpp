/*
 * Tests the civil-calendar helpers: strict YYYY-MM-DD parsing and formatting, and conversion
 * between dates and day numbers counted from 1970-01-01, with weekdays. It also covers day and
 * month arithmetic that stays on real dates, yearly anniversaries, HH:MM minutes, and RFC 3339
 * instants in milliseconds with their ISO, compact and date forms. Many cases round-trip a
 * function through its inverse. One test walks every day of years 1 to 9999 against a hand-kept
 * calendar.
 */
#include "tavvik/util/dates.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <climits>
#include <gtest/gtest.h>

namespace tavvik::util {

// A PrintTo in Date's namespace lets GoogleTest print a failing Date as YYYY-MM-DD instead of as
// raw bytes.
void PrintTo(const Date& d, std::ostream* os) { *os << format_date(d); }

namespace {

TEST(DatesTest, ParseDateAcceptsRealCalendarDates) {
  struct Case {
    const char* in;
    Date out;
  };
  // Covers the bounds 0001-01-01 and 9999-12-31, and leap days in leap years, 2000 included.
  const Case cases[] = {
      {"2025-01-31", {2025, 1, 31}}, {"2024-02-29", {2024, 2, 29}},  {"2000-02-29", {2000, 2, 29}},
      {"0001-01-01", {1, 1, 1}},     {"9999-12-31", {9999, 12, 31}}, {"2025-04-30", {2025, 4, 30}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_date(c.in), c.out) << c.in;
    EXPECT_EQ(format_date(c.out), c.in);
  }
}

TEST(DatesTest, ParseDateRejectsAnythingElse) {
  // Rejects impossible days, 1900's leap day, year 0000, missing zero padding, other separators,
  // surrounding spaces, a trailing time, a sign, and a full-width digit in the last place.
  const char* cases[] = {
      "2023-02-29",
      "1900-02-29",
      "2025-04-31",
      "2025-13-01",
      "2025-00-10",
      "2025-01-00",
      "0000-01-01",
      "2025-1-01",
      "2025-01-1",
      "2025/01/01",
      " 2025-01-01",
      "2025-01-01 ",
      "2025-01-01T00:00:00Z",
      "+025-01-01",
      "2025-0a-01",
      "",
      "20250101",
      "2025-01-3１",
      "-001-01-01",
  };
  for (const char* c : cases) EXPECT_EQ(parse_date(c), std::nullopt) << c;
}

TEST(DatesTest, FormatDatePadsWithZeros) {
  // Years below 1000 are zero-padded to four digits.
  EXPECT_EQ(format_date({5, 3, 7}), "0005-03-07");
  EXPECT_EQ(format_date({2025, 12, 1}), "2025-12-01");
}

TEST(DatesTest, DayNumbersAgainstKnownValues) {
  struct Case {
    Date date;
    std::int64_t days;
    int weekday;
  };
  // Day 0 is 1970-01-01, a Thursday. Weekday counts from 0 for Sunday, so 1969-12-28 is day -4
  // with weekday 0.
  const Case cases[] = {
      {{1970, 1, 1}, 0, 4},      {{1969, 12, 31}, -1, 3},   {{1969, 12, 28}, -4, 0},
      {{2000, 3, 1}, 11017, 3},  {{2025, 1, 31}, 20119, 5}, {{2024, 2, 29}, 19782, 4},
      {{2025, 3, 10}, 20157, 1}, {{1, 1, 1}, -719162, 1},   {{9999, 12, 31}, 2932896, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(days_from_civil(c.date), c.days) << format_date(c.date);
    EXPECT_EQ(civil_from_days(c.days), c.date);
    EXPECT_EQ(weekday(c.date), c.weekday) << format_date(c.date);
  }
}

TEST(DatesTest, EveryDayFromYear1To9999RoundTripsInOrder) {
  // Walks the calendar by hand and checks both conversions against it.
  Date d{1, 1, 1};
  // Starts from the day number of 0001-01-01 and expects each following calendar day to be exactly
  // one more.
  std::int64_t n = days_from_civil(d);
  while (d.year <= 9999) {
    ASSERT_EQ(days_from_civil(d), n) << format_date(d);
    ASSERT_EQ(civil_from_days(n), d);
    ++n;
    // Rolls the day, then the month, then the year by hand, so for example 2024-02-29 is followed
    // by 2024-03-01.
    if (++d.day > days_in_month(d.year, d.month)) {
      d.day = 1;
      if (++d.month > 12) d.month = 1, ++d.year;
    }
  }
}

TEST(DatesTest, DaysInMonth) {
  struct Case {
    int year, month, days;
  };
  // A month outside 1–12 gives 0 days rather than failing.
  const Case cases[] = {{2024, 2, 29},  {2025, 2, 28}, {1900, 2, 28}, {2000, 2, 29}, {2025, 4, 30},
                        {2025, 12, 31}, {2025, 1, 31}, {2025, 13, 0}, {2025, 0, 0}};
  for (const auto& c : cases) EXPECT_EQ(days_in_month(c.year, c.month), c.days);
}

TEST(DatesTest, AddDaysAndDaysBetween) {
  struct Case {
    Date from;
    std::int64_t days;
    Date to;
  };
  // Each case is checked both ways: days_between undoes add_days and changes sign when its
  // arguments swap.
  const Case cases[] = {
      {{2024, 2, 28}, 1, {2024, 2, 29}},    {{2023, 2, 28}, 1, {2023, 3, 1}},
      {{2024, 12, 31}, 1, {2025, 1, 1}},    {{2025, 3, 1}, -1, {2025, 2, 28}},
      {{2025, 1, 1}, 3650, {2034, 12, 30}}, {{2025, 3, 10}, 0, {2025, 3, 10}},
      {{1970, 1, 1}, -1, {1969, 12, 31}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(add_days(c.from, c.days), c.to) << format_date(c.from) << " + " << c.days;
    EXPECT_EQ(days_between(c.from, c.to), c.days);
    EXPECT_EQ(days_between(c.to, c.from), -c.days);
  }
}

TEST(DatesTest, AddMonthsClampsToTheMonthEnd) {
  struct Case {
    Date from;
    int months;
    Date to;
  };
  // The day is clamped to the target month's length, so 2024-01-31 plus one month is 2024-02-29.
  // Negative counts borrow years: 2025-01-15 minus 25 months is 2022-12-15.
  const Case cases[] = {
      {{2024, 1, 31}, 1, {2024, 2, 29}},    {{2025, 1, 31}, 1, {2025, 2, 28}},
      {{2025, 3, 31}, -1, {2025, 2, 28}},   {{2025, 5, 31}, 1, {2025, 6, 30}},
      {{2024, 2, 29}, 12, {2025, 2, 28}},   {{2024, 2, 29}, 48, {2028, 2, 29}},
      {{2025, 11, 15}, 2, {2026, 1, 15}},   {{2025, 1, 15}, -1, {2024, 12, 15}},
      {{2025, 1, 15}, -25, {2022, 12, 15}}, {{2025, 8, 31}, 0, {2025, 8, 31}},
      {{2025, 12, 31}, 12, {2026, 12, 31}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(add_months(c.from, c.months), c.to) << format_date(c.from) << " + " << c.months;
  }
}

// A yearly anniversary lands on a real day of the asked year: a day its month
// lacks rolls into the next month, as the front end's date arithmetic does.
TEST(DatesTest, AnniversariesFallOnARealDayOfTheYear) {
  const struct {
    const char* stored;
    int year;
    std::optional<Date> day;  // nullopt: not read as a date
  } cases[] = {
      {"2024-02-29", 2027, Date{2027, 3, 1}},   {"2024-02-29", 2028, Date{2028, 2, 29}},
      {"2024-02-29", 2100, Date{2100, 3, 1}},   {"2019-03-15", 2010, Date{2010, 3, 15}},
      {"2020-12-31", 2025, Date{2025, 12, 31}}, {"2021-03-10T08:00:00Z", 2025, Date{2025, 3, 10}},
      {"2020-04-31", 2025, Date{2025, 5, 1}},  // stored as sent, a day April lacks
      {"2021-3-10", 2025, std::nullopt},        {"0000-03-10", 2025, std::nullopt},
      {"2020-00-10", 2025, std::nullopt},       {"2020-13-10", 2025, std::nullopt},
      {"2020-03-00", 2025, std::nullopt},       {"2020-03-32", 2025, std::nullopt},
      {"2020-0x-10", 2025, std::nullopt},       {"", 2025, std::nullopt},
  };
  // Unlike add_months, a missing day rolls into the next month: Feb 29 becomes March 1 in 2027 and
  // in 2100, which is not a leap year. A stamp with a time is read by its date part. Any day 01–31
  // is read, so 2020-04-31 is accepted, but 00, 32, unpadded fields and year 0000 are not.
  for (const auto& c : cases) {
    const auto stored = read_yearly_date(c.stored);
    ASSERT_EQ(stored.has_value(), c.day.has_value()) << c.stored;
    if (stored) {
      EXPECT_EQ(anniversary_in(*stored, c.year), *c.day) << c.stored << " in " << c.year;
    }
  }
}

// Extreme step counts must still give a real date on the correct side of the start; the exact year
// reached is not checked.
TEST(DatesTest, HugeStepsStayValidDates) {
  const Date start{2025, 1, 1};
  for (const Date d : {add_days(start, std::numeric_limits<std::int64_t>::max()),
                       add_days(start, std::numeric_limits<std::int64_t>::min()),
                       add_months(start, INT_MAX), add_months(start, INT_MIN)}) {
    EXPECT_GE(d.month, 1);
    EXPECT_LE(d.month, 12);
    EXPECT_GE(d.day, 1);
    EXPECT_LE(d.day, days_in_month(d.year, d.month));
  }
  EXPECT_GT(add_days(start, std::numeric_limits<std::int64_t>::max()), start);
  EXPECT_LT(add_days(start, std::numeric_limits<std::int64_t>::min()), start);
}

TEST(DatesTest, ParseHhmm) {
  struct Case {
    const char* in;
    std::optional<int> minutes;
  };
  // Accepts exactly two digits, a colon and two digits, with hours 00–23 and minutes 00–59. The
  // result is minutes since midnight, so 09:05 is 9 * 60 + 5 = 545.
  const Case cases[] = {
      {"00:00", 0},  {"23:59", 1439}, {"09:05", 545}, {"12:00", 720}, {"24:00", {}},
      {"12:60", {}}, {"9:05", {}},    {"09:5", {}},   {"09-05", {}},  {"09:05 ", {}},
      {" 9:05", {}}, {"ab:cd", {}},   {"", {}},       {"+1:00", {}},  {"09:05:00", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_hhmm(c.in), c.minutes) << c.in;
}

TEST(DatesTest, FormatHhmm) {
  EXPECT_EQ(format_hhmm(0), "00:00");
  EXPECT_EQ(format_hhmm(545), "09:05");
  EXPECT_EQ(format_hhmm(1439), "23:59");
  // Minutes wrap modulo one day: 1440 gives 00:00 and -1 gives 23:59.
  EXPECT_EQ(format_hhmm(1440), "00:00");
  EXPECT_EQ(format_hhmm(-1), "23:59");
}

constexpr std::int64_t kSampleMs = 1738311330123;  // 2025-01-31T08:15:30.123Z

TEST(DatesTest, ParseRfc3339Accepts) {
  struct Case {
    const char* in;
    std::int64_t ms;
  };
  // The offset is subtracted to reach UTC, so 16:15:30.123+08:00 is 08:15:30.123Z. Offsets up to
  // +16:00 are accepted. A fraction is scaled to milliseconds (.1 is 100, .12 is 120), and digits
  // past the third, up to nine in all, are dropped. Lowercase t and z are allowed, and -00:00
  // equals Z.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2025-01-31T08:15:30.123Z", kSampleMs},
      {"2025-01-31t08:15:30.123z", kSampleMs},
      {"2025-01-31T16:15:30.123+08:00", kSampleMs},
      {"2025-02-01T00:15:30.123+16:00", kSampleMs},
      {"2025-01-31T00:15:30.123-08:00", kSampleMs},
      {"2025-01-31T08:15:30.123-00:00", kSampleMs},
      {"2025-01-31T08:15:30.1Z", kSampleMs - 23},
      {"2025-01-31T08:15:30.12Z", kSampleMs - 3},
      {"2025-01-31T08:15:30.123999999Z", kSampleMs},  // cut, not rounded
      {"2025-01-31T08:15:30Z", kSampleMs - 123},
      {"1969-12-31T23:59:59.999Z", -1},
      {"0001-01-01T00:00:00Z", -62135596800000},
      {"9999-12-31T23:59:59.999Z", 253402300799999},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rfc3339_ms(c.in), c.ms) << c.in;
}

TEST(DatesTest, ParseRfc3339Rejects) {
  // Rejects a missing zone, a space separator, an empty or ten-digit fraction, hour 24, second 60,
  // and offsets not in ±HH:MM form or with hour 24 or minute 60. It also rejects impossible dates,
  // leading or trailing text, a comma fraction and year 0000.
  const char* cases[] = {
      "2025-01-31T08:15:30",
      "2025-01-31 08:15:30Z",
      "2025-01-31T08:15:30.Z",
      "2025-01-31T08:15:30.1234567890Z",
      "2025-01-31T24:00:00Z",
      "2025-01-31T23:60:00Z",
      "2025-01-31T23:59:60Z",
      "2025-01-31T08:15:30+08:0",
      "2025-01-31T08:15:30+0800",
      "2025-01-31T08:15:30+24:00",
      "2025-01-31T08:15:30+08:60",
      "2025-02-30T08:15:30Z",
      "2025-01-31T08:15:30ZZ",
      "2025-01-31T08:15Z",
      "2025-01-31T8:15:30Z",
      "2025-01-31T08:15:30.123Z ",
      " 2025-01-31T08:15:30Z",
      "2025-01-31",
      "2025-01-31T08:15:30.12aZ",
      "2025-01-31T08:15:30+08:00Z",
      "",
      "2025-01-31T08:15:30,123Z",
      "0000-01-01T00:00:00Z",
  };
  for (const char* c : cases) EXPECT_EQ(parse_rfc3339_ms(c), std::nullopt) << c;
}

TEST(DatesTest, FormatsOfAnInstant) {
  struct Case {
    std::int64_t ms;
    const char* iso;
    const char* compact;
    Date date;
  };
  // Negative instants floor rather than truncate: -1 ms is 23:59:59.999 of the day before. The
  // compact form drops the milliseconds.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00.000Z", "19700101-000000", {1970, 1, 1}},
      {-1, "1969-12-31T23:59:59.999Z", "19691231-235959", {1969, 12, 31}},
      {kSampleMs, "2025-01-31T08:15:30.123Z", "20250131-081530", {2025, 1, 31}},
      {kSampleMs - 123 + 5, "2025-01-31T08:15:30.005Z", "20250131-081530", {2025, 1, 31}},
      {253402300799999, "9999-12-31T23:59:59.999Z", "99991231-235959", {9999, 12, 31}},
      {-62135596800000, "0001-01-01T00:00:00.000Z", "00010101-000000", {1, 1, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_iso_utc_ms(c.ms), c.iso);
    EXPECT_EQ(format_compact_utc(c.ms), c.compact);
    EXPECT_EQ(date_of_epoch_ms_utc(c.ms), c.date) << c.ms;
    // Every ISO form is parsed back, so formatting and parsing agree to the millisecond.
    EXPECT_EQ(parse_rfc3339_ms(c.iso), c.ms);
  }
}

// The stamp just after another sorts after it as text, which is how the
// newer of two rows is told, whatever form the other stamp has.
TEST(DatesTest, StampJustAfterAnother) {
  const struct {
    const char* stamp;
    std::optional<std::string> after;
  } cases[] = {
      {"2025-01-31T08:15:30.123Z", "2025-01-31T08:15:30.124Z"},
      {"2025-12-31T23:59:59.999Z", "2026-01-01T00:00:00.000Z"},
      // Forms whose text order is not their time order.
      {"2025-01-31T08:15:30Z", "2025-01-31T08:15:31.000Z"},
      {"2025-01-31T08:15:30.5Z", "2025-01-31T08:15:31.000Z"},
      {"2025-01-31T08:15:30.123456Z", "2025-01-31T08:15:30.124Z"},
      {"2025-01-31T08:15:30.000-08:00", "2025-01-31T16:15:30.001Z"},
      {"2025-01-31T08:15:30.000+08:00", "2025-01-31T08:15:31.000Z"},
      {"2025-01-31t08:15:30.123z", "2025-02-01T00:00:00.000Z"},
      {"2025-01-31", "2025-02-01T00:00:00.000Z"},
      // Text that reads as no time, and the last instant of year 9999.
      {"", std::nullopt},
      {"9999-12-31T23:59:59.999Z", std::nullopt},
      {"soon", std::nullopt},
  };
  for (const auto& c : cases) {
    // The result is canonical .000Z text that is later than the input both in time and as text. It
    // is the instant plus 1 ms when that already sorts after, otherwise a later whole second or
    // the next day's start. For example, 08:15:30Z gives 08:15:31.000Z, because 30.001Z sorts
    // before 30Z ('.' precedes 'Z').
    EXPECT_EQ(iso_utc_ms_after(c.stamp), c.after) << c.stamp;
    if (c.after) {
      // Each produced stamp must sort after its input as a plain string comparison.
      EXPECT_GT(*c.after, std::string(c.stamp));
    }
  }
}

}  // namespace
}  // namespace tavvik::util
