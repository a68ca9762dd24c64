#include "tavvik/util/money.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include <iterator>

namespace tavvik::util {
namespace {

using Limits = std::numeric_limits<std::int64_t>;
__extension__ typedef unsigned __int128 u128;

// 2^63: the first double above every int64.
constexpr double kTwo63 = 9223372036854775808.0;

std::int64_t saturating_cast(double integral) {
  if (std::isnan(integral)) return 0;
  if (integral >= kTwo63) return Limits::max();
  if (integral < -kTwo63) return Limits::min();
  return static_cast<std::int64_t>(integral);
}

// A finite double as the decimal it prints as: digits x 10^exp, from the
// shortest text that reads back to the same double. The digits live in the
// value itself: the lists round several prices per row, and a heap text per
// rounding cost more than the rounding.
struct Decimal {
  bool negative = false;
  // No leading zeros; "0" for zero. At most 17 digits, and one more after a
  // carry.
  char digits[24] = {'0'};
  std::size_t len = 1;
  std::int64_t exp = 0;

  std::string_view text() const { return {digits, len}; }
};

Decimal to_decimal(double v) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  Decimal d;
  d.len = 0;
  std::size_t i = 0;
  if (text[i] == '-') {
    d.negative = true;
    ++i;
  }
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] != '.') d.digits[d.len++] = text[i];
  }
  int e10 = 0;
  const char* first = text.data() + i + 1;
  if (*first == '+') ++first;
  std::from_chars(first, text.data() + text.size(), e10);
  d.exp = e10 - static_cast<std::int64_t>(d.len - 1);
  return d;
}

bool is_zero(const Decimal& d) { return d.text() == "0"; }

// Rounds to a multiple of 10^-decimals, half away from zero.
Decimal round_decimal(Decimal d, std::int64_t decimals) {
  if (is_zero(d) || d.exp >= -decimals) return d;
  const std::int64_t drop = -decimals - d.exp;
  const auto len = static_cast<std::int64_t>(d.len);
  bool up;
  if (drop > len) {
    d.len = 0;
    up = false;
  } else {
    up = d.digits[static_cast<std::size_t>(len - drop)] >= '5';
    d.len = static_cast<std::size_t>(len - drop);
  }
  d.exp = -decimals;
  if (up) {
    std::size_t i = d.len;
    while (i > 0 && d.digits[i - 1] == '9') d.digits[--i] = '0';
    if (i == 0) {
      std::memmove(d.digits + 1, d.digits, d.len);
      d.digits[0] = '1';
      ++d.len;
    } else {
      ++d.digits[i - 1];
    }
  }
  std::size_t nz = 0;
  while (nz < d.len && d.digits[nz] == '0') ++nz;
  if (nz == d.len) return Decimal{};
  std::memmove(d.digits, d.digits + nz, d.len - nz);
  d.len -= nz;
  return d;
}

// |value| of digits x 10^exp as an int64 magnitude, saturating (exp >= 0).
std::int64_t to_integer(const Decimal& d) {
  std::int64_t v = 0;
  bool overflow = false;
  for (char c : d.text()) {
    overflow =
        overflow || __builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, c - '0', &v);
  }
  for (std::int64_t k = 0; k < d.exp && !overflow && v != 0; ++k) {
    overflow = __builtin_mul_overflow(v, 10, &v);
  }
  if (overflow) return d.negative ? Limits::min() : Limits::max();
  return d.negative ? -v : v;
}

constexpr double kPowersOfTen[] = {1.0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};

// round_to without the decimal text, for the lists that round a few prices
// per row. Scaled by 10^decimals, the value's decimal text and the value
// itself differ by far less than the margin kept around the halfway point,
// so away from a tie both round to the same integer k; k / 10^decimals is
// then the double nearest k x 10^-decimals, as reading the rounded text back
// gives. Near a tie, or where the scaled value is too large for exact
// integers, nullopt: the decimal text decides.
std::optional<double> round_to_scaled(double v, int decimals) {
  if (decimals < 0 || decimals >= static_cast<int>(std::size(kPowersOfTen))) return std::nullopt;
  const double scale = kPowersOfTen[decimals];
  const double scaled = std::fabs(v) * scale;
  if (!(scaled < 1e15)) return std::nullopt;
  const double whole = std::floor(scaled);
  const double frac = scaled - whole;  // exact below 2^52
  if (std::fabs(frac - 0.5) <= scaled * 0x1p-40 + 0x1p-40) return std::nullopt;
  const double k = frac > 0.5 ? whole + 1.0 : whole;
  if (k == 0.0) return 0.0;
  const double out = k / scale;
  return v < 0 ? -out : out;
}

}  // namespace

std::int64_t round_half_away(double v) { return saturating_cast(std::round(v)); }

std::int64_t sat_from_double(double v) { return saturating_cast(std::trunc(v)); }

// Why decimal text: 1.005 is stored as 1.00499999999999989..., so scaling by
// 100 and calling std::round (or printf "%.2f") gives 1.00. Users and the
// front end see the shortest round-trip text "1.005", so that is the number
// we round: half away from zero on its decimal digits, then read back.
double round_to(double v, int decimals) {
  if (!std::isfinite(v)) return v;
  // Whole numbers (a rate of 1, most amounts) are already exact.
  if (decimals >= 0 && v == std::trunc(v) && std::fabs(v) < 9007199254740992.0) {
    return v == 0.0 ? 0.0 : v;
  }
  if (const auto fast = round_to_scaled(v, decimals)) return *fast;
  const Decimal d = round_decimal(to_decimal(v), decimals);
  if (is_zero(d)) return 0.0;
  // "-digits" "e" exp, read back.
  char text[64];
  char* p = text;
  if (d.negative) *p++ = '-';
  std::memcpy(p, d.digits, d.len);
  p += d.len;
  *p++ = 'e';
  p = std::to_chars(p, text + sizeof text, d.exp).ptr;
  double out = 0.0;
  const auto res = std::from_chars(text, p, out);
  if (res.ec == std::errc::result_out_of_range) {
    return d.negative ? -std::numeric_limits<double>::infinity()
                      : std::numeric_limits<double>::infinity();
  }
  return out;
}

std::int64_t saturate(i128 v) {
  if (v > static_cast<i128>(Limits::max())) return Limits::max();
  if (v < static_cast<i128>(Limits::min())) return Limits::min();
  return static_cast<std::int64_t>(v);
}

std::int64_t sat_add(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? Limits::max() : Limits::min();
  return r;
}

std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? Limits::max() : Limits::min();
  return r;
}

std::int64_t sat_mul(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) {
    return (a < 0) != (b < 0) ? Limits::min() : Limits::max();
  }
  return r;
}

std::int64_t amount_to_minor(double amount) {
  if (std::isnan(amount)) return 0;
  if (std::isinf(amount)) return amount > 0 ? Limits::max() : Limits::min();
  Decimal d = round_decimal(to_decimal(amount), 2);
  d.exp += 2;
  return to_integer(d);
}

double minor_to_amount(std::int64_t minor) { return static_cast<double>(minor) / 100.0; }

std::int64_t convert_minor(std::int64_t minor, double rate) {
  if (std::isnan(rate) || minor == 0 || rate == 0.0) return 0;
  const bool negative = (minor < 0) != (rate < 0);
  const std::int64_t saturated = negative ? Limits::min() : Limits::max();
  if (std::isinf(rate)) return saturated;

  // Exact product of |minor| and the rate's decimal digits: < 2^63 * 10^17 < 2^120.
  const Decimal r = to_decimal(rate);
  u128 digits = 0;
  for (char c : r.text()) digits = digits * 10 + static_cast<unsigned>(c - '0');
  const u128 abs_minor = minor < 0 ? u128{0} - static_cast<u128>(minor) : static_cast<u128>(minor);
  u128 product = abs_minor * digits;

  const u128 limit = negative ? u128{1} << 63 : (u128{1} << 63) - 1;
  if (r.exp >= 0) {
    for (std::int64_t k = 0; k < r.exp && product <= limit; ++k) product *= 10;
  } else if (r.exp < -38) {
    return 0;  // below 2^120 / 10^38 < 0.5
  } else {
    u128 divisor = 1;
    for (std::int64_t k = 0; k < -r.exp; ++k) divisor *= 10;
    const u128 rem = product % divisor;
    product /= divisor;
    if (rem * 2 >= divisor) ++product;
  }
  if (product > limit) return saturated;
  if (negative) return static_cast<std::int64_t>(u128{0} - product);
  return static_cast<std::int64_t>(product);
}

}  // namespace tavvik::util
