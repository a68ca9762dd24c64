#pragma once
// Calendar dates, clock times and RFC 3339 timestamps, all proleptic
// Gregorian and UTC unless a name says otherwise. Parsers are strict and
// return nullopt on anything they do not fully accept; no trimming.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <compare>

namespace tavvik::util {

struct Date {
  int year;
  int month;  // 1..12
  int day;    // 1..days_in_month
  auto operator<=>(const Date&) const = default;
};

// "YYYY-MM-DD": exactly 10 characters, a real calendar date, year 0001..9999.
std::optional<Date> parse_date(std::string_view s);
// Zero padded "YYYY-MM-DD" (at least four year digits).
std::string format_date(const Date& d);

// Days since 1970-01-01 (negative before it). Expects a valid date.
std::int64_t days_from_civil(const Date& d);
// Inverse of days_from_civil. Day counts beyond about +-7e11 (years that no
// longer fit an int) are clamped to that bound.
Date civil_from_days(std::int64_t days);

Date add_days(const Date& d, std::int64_t days);
// Moves by whole months and clamps the day to the end of the target month:
// 2024-01-31 + 1 month = 2024-02-29, 2025-01-31 + 1 month = 2025-02-28.
Date add_months(const Date& d, int months);
// 28..31; 0 for a month outside 1..12.
int days_in_month(int year, int month);
bool is_leap_year(int year);
// 0 = Sunday .. 6 = Saturday.
int weekday(const Date& d);
// to - from in days (negative when `to` is earlier).
std::int64_t days_between(const Date& from, const Date& to);

// A stored date read for its yearly anniversaries: the first ten bytes as
// "YYYY-MM-DD" (separators not checked) with a year 0001..9999, a month
// 01..12 and a day 01..31; the day is not checked against the month.
struct YearlyDate {
  int year;
  int month;
  int day;
};
std::optional<YearlyDate> read_yearly_date(std::string_view stored);
// The day its anniversary falls on in `year`: a day the month lacks that
// year rolls over into the next month, as the front end's date arithmetic
// does, so 29 February falls on 1 March in a common year.
Date anniversary_in(const YearlyDate& d, int year);

// "HH:mm", 00:00..23:59, exactly 5 characters, to minutes since midnight.
std::optional<int> parse_hhmm(std::string_view s);
// Minutes since midnight to "HH:mm"; taken modulo one day.
std::string format_hhmm(int minutes);

// RFC 3339 date-time: "YYYY-MM-DDTHH:MM:SS[.f{1,9}](Z|+HH:MM|-HH:MM)", with
// 'T'/'t' and 'Z'/'z' both accepted. Seconds 00..59 (no leap second), year
// 0001..9999. Fraction digits past the millisecond are cut off. Returns the
// instant as milliseconds since the Unix epoch.
std::optional<std::int64_t> parse_rfc3339_ms(std::string_view s);

// "2025-01-31T08:15:30.123Z": always three fraction digits, UTC, 24
// characters for years 0001..9999; fixed width keeps text order = time order.
std::string format_iso_utc_ms(std::int64_t epoch_ms);
// The earliest text of that form that sorts after `stamp`: the instant
// `stamp` names a millisecond on, or, for forms whose text order differs from
// their time order (no fraction, an offset, lower-case letters), the next
// second or the next day its text reads. nullopt when none does (text that
// reads as no time, or a stamp at the end of year 9999).
std::optional<std::string> iso_utc_ms_after(std::string_view stamp);
// "20250131-081530" (the strftime form "%Y%m%d-%H%M%S"), UTC.
std::string format_compact_utc(std::int64_t epoch_ms);
// The UTC calendar date of an instant.
Date date_of_epoch_ms_utc(std::int64_t epoch_ms);

}  // namespace tavvik::util
