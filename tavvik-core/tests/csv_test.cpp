/*
 * Checks the CSV helpers. csv_escape wraps a field in double quotes, doubling the quotes inside
 * it, when the field holds a comma, quote, LF or CR. csv_row and append_csv_row join escaped
 * fields with commas and end the line with LF. kUtf8Bom is the three-byte UTF-8 mark.
 */
#include "tavvik/util/csv.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavvik::util {
namespace {

TEST(CsvTest, EscapeQuotesOnlyWhenNeeded) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"  spaced  ", "  spaced  "},
      {"體重(kg)", "體重(kg)"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"line1\nline2", "\"line1\nline2\""},
      {"a\rb", "\"a\rb\""},
      {"=1+2", "=1+2"},
  };
  // Spaces, CJK text and a leading '=' all pass through unchanged, so no formula guarding is
  // applied.
  for (const auto& c : cases) EXPECT_EQ(csv_escape(c.in), c.out) << c.in;
}

TEST(CsvTest, RowJoinsEscapedFieldsAndEndsWithLineFeed) {
  EXPECT_EQ(csv_row({"2025-01-31", "4.25", "a,b", "", "x\"y"}),
            "2025-01-31,4.25,\"a,b\",,\"x\"\"y\"\n");
  EXPECT_EQ(csv_row({}), "\n");
  // One empty field and no fields both give a bare line feed, so the two rows cannot be told apart
  // in the output.
  EXPECT_EQ(csv_row({""}), "\n");
  // The appending form writes the same line after what is there.
  std::string out = "head\n";
  append_csv_row(out, {"2025-01-31", "4.25", "a,b", "", "x\"y"});
  EXPECT_EQ(out, "head\n2025-01-31,4.25,\"a,b\",,\"x\"\"y\"\n");
}

TEST(CsvTest, BomIsTheUtf8ByteOrderMark) {
  EXPECT_EQ(kUtf8Bom.size(), 3u);
  EXPECT_EQ(std::string(kUtf8Bom), "\xEF\xBB\xBF");
}

}  // namespace
}  // namespace tavvik::util
