#pragma once
// Money is an integer count of minor units: amount x 100 for every currency.
// Every rounding here is half away from zero, and every integer result
// saturates at the int64 bounds instead of overflowing; NaN becomes 0.

#include <cstdint>

namespace tavvik::util {

// std::round, then a saturating cast.
std::int64_t round_half_away(double v);

// Rounds half away from zero at `decimals` places (negative values round to
// tens, hundreds, ...), deciding on the shortest decimal text of v, so
// 1.005 -> 1.01 at 2 and 0.135 stays 0.135 at 4. NaN and infinities are
// returned unchanged; a zero result is +0.0.
double round_to(double v, int decimals);

// A wide integer for exact sums; saturate() brings one back to 64 bits.
__extension__ typedef __int128 i128;
std::int64_t saturate(i128 v);

std::int64_t sat_add(std::int64_t a, std::int64_t b);
std::int64_t sat_sub(std::int64_t a, std::int64_t b);
std::int64_t sat_mul(std::int64_t a, std::int64_t b);
// Truncates toward zero and saturates; NaN -> 0.
std::int64_t sat_from_double(double v);

// Amount to minor units, rounding half away on the decimal text of amount
// (1.005 -> 101, -0.125 -> -13).
std::int64_t amount_to_minor(double amount);
double minor_to_amount(std::int64_t minor);

// minor x rate, computed exactly on the shortest decimal text of rate and
// rounded half away from zero (100 x 1.005 -> 101); saturating.
std::int64_t convert_minor(std::int64_t minor, double rate);

}  // namespace tavvik::util
