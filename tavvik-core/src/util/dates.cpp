/*
 * Calendar and timestamp arithmetic on proleptic Gregorian dates. Days are counted from 1970-01-01
 * (day 0), and times as milliseconds since that midnight in UTC. days_from_civil and
 * civil_from_days convert between Date and day numbers, and the adding, weekday and formatting
 * functions go through them. Parsers check fixed layouts character by character and return nullopt
 * on any mismatch.
 */
#include "tavvik/util/dates.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace tavvik::util {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
// Keeps civil_from_days' year inside int (about +-1.9e9 years).
constexpr std::int64_t kMaxAbsDays = 700'000'000'000;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  // Rounds toward minus infinity: C++ division gives -7/2 as -3, and this makes it -4;
  // floor_mod(-7, 2) is then 1.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads `n` decimal digits at s[pos]; -1 when any of them is not a digit.
int read_digits(std::string_view s, std::size_t pos, std::size_t n) {
  int v = 0;
  // No bounds check: callers first make sure s holds pos + n characters.
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (!is_digit(s[i])) return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

struct TimeOfDay {
  int hour;
  int minute;
  int second;
  int milli;
};

TimeOfDay time_of_day(std::int64_t ms_of_day) {
  // Expects 0 to 86,399,999, which floor_mod by a day gives at both callers.
  const auto v = static_cast<int>(ms_of_day);
  return {v / 3'600'000, v / 60'000 % 60, v / 1000 % 60, v % 1000};
}

}  // namespace

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && is_leap_year(year)) return 29;
  return kDays[month - 1];
}

std::optional<Date> parse_date(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  const int y = read_digits(s, 0, 4);
  const int m = read_digits(s, 5, 2);
  const int d = read_digits(s, 8, 2);
  // Refuses year 0 and 30 February; a non-digit reads as -1 and fails the same checks.
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > days_in_month(y, m)) return std::nullopt;
  return Date{y, m, d};
}

std::string format_date(const Date& d) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

// Howard Hinnant's days_from_civil / civil_from_days, in 64-bit.
std::int64_t days_from_civil(const Date& d) {
  // Counts years from March so that 29 February ends its year. Example 1970-01-01: y 1969, era 4,
  // yoe 369, doy 306, doe 135080, and 4*146097 + 135080 - 719468 = 0.
  const std::int64_t y = static_cast<std::int64_t>(d.year) - (d.month <= 2 ? 1 : 0);
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = d.month > 2 ? d.month - 3 : d.month + 9;
  const std::int64_t doy = (153 * mp + 2) / 5 + d.day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

Date civil_from_days(std::int64_t days) {
  // The clamp keeps the int year below in range; adding 719468 turns day 0 into a count from
  // 0000-03-01.
  const std::int64_t z = std::clamp(days, -kMaxAbsDays, kMaxAbsDays) + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const auto year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
  return {year, month, day};
}

Date add_days(const Date& d, std::int64_t days) {
  std::int64_t sum = 0;
  // Sums past int64 saturate, and civil_from_days then clamps them.
  if (__builtin_add_overflow(days_from_civil(d), days, &sum)) {
    sum = days > 0 ? std::numeric_limits<std::int64_t>::max()
                   : std::numeric_limits<std::int64_t>::min();
  }
  return civil_from_days(sum);
}

std::optional<YearlyDate> read_yearly_date(std::string_view stored) {
  // Reads only the first ten characters, so a trailing time is allowed; any day from 1 to 31
  // passes whatever the month.
  if (stored.size() < 10) return std::nullopt;
  const int y = read_digits(stored, 0, 4);
  const int m = read_digits(stored, 5, 2);
  const int d = read_digits(stored, 8, 2);
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  return YearlyDate{y, m, d};
}

Date anniversary_in(const YearlyDate& d, int year) {
  // A day the month lacks runs on into the next month: 29 February in 2025 is 1 February plus 28
  // days, which is 1 March.
  return add_days(Date{year, d.month, 1}, d.day - 1);
}

Date add_months(const Date& d, int months) {
  // Example: 2024-01-31 plus 1 month gives a total of 24289, so 2024-02, and the day is cut to 29.
  const std::int64_t total = static_cast<std::int64_t>(d.year) * 12 + (d.month - 1) + months;
  const std::int64_t y = std::clamp<std::int64_t>(
      floor_div(total, 12), std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  const auto year = static_cast<int>(y);
  const auto month = static_cast<int>(floor_mod(total, 12) + 1);
  return {year, month, std::min(d.day, days_in_month(year, month))};
}

// 0 is Sunday and 6 is Saturday: day 0 plus 4 gives 4, Thursday.
int weekday(const Date& d) {
  // 1970-01-01 was a Thursday.
  return static_cast<int>(floor_mod(days_from_civil(d) + 4, 7));
}

std::int64_t days_between(const Date& from, const Date& to) {
  return days_from_civil(to) - days_from_civil(from);
}

std::optional<int> parse_hhmm(std::string_view s) {
  if (s.size() != 5 || s[2] != ':') return std::nullopt;
  const int h = read_digits(s, 0, 2);
  const int m = read_digits(s, 3, 2);
  if (h < 0 || h > 23 || m < 0 || m > 59) return std::nullopt;
  return h * 60 + m;
}

std::string format_hhmm(int minutes) {
  // Wraps into one day first: -1 becomes 1439 and prints as 23:59.
  const auto m = static_cast<int>(floor_mod(minutes, 24 * 60));
  const auto digit = [](int v) { return static_cast<char>('0' + v); };
  return {digit(m / 600), digit(m / 60 % 10), ':', digit(m % 60 / 10), digit(m % 10)};
}

std::optional<std::int64_t> parse_rfc3339_ms(std::string_view s) {
  // 2025-01-31T08:15:30[.123456789](Z|+08:00)
  if (s.size() < 20) return std::nullopt;
  const auto date = parse_date(s.substr(0, 10));
  if (!date || (s[10] != 'T' && s[10] != 't') || s[13] != ':' || s[16] != ':') {
    return std::nullopt;
  }
  const int hour = read_digits(s, 11, 2);
  const int minute = read_digits(s, 14, 2);
  const int second = read_digits(s, 17, 2);
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    return std::nullopt;
  }
  std::size_t pos = 19;
  int milli = 0;
  if (s[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    while (pos < s.size() && is_digit(s[pos])) {
      // Digits after the third are read but dropped, so .123456789 gives 123 with no rounding.
      if (pos - start < 3) milli = milli * 10 + (s[pos] - '0');
      ++pos;
    }
    const std::size_t n = pos - start;
    if (n < 1 || n > 9) return std::nullopt;
    // Pads short fractions: .5 gives 500.
    for (std::size_t k = n; k < 3; ++k) milli *= 10;
  }
  // A zone is required, so a time that ends after its fraction is refused.
  if (pos >= s.size()) return std::nullopt;
  int offset_minutes = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    // An offset must be exactly the last six characters, as +08:00.
    if (s.size() - pos != 6 || s[pos + 3] != ':') return std::nullopt;
    const int oh = read_digits(s, pos + 1, 2);
    const int om = read_digits(s, pos + 4, 2);
    if (oh < 0 || oh > 23 || om < 0 || om > 59) return std::nullopt;
    offset_minutes = (s[pos] == '-' ? -1 : 1) * (oh * 60 + om);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  const std::int64_t local_ms = days_from_civil(*date) * kMsPerDay +
                                (hour * 3600 + minute * 60 + second) * std::int64_t{1000} + milli;
  // Subtracting the offset gives UTC: 2025-01-31T08:15:30+08:00 becomes 00:15:30Z.
  return local_ms - offset_minutes * std::int64_t{60'000};
}

std::string format_iso_utc_ms(std::int64_t epoch_ms) {
  const Date d = civil_from_days(floor_div(epoch_ms, kMsPerDay));
  const TimeOfDay t = time_of_day(floor_mod(epoch_ms, kMsPerDay));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", d.year, d.month, d.day,
                t.hour, t.minute, t.second, t.milli);
  return buf;
}

// Returns a UTC stamp that compares greater as text than stamp. It tries, in turn, the parsed
// instant plus 1 ms, the first 19 characters read as UTC plus 1 s, and the next midnight. Example:
// for 2025-01-31T08:15:30.123456+08:00 the first try is 2025-01-31T00:15:30.124Z, which sorts
// lower. The second is 2025-01-31T08:15:31.000Z, which sorts higher and is returned.
std::optional<std::string> iso_utc_ms_after(std::string_view stamp) {
  // The last instant whose year still has four digits (and so sorts right).
  const std::int64_t last = (days_from_civil(Date{9999, 12, 31}) + 1) * kMsPerDay - 1;
  std::optional<std::int64_t> tries[3];
  if (const auto ms = parse_rfc3339_ms(stamp)) tries[0] = *ms + 1;
  if (stamp.size() >= 19) {
    if (const auto ms = parse_rfc3339_ms(std::string(stamp.substr(0, 19)) + "Z")) {
      tries[1] = *ms + 1000;
    }
  }
  if (const auto day = parse_date(stamp.substr(0, 10))) {
    tries[2] = (days_from_civil(*day) + 1) * kMsPerDay;
  }
  for (const auto& ms : tries) {
    // Later instants would need a five-digit year, so they are skipped; the result is nullopt when
    // no try qualifies.
    if (!ms || *ms > last) continue;
    std::string text = format_iso_utc_ms(*ms);
    if (text > stamp) return text;
  }
  return std::nullopt;
}

// Whole seconds only, as in 20250131-081530.
std::string format_compact_utc(std::int64_t epoch_ms) {
  const Date d = civil_from_days(floor_div(epoch_ms, kMsPerDay));
  const TimeOfDay t = time_of_day(floor_mod(epoch_ms, kMsPerDay));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", d.year, d.month, d.day, t.hour,
                t.minute, t.second);
  return buf;
}

Date date_of_epoch_ms_utc(std::int64_t epoch_ms) {
  // floor_div puts -1 ms on 1969-12-31, not 1970-01-01.
  return civil_from_days(floor_div(epoch_ms, kMsPerDay));
}

}  // namespace tavvik::util
