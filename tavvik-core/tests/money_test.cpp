/*
 * Checks the money helpers against tables of inputs and expected results. The helpers covered are
 * half-away-from-zero rounding, saturating double-to-int64 casts, saturating int64 add/sub/mul,
 * decimal rounding with round_to, conversion between amounts and minor units, and convert_minor of
 * a minor amount by a rate. One randomized test compares round_to with round_by_text, a
 * string-based reference that rounds the shortest decimal text of a value. The tests share only
 * the limit constants below, and the random test uses a fixed seed so that any failure reproduces.
 */
#include "tavvik/util/money.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavvik::util {
namespace {

// kMax and kMin are the clamped results expected whenever a result leaves int64 range.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
// NaN is expected to map to 0 from the integer conversions and to stay NaN from round_to.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// round_half_away moves ties away from zero, while sat_from_double truncates toward zero; both
// clamp to [kMin, kMax]. For example, 2.5 gives 3 and 2, and -1.9 gives -2 and -1.
TEST(MoneyTest, RoundHalfAwayAndSaturatingCasts) {
  struct Case {
    double in;
    std::int64_t rounded;    // round_half_away
    std::int64_t truncated;  // sat_from_double
  };
  // 0.49999999999999994 plus 0.5 rounds to exactly 1.0 in binary, so the expected 0 rules out that
  // shortcut. 9223372036854774784 is the largest double below 2^63 and must pass through exactly,
  // while 2^63 itself is one past kMax and clamps.
  const Case cases[] = {
      {0.5, 1, 0},
      {-0.5, -1, 0},
      {1.5, 2, 1},
      {2.5, 3, 2},  // banker's rounding would give 2
      {-2.5, -3, -2},
      {1.9, 2, 1},
      {-1.9, -2, -1},
      {0.49999999999999994, 0, 0},  // the classic floor(x + 0.5) trap
      {9223372036854774784.0, 9223372036854774784, 9223372036854774784},
      {9223372036854775808.0, kMax, kMax},  // 2^63
      {-9223372036854775808.0, kMin, kMin},
      {1e300, kMax, kMax},
      {-1e300, kMin, kMin},
      {kInf, kMax, kMax},
      {-kInf, kMin, kMin},
      {kNaN, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(round_half_away(c.in), c.rounded) << c.in;
    EXPECT_EQ(sat_from_double(c.in), c.truncated) << c.in;
  }
}

// round_to follows the shortest decimal text, not the binary value, and negative decimals round to
// tens or hundreds. For example, 1250 at -2 gives 1300 and 1234.5 at -1 gives 1230, while the
// smallest subnormal at 2 gives 0.
TEST(MoneyTest, RoundToUsesTheDecimalTextOfTheValue) {
  struct Case {
    double in;
    int decimals;
    double out;
  };
  const Case cases[] = {
      {4.125, 4, 4.125},       {0.135, 4, 0.135},
      {1.005, 2, 1.01},  // stored as 1.00499999..., printf gives 1.00
      {-1.005, 2, -1.01},      {2.675, 2, 2.68},
      {0.01275, 4, 0.0128},  // x * 10000 rounds to 127 here
      {0.00015, 4, 0.0002},    {1.004999, 2, 1.0},
      {0.25, 1, 0.3},  // banker's would give 0.2
      {-0.25, 1, -0.3},        {0.15, 1, 0.2},
      {0.1 + 0.2, 1, 0.3},     {12.34567, 4, 12.3457},
      {9.99995, 4, 10.0},      {99.95, 1, 100.0},
      {1.0 / 32.5, 4, 0.0308}, {123456789.12345678, 4, 123456789.1235},
      {0.5, 0, 1.0},           {-0.5, 0, -1.0},
      {5e-5, 4, 1e-4},         {4.9e-5, 4, 0.0},
      {1e-7, 4, 0.0},          {1250.0, -2, 1300.0},
      {1234.5, -1, 1230.0},    {1e20, 2, 1e20},
      {5e-324, 2, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(round_to(c.in, c.decimals), c.out) << c.in << " at " << c.decimals;
  }
}

// A result that rounds to zero comes back as +0.0, never -0.0. NaN and infinities pass through,
// and an int-min decimal count collapses to 0.
TEST(MoneyTest, RoundToEdgeValues) {
  EXPECT_FALSE(std::signbit(round_to(-0.00004, 4)));
  EXPECT_FALSE(std::signbit(round_to(-0.0, 2)));
  EXPECT_TRUE(std::isnan(round_to(kNaN, 2)));
  EXPECT_EQ(round_to(kInf, 2), kInf);
  EXPECT_EQ(round_to(-kInf, 2), -kInf);
  // The largest double at -308 rounds up to 2e308, which is beyond the double range, so the result
  // is infinity.
  EXPECT_EQ(round_to(std::numeric_limits<double>::max(), -308), kInf);
  EXPECT_EQ(round_to(1.5, std::numeric_limits<int>::max()), 1.5);
  EXPECT_EQ(round_to(1.5, std::numeric_limits<int>::min()), 0.0);
}

// round_to worked out on the shortest text with plain string steps: the
// digits after the point cut at `decimals`, the cut-off digit deciding
// half away from zero, the result read back.
double round_by_text(double v, int decimals) {
  // The buffer holds the fixed form of any finite double: at most 309 integer digits, or a few
  // hundred fraction digits for the smallest subnormals.
  char buf[400];
  // The shortest round-trip text is printed unsigned, so 1.005 reads "1.005" rather than its
  // binary expansion; the sign is put back at the end.
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed);
  std::string digits(buf, res.ptr);
  const auto point = digits.find('.');
  // Callers pass decimals >= 0. With no point, or no more fraction digits than requested, there is
  // nothing to cut and v comes back unchanged.
  if (point == std::string::npos || digits.size() - point - 1 <= std::size_t(decimals)) return v;
  // Only the first dropped digit decides, so "2.675" at 2 sees '5' and rounds the magnitude up to
  // 2.68.
  const bool up = digits[point + 1 + decimals] >= '5';
  digits.resize(point + 1 + decimals);
  // At 0 decimals the trailing point is dropped so that the carry loop sees only digits.
  if (decimals == 0) digits.pop_back();
  if (up) {
    std::size_t i = digits.size();
    // The carry turns trailing 9s into 0s and steps over the point. For example, 9.99995 at 4 cuts
    // to "9.9999", becomes "0.0000", then gets a leading '1' to give 10.0.
    while (i > 0 && (digits[i - 1] == '9' || digits[i - 1] == '.')) {
      if (digits[i - 1] == '9') digits[i - 1] = '0';
      --i;
    }
    if (i == 0) {
      digits.insert(digits.begin(), '1');
    } else {
      ++digits[i - 1];
    }
  }
  double out = 0.0;
  std::from_chars(digits.data(), digits.data() + digits.size(), out);
  // A zero result is returned as +0.0, matching round_to's rule for -0.00004.
  if (out == 0.0) return 0.0;
  return v < 0 ? -out : out;
}

// The lists round prices worked out as rate x total / size: every such value,
// ties and near-ties included, rounds as its decimal text does.
TEST(MoneyTest, RoundToMatchesTheDecimalTextOnComputedPrices) {
  // The fixed seed makes all 200000 iterations and their random digit counts reproducible.
  std::mt19937_64 gen(44);
  std::uniform_int_distribution<std::int64_t> minor(0, 5'000'000);
  std::uniform_int_distribution<int> digits(0, 8);
  const double rates[] = {1.0, 32.5, 0.215, 4.48, 0.0235, 1.0 / 32.5, 35.0 / 32.5, 7.123456};
  const double sizes[] = {1.0, 0.5, 1.5, 2.5, 3.0, 0.25, 12.0, 7.0, 2.2, 0.75};
  std::vector<double> values;
  for (int i = 0; i < 200'000; ++i) {
    // Totals are whole minor units, so they carry at most 2 decimals; multiplying by a rate and
    // dividing by a size gives realistic prices with long binary tails.
    const double total = static_cast<double>(minor(gen)) / 100.0;
    values.push_back(rates[i % std::size(rates)] * total / sizes[(i / 8) % std::size(sizes)]);
    // Exact and nearly exact halves at the places rounded to.
    const double half = (static_cast<double>(minor(gen)) + 0.5) / 1e4;
    values.push_back(half);
    // These are the neighbours one ulp toward zero and one ulp upward; 1e9 only sets the upward
    // direction.
    values.push_back(std::nextafter(half, 0.0));
    values.push_back(std::nextafter(half, 1e9));
    values.push_back(-half);
  }
  for (const double v : values) {
    // Each value is checked at a random 0..8 decimals and also at 2 and 4.
    const int d = digits(gen);
    ASSERT_EQ(round_to(v, d), round_by_text(v, d)) << v << " at " << d;
    ASSERT_EQ(round_to(v, 2), round_by_text(v, 2)) << v << " at 2";
    ASSERT_EQ(round_to(v, 4), round_by_text(v, 4)) << v << " at 4";
  }
}

// Each row checks saturating add, sub and mul on one pair. For example, kMin * -1 would be 2^63
// and clamps to kMax, and 2^32 * 2^32 = 2^64 also clamps, while kMax + kMin = -1 is exact.
TEST(MoneyTest, SaturatingArithmetic) {
  struct Case {
    std::int64_t a, b, add, sub, mul;
  };
  const Case cases[] = {
      {1, 2, 3, -1, 2},
      {-3, 4, 1, -7, -12},
      {kMax, 1, kMax, kMax - 1, kMax},
      {kMin, -1, kMin, kMin + 1, kMax},
      {kMax, kMin, -1, kMax, kMin},
      {0, kMin, kMin, kMax, 0},
      {kMin, 2, kMin + 2, kMin, kMin},
      {std::int64_t{1} << 32, std::int64_t{1} << 32, std::int64_t{1} << 33, 0, kMax},
      {-(std::int64_t{1} << 32), std::int64_t{1} << 32, 0, -(std::int64_t{1} << 33), kMin},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sat_add(c.a, c.b), c.add) << c.a << " + " << c.b;
    EXPECT_EQ(sat_sub(c.a, c.b), c.sub) << c.a << " - " << c.b;
    EXPECT_EQ(sat_mul(c.a, c.b), c.mul) << c.a << " * " << c.b;
  }
}

// Amounts go to minor units as their two-decimal text reads, not as the float product. 1e15 gives
// 1e17 exactly, while 1e17 * 100 = 1e19 exceeds kMax and saturates.
TEST(MoneyTest, AmountToMinor) {
  struct Case {
    double amount;
    std::int64_t minor;
  };
  const Case cases[] = {
      {12.34, 1234},   {19.99, 1999}, {1.005, 101},  // consistent with round_to(1.005, 2)
      {-1.005, -101},  {0.145, 15},                  // 0.145 * 100 is 14.499999999999998
      {4.35, 435},  // 4.35 * 100 is 434.99999999999994: truncation gives 434
      {0.1 + 0.2, 30}, {0.125, 13},   {-0.125, -13},
      {0.005, 1},      {0.0049, 0},   {1e-9, 0},
      {0.0, 0},        {-0.0, 0},     {1e15, 100000000000000000},
      {1e17, kMax},    {-1e17, kMin}, {kInf, kMax},
      {-kInf, kMin},   {kNaN, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(amount_to_minor(c.amount), c.minor) << c.amount;
}

TEST(MoneyTest, MinorToAmountRoundTrips) {
  EXPECT_EQ(minor_to_amount(101), 1.01);
  EXPECT_EQ(minor_to_amount(-5), -0.05);
  EXPECT_EQ(minor_to_amount(0), 0.0);
  // Every minor amount in this range must survive the trip through double and back unchanged.
  for (std::int64_t minor = -200000; minor <= 200000; ++minor) {
    ASSERT_EQ(amount_to_minor(minor_to_amount(minor)), minor);
  }
}

// The expected 101 for 100 x 1.005 shows the result is not a plain rounding of the float product.
// Other rows check exact cases: kMin * 0.5 = -2^62, 0 x infinity gives 0 rather than NaN, and a
// NaN or zero rate gives 0.
TEST(MoneyTest, ConvertMinor) {
  struct Case {
    std::int64_t minor;
    double rate;
    std::int64_t out;
  };
  const Case cases[] = {
      {1234, 32.5, 40105},
      {1000, 0.215, 215},
      {1000, 0.0235, 24},  // 23.5 away from zero
      {100, 1.005, 101},   // the float product is 100.49999999999999
      {-100, 1.005, -101},
      {5, 0.5, 3},
      {-5, 0.5, -3},
      {5, -0.5, -3},
      {3, 1.0 / 3.0, 1},
      {10000, 1.0 / 32.5, 308},
      {123456789012, 35.0, 4320987615420},
      {kMin, 0.5, -4611686018427387904},
      {kMax, 1.0, kMax},
      {kMin, 1.0, kMin},
      {kMax, 2.0, kMax},
      {kMin, 2.0, kMin},
      {kMax, -2.0, kMin},
      {kMin, -1.0, kMax},
      {1, 1e300, kMax},
      {-1, 1e300, kMin},
      {1, 1e-300, 0},
      {kMax, 1e-300, 0},
      {100, kInf, kMax},
      {-100, kInf, kMin},
      {0, kInf, 0},
      {100, kNaN, 0},
      {100, 0.0, 0},
      {0, 32.5, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(convert_minor(c.minor, c.rate), c.out) << c.minor << " x " << c.rate;
  }
}

}  // namespace
}  // namespace tavvik::util
