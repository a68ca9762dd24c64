/*
 * Table-driven checks of the byte-string text helpers: trimming and blank tests that remove
 * Unicode White_Space, UTF-8 validation and code-point length, ASCII-only and Unicode lowercasing,
 * code-point prefixes, byte-budget shortening and percent-decoding. Each case passes a std::string
 * of raw bytes to one helper and compares the exact result. Input that is not valid UTF-8 is
 * expected to come back as the same bytes, never as an error or a dropped byte.
 */
#include "tavvik/util/text.h"

#include <string>

#include <gtest/gtest.h>

namespace tavvik::util {
namespace {

struct TrimCase {
  std::string in;
  std::string out;
};

TEST(TextTest, TrimWsStripsUnicodeWhiteSpaceOnly) {
  const TrimCase cases[] = {
      {"", ""},
      {"  a b  ", "a b"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\u3000你好\u3000", "你好"},
      {"\u3000 \t", ""},
      {"\u0085a\u00A0", "a"},
      {"\u1680\u2000\u200A a \u2028\u2029\u202F\u205F", "a"},
      {"a\u3000b", "a\u3000b"},
      // Not White_Space: zero-width space and the BOM stay.
      {"\u200B a \u200B", "\u200B a \u200B"},
      {"\uFEFFa ", "\uFEFFa"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_ws(c.in), c.out) << c.in;
}

// Trimming stops at the first byte that is not part of a valid White_Space sequence, so in " a
// \xE3\x80" only the leading space goes and the space before the cut sequence stays.
TEST(TextTest, TrimWsNeverTrimsInvalidBytes) {
  const TrimCase cases[] = {
      {"\xA0 a", "\xA0 a"},               // Latin-1 NBSP byte, not UTF-8
      {"\x85x", "\x85x"},                 // Latin-1 NEL byte
      {"\xC0\xA0 x", "\xC0\xA0 x"},       // overlong U+0020
      {" a \xE3\x80", "a \xE3\x80"},      // U+3000 cut short
      {"\xE3\x80\x80\xFF ", "\xFF"},      // U+3000 trimmed, then a stray byte
      {"\xED\xA0\x80 ", "\xED\xA0\x80"},  // encoded surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(trim_ws(c.in), c.out);
}

TEST(TextTest, IsBlank) {
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \u3000\t\r\n\u00A0"));
  EXPECT_FALSE(is_blank("\xA0"));
  EXPECT_FALSE(is_blank("\u200B"));
  EXPECT_FALSE(is_blank(" x "));
}

// An invalid sequence makes utf8_length count each of its bytes, so the overlong pair counts 2 and
// "a\xFFb" counts 3, while a valid four-byte character counts 1.
TEST(TextTest, Utf8ValidityAndLength) {
  struct Case {
    std::string in;
    bool valid;
    std::size_t length;
  };
  const Case cases[] = {
      {"", true, 0},
      {"abc", true, 3},
      {"你好", true, 2},
      {"\xF0\x9F\x90\xB1"
       "a",
       true, 2},                       // cat emoji
      {"\xEF\xBF\xBF", true, 1},       // U+FFFF
      {"\xF4\x8F\xBF\xBF", true, 1},   // U+10FFFF
      {"\xC0\x80", false, 2},          // overlong NUL
      {"\xE0\x9F\xBF", false, 3},      // overlong U+07FF
      {"\xED\xA0\x80", false, 3},      // surrogate
      {"\xF4\x90\x80\x80", false, 4},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false, 4},
      {"\xE4\xBD", false, 2},  // truncated
      {"\x80", false, 1},
      {"a\xFF"
       "b",
       false, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.in), c.valid) << testing::PrintToString(c.in);
    EXPECT_EQ(utf8_length(c.in), c.length) << testing::PrintToString(c.in);
  }
}

TEST(TextTest, AsciiCaseChangesOnlyAsciiLetters) {
  EXPECT_EQ(to_upper_ascii("usd"), "USD");
  EXPECT_EQ(to_upper_ascii("aZ9-é_ß"), "AZ9-é_ß");
  EXPECT_EQ(to_lower_ascii("TWD"), "twd");
  EXPECT_EQ(to_lower_ascii("ÉA@["), "Éa@[");
  EXPECT_EQ(to_upper_ascii(""), "");
}

TEST(TextTest, UnicodeLowerMapsEveryCasedScript) {
  EXPECT_EQ(to_lower_unicode("PARK Day"), "park day");
  EXPECT_EQ(to_lower_unicode("ÉCOLE ΣΟΦΙΑ ДОМ"), "école σοφια дом");
  EXPECT_EQ(to_lower_unicode("ＡＢＣ 散步"), "ａｂｃ 散步");
  // Invalid bytes pass through untouched.
  const std::string invalid = std::string("A\xff\xc3") + "B";
  // The lone lead byte does not swallow the B after it, which is still lowered.
  EXPECT_EQ(to_lower_unicode(invalid), std::string("a\xff\xc3") + "b");
  EXPECT_EQ(to_lower_unicode(""), "");
}

TEST(TextTest, Utf8PrefixCountsCodePoints) {
  // The count is in code points, with a stray byte counting as one: 2 over "\xffab" keeps "\xff"
  // and "a". A count past the end returns the whole input.
  EXPECT_EQ(utf8_prefix("散步ab", 3), "散步a");
  EXPECT_EQ(utf8_prefix("ab", 5), "ab");
  EXPECT_EQ(utf8_prefix("😺x", 1), "😺");
  const std::string lead = std::string("\xff") + "ab";
  EXPECT_EQ(utf8_prefix(lead, 2), std::string("\xff") + "a");
  EXPECT_EQ(utf8_prefix("abc", 0), "");
}

TEST(TextTest, Utf8ShortenedCutsWhereACharacterEnds) {
  const struct {
    std::string in;
    std::size_t max;
    std::string out;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc…"},
      {"a貓b", 3, "a…"},  // 貓 is three bytes
      {"a貓b", 4, "a貓…"},
      {"😺😺", 4, "😺…"},
      {"\xff\xfe\xfd", 2, "\xff\xfe…"},  // invalid bytes count one each
      {"ab\xC3", 2, "ab…"},
      {"", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_shortened(c.in, c.max), c.out) << c.in;
}

TEST(TextTest, PercentDecode) {
  struct Case {
    std::string in;
    bool plus_as_space;
    std::string out;
  };
  const Case cases[] = {
      {"a%20b", false, "a b"},
      {"a+b", true, "a b"},
      {"a+b", false, "a+b"},
      {"%2B+%2b", true, "+ +"},
      {"%e4%BD%a0", false, "你"},
      {"%FF%fe", false, "\xFF\xFE"},  // raw bytes, no UTF-8 check
      {"%00", false, std::string(1, '\0')},
      {"%zz", false, "%zz"},
      {"%4", false, "%4"},
      {"100%", false, "100%"},
      {"%%41", false, "%A"},
      {"%4g%41", false, "%4gA"},
      {"%2F..%2f", false, "/../"},
      {"", true, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in, c.plus_as_space), c.out) << c.in;
}

}  // namespace
}  // namespace tavvik::util
