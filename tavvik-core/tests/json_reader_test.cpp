// The strict body parser, the typed member reader and the reply writer.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tavvik/json/json.h"

namespace tavvik::json {
namespace {

// Parses with the strict parser and records a non-fatal failure that shows the text and the
// parser's message, then returns a default Json, so a test with a bad sample keeps running and
// reports every case rather than stopping at the first.
Json parse_ok(const std::string& text) {
  auto v = parse_strict(text);
  EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().message);
  return v ? *v : Json();
}

// A key given twice in one object fails even when it is nested in an object, in an array of
// objects, written once with an escape, or given identical values. The failure is flagged as not
// syntax, unlike the cases in SyntaxErrorsAreSyntax.
TEST(JsonParseTest, KeyGivenTwiceAnywhereIsRefusedAsNotSyntax) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"a":1,"a":2})", "a"},
      {R"({"a":1,"b":{"c":1,"c":null}})", "c"},
      {R"([{"ok":1},{"x":[{"y":1,"y":2}]}])", "y"},
      {R"({"a":1,"\u0061":2})", "a"},  // the same key once unescaped
      {R"({"name":"","name":""})", "name"},
  };
  // Each duplicate must fail with the syntax flag false and a message naming the repeated key. The
  // escaped case shows that keys are compared after unescaping.
  for (const auto& [text, key] : cases) {
    auto v = parse_strict(text);
    ASSERT_FALSE(v) << text;
    EXPECT_FALSE(v.error().syntax) << text;
    EXPECT_EQ(v.error().message, "duplicate field `" + key + "`") << text;
  }
  // A long key is named by its first 64 bytes, not sent back whole.
  const std::string key = std::string(63, 'k') + "é" + std::string(std::size_t{4} << 20, 'k');
  auto v = parse_strict("[{\"" + key + "\":1,\"" + key + "\":2}]");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message, "duplicate field `" + std::string(63, 'k') + "…`")
      << v.error().message.size() << " bytes";
}

// Duplicate tracking is per object. The same key in sibling or nested objects parses, and so do
// keys that differ only in case ("A" and "a").
TEST(JsonParseTest, SameKeyInDifferentObjectsIsFine) {
  for (const char* text : {R"({"a":{"a":1},"b":{"a":2}})", R"([{"x":1},{"x":1}])",
                           R"({"a":[{"a":{"a":null}}]})", R"({"A":1,"a":2})"}) {
    parse_ok(text);
  }
  // Each sibling keeps its own value: the "a" under "b" reads 2, not the 1 from the first object.
  EXPECT_EQ(parse_ok(R"({"a":{"a":1},"b":{"a":2}})")["b"]["a"], 2);
}

// Cases include empty input, an unclosed object, a trailing comma, single quotes, a partial
// literal, text after the value, a comment, a leading zero, a raw control byte, numbers beyond
// double range, and ill-formed UTF-8.
TEST(JsonParseTest, SyntaxErrorsAreSyntax) {
  const std::vector<std::string> cases = {
      "",           "{",       R"({"a":})", "[1,]",  "{'a':1}", "nul",     "{} x",
      "/* c */ {}", "01",      "\"\x01\"",  "1e400", "-1e400",  "[1e999]", R"({"a":1e309})",
      "\"\xff\"",   "\"\xC3\""};
  // Every case must be flagged as syntax with a non-empty message. The message must not start with
  // the library's exception prefix, so the raw exception text is rewritten before it leaves the
  // parser.
  for (const auto& text : cases) {
    auto v = parse_strict(text);
    ASSERT_FALSE(v) << text;
    EXPECT_TRUE(v.error().syntax) << text;
    EXPECT_FALSE(v.error().message.empty()) << text;
    EXPECT_FALSE(v.error().message.starts_with("[json.exception")) << v.error().message;
  }
}

// Nesting is bounded: up to the bound a body parses, past it (even 100,000
// levels, a few hundred kilobytes) it is a syntax failure, neither a crash
// nor a tree that deep for the handler to walk.
TEST(JsonParseTest, NestingPastTheBoundIsRefused) {
  // arrays(2) gives "[[]]": depth opening brackets, then depth closing ones.
  const auto arrays = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  // objects(2) gives {"a":{"a":1}}: depth object openings around a single 1, then depth closing
  // braces.
  const auto objects = [](std::size_t depth) {
    std::string out;
    for (std::size_t i = 0; i < depth; ++i) out += R"({"a":)";
    return out + "1" + std::string(depth, '}');
  };
  // The expected message below names 64 levels, so kMaxDepth is the count of levels accepted and
  // one more is refused.
  const auto bound = static_cast<std::size_t>(kMaxDepth);
  EXPECT_TRUE(parse_strict(arrays(bound)).has_value());
  EXPECT_TRUE(parse_strict(objects(bound)).has_value());
  // Object and array levels count together: one object around bound - 1 arrays is exactly bound
  // levels and parses. The same object around bound arrays, in the list below, is one too many.
  EXPECT_TRUE(parse_strict(R"({"a":)" + arrays(bound - 1) + "}").has_value());
  // One level past the bound, 100,000 levels, and 100,000 unclosed '[' all give the same nesting
  // message. The depth check therefore fails the body before the missing closers would be noticed.
  for (const std::string& text :
       {arrays(bound + 1), objects(bound + 1), R"({"a":)" + arrays(bound) + "}", arrays(100'000),
        objects(100'000), std::string(100'000, '[')}) {
    auto v = parse_strict(text);
    ASSERT_FALSE(v) << text.substr(0, 80);
    EXPECT_TRUE(v.error().syntax);
    EXPECT_EQ(v.error().message, "nesting deeper than 64 levels");
  }
  // Exactly bound unclosed '[' stays within the depth limit, so it fails as an unterminated array
  // instead. Only the syntax flag is checked, not the message.
  auto unclosed = parse_strict(std::string(bound, '['));
  ASSERT_FALSE(unclosed);
  EXPECT_TRUE(unclosed.error().syntax);
}

// A failure names the token it stopped at by its first 64 bytes, cut where a
// character ends: the library quotes it whole, megabytes back to the sender.
TEST(JsonParseTest, AFailureNamesALongTokenByItsFirstBytes) {
  // Tokens far past 64 bytes: 2000 zeros, and 4 << 20 nines, which is about four megabytes.
  const std::string zeros(2000, '0');
  const std::string nines(std::size_t{4} << 20, '9');
  // Column worked example for "[1." + zeros + "e]": '[' is column 1, '1' is 2, '.' is 3, the zeros
  // take 4 to 2003, 'e' is 2004 and ']' is 2005. The column counts the whole token even though the
  // quote of it is cut.
  const struct {
    std::string text;
    std::string message;  // whole, or its end after "…"
  } cases[] = {
      {"[" + nines + "]", "number overflow parsing '" + std::string(64, '9') + "…'"},
      {R"({"a":-)" + nines + "}", "number overflow parsing '-" + std::string(63, '9') + "…'"},
      {"[1." + zeros + "e]",
       "parse error at line 1, column 2005: syntax error while parsing value - invalid number; "
       "expected '+', '-', or digit after exponent; last read: '1." +
           std::string(62, '0') + "…'"},
      {"[\n-1" + zeros + ".x]",
       "parse error at line 2, column 2004: syntax error while parsing value - invalid number; "
       "expected digit after '.'; last read: '-1" +
           std::string(62, '0') + "…'"},
      {R"({"a":")" + std::string(3000, 'x') + "\x01\"}",
       "…last read: '\"" + std::string(63, 'x') + "…'"},
      // é would end past byte 64
      {"[\"" + std::string(62, 'x') + "é" + std::string(3000, 'y'),
       "…missing closing quote; last read: '\"" + std::string(62, 'x') + "…'"},
      // short tokens stay whole
      {"[1e999]", "number overflow parsing '1e999'"},
      {"[1.e5]",
       "parse error at line 1, column 4: syntax error while parsing value - invalid number; "
       "expected digit after '.'; last read: '1.e'"},
  };
  // The sign counts toward the 64 bytes: "-" plus 63 nines. Likewise "1." or "-1" plus 62 zeros,
  // or a quote plus 63 'x', fills exactly 64 bytes before "…".
  for (const auto& c : cases) {
    auto v = parse_strict(c.text);
    ASSERT_FALSE(v) << c.text.substr(0, 80);
    EXPECT_TRUE(v.error().syntax);
    const auto& m = v.error().message;
    // An expected text that starts with "…" is matched as a suffix. substr(3) drops the three
    // UTF-8 bytes of "…" itself. The whole message must also stay under 400 bytes, however long
    // the input.
    if (c.message.starts_with("…")) {
      EXPECT_TRUE(m.ends_with(c.message.substr(3))) << m.substr(0, 300);
      EXPECT_LT(m.size(), 400u);
    } else {
      EXPECT_EQ(m, c.message);
    }
  }
}

// A long string the parser refuses is named by its first 64 bytes wherever
// it stands, whatever follows the quote in the message, at the place in the
// body as sent.
TEST(JsonParseTest, ARefusedLongStringIsNamedByItsFirstBytesWhereverItStands) {
  // shown is the quoted token cut at 64 bytes: the opening quote, 63 'k', then "…". Every case
  // below names its string this way.
  const std::string pad(3000, 'k');
  const std::string shown = "\"" + std::string(63, 'k') + "…";
  const std::string soh = "control character U+0001 (SOH) must be escaped to \\u0001";
  // Columns are positions in the body as sent. For "{\"" + pad + "\x01", '{' is column 1, the
  // quote is 2, pad fills 3 to 3002, and the control byte lands at 3003.
  const struct {
    std::string text;
    int line;
    std::size_t column;
    std::string context;
    std::string what;
    std::string expected;  // what the parser wanted in its place, if it says
  } cases[] = {
      // where a key stands
      {"{\"" + pad + "\x01\":1}", 1, 3003, "object key", soh, "string literal"},
      {"{\"a\":1,\"" + pad + "\x1f\":1}", 1, 3009, "object key",
       "control character U+001F (US) must be escaped to \\u001F", "string literal"},
      {"{\n  \"" + pad + "\x01\":1}", 2, 3004, "object key", soh, "string literal"},
      // where a value stands
      {"{\"a\":\"" + pad + "\x01\"}", 1, 3007, "value", soh, ""},
      {"[\"x\",\"" + pad + "\x01\"]", 1, 3007, "value", soh, ""},
      // where a separator or the end stands
      {"{\"a\" \"" + pad + "\x01\":1}", 1, 3007, "object separator", soh, "':'"},
      {"{\"a\":1 \"" + pad + "\x01\"}", 1, 3009, "object", soh, "'}'"},
      {"[1 \"" + pad + "\x01\"]", 1, 3005, "array", soh, "']'"},
      {"{} \"" + pad + "\x01\"", 1, 3005, "value", soh, "end of input"},
      // each way a string is refused
      {"[\"" + pad + "\\q\"]", 1, 3004, "value", "forbidden character after backslash", ""},
      {"[\"" + pad + "\\u12G\"]", 1, 3007, "value", "'\\u' must be followed by 4 hex digits", ""},
      {"[\"" + pad + "\\uD800x\"]", 1, 3009, "value",
       "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF", ""},
      {"[\"" + pad + "\\uD800\\u0041\"]", 1, 3014, "value",
       "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF", ""},
      {"[\"" + pad + "\\uDC00\"]", 1, 3008, "value",
       "surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF", ""},
      {"[\"" + pad + "\xC3(\"]", 1, 3004, "value", "ill-formed UTF-8 byte", ""},
      {"[\"" + pad + "\xF5\"]", 1, 3003, "value", "ill-formed UTF-8 byte", ""},
      {"[\"" + pad + "\xED\xA0\x80\"]", 1, 3004, "value", "ill-formed UTF-8 byte", ""},
      {"[\"" + pad + "\n\"]", 2, 0, "value",
       "control character U+000A (LF) must be escaped to \\u000A or \\n", ""},
      {"[\"" + pad, 1, 3003, "value", "missing closing quote", ""},
      {"[\"" + pad + "\\u12", 1, 3007, "value", "'\\u' must be followed by 4 hex digits", ""},
  };
  for (const auto& c : cases) {
    auto v = parse_strict(c.text);
    ASSERT_FALSE(v) << c.text.substr(0, 20);
    EXPECT_TRUE(v.error().syntax);
    // Builds the whole expected message from position, context and reason. The "; expected …" part
    // is added only where the parser says what it wanted in place of the string. Comparing the
    // first 1000 bytes keeps a failing case's output bounded.
    std::string want = "parse error at line " + std::to_string(c.line) + ", column " +
                       std::to_string(c.column) + ": syntax error while parsing " + c.context +
                       " - invalid string: " + c.what + "; last read: '" + shown + "'";
    if (!c.expected.empty()) want += "; expected " + c.expected;
    EXPECT_EQ(v.error().message.substr(0, 1000), want);
  }
}

// However long a number is written, it reads as the value its text means.
TEST(JsonParseTest, LongNumbersKeepTheirValue) {
  // Each number is far longer than usual, with thousands of digits in the mantissa or exponent.
  // Each is compared with strtod reading the same text. Worked example: "1" followed by 1500 '2'
  // digits and "e-1400" is about 1.2 × 10^1500 × 10^-1400, so roughly 1.2e100.
  const auto repeat = [](std::size_t n, char c) { return std::string(n, c); };
  const std::vector<std::string> numbers = {
      "1." + repeat(5000, '0'),
      "-0." + repeat(3000, '0'),
      "0." + repeat(3000, '0') + "123e3010",
      "0." + repeat(3000, '0') + "17e-3",
      "1" + repeat(1500, '2') + "e-1400",
      "-3." + repeat(2000, '3') + "E+0",
      "2.5e" + repeat(2000, '0') + "7",
      "1.7976931348623157" + repeat(2000, '0') + "e308",
      "1.7976931348623158" + repeat(2000, '0') + "1e308",  // rounds down to the largest double
      "0.5" + repeat(1500, '0') + "1e-323",                // a subnormal
      // an exponent past any 64-bit integer
      "1" + repeat(1100, '0') + "e-" + repeat(30, '9'),
      "-4." + repeat(1100, '5') + "E-" + repeat(40, '7'),
  };
  // The trailing 7 checks that the parser resumes correctly after the long number. The signbit
  // comparison separates -0.0 from 0.0 for the "-0.000…" case, which equality alone would not.
  for (const auto& n : numbers) {
    SCOPED_TRACE(n.substr(0, 40));
    const Json v = parse_ok("[" + n + ",7]");
    ASSERT_TRUE(v.is_array() && v.size() == 2 && v[0].is_number_float());
    const double want = std::strtod(n.c_str(), nullptr);
    EXPECT_EQ(v[0].get<double>(), want);
    EXPECT_EQ(std::signbit(v[0].get<double>()), std::signbit(want));
    EXPECT_EQ(v[1], 7);
  }
  // Digits inside a text are text, escaped quotes and all.
  const std::string digits(3000, '9');
  // The text opens with an escaped quote and ends with an escaped backslash, so the string closes
  // only at the final quote. Its 3000 nines stay text, and 99999 after it still reads as an
  // integer.
  const Json texts = parse_ok(R"(["\")" + digits + R"(\\",99999])");
  EXPECT_EQ(texts[0], "\"" + digits + "\\");
  EXPECT_EQ(texts[1], 99999);
  // Past the largest double by a hair is past it.
  auto over = parse_strict("[1.7976931348623159" + repeat(2000, '0') + "e308]");
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().message.starts_with("number overflow parsing '1.797693134862315"));
  // The exponent of 30 nines overflows, and the 1100 zeros cannot pull it back. The token is named
  // as '2' plus 63 zeros, then "…".
  auto far = parse_strict("[2" + repeat(1100, '0') + "e+" + repeat(30, '9') + "]");
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().message, "number overflow parsing '2" + repeat(63, '0') + "…'");
}

TEST(JsonParseTest, ScalarsAndUnicodeParse) {
  EXPECT_EQ(parse_ok("42"), 42);
  EXPECT_EQ(parse_ok(R"("\u8c93")").get<std::string>(), "貓");
  EXPECT_TRUE(parse_ok("null").is_null());
}

// Keeps the parsed body in a member, so the Readers built from s.body read a value that lives for
// the whole test.
struct Sample {
  Json body;
  explicit Sample(const std::string& text) : body(parse_ok(text)) {}
};

// Each field_* result has three states: absent, null, or a value. as_optional folds absent and
// null into nullopt, so only the state accessors tell them apart.
TEST(JsonReaderTest, FieldTellsAbsentFromNullFromValue) {
  Sample s(R"({"nickname":null,"breed":"Shiba","weight":4.5,"flag":false,"tags":null})");
  Reader r(s.body);

  auto absent = r.field_string("notes");
  EXPECT_TRUE(absent.absent());
  EXPECT_EQ(absent.as_optional(), std::nullopt);
  auto null = r.field_string("nickname");
  EXPECT_TRUE(null.is_null());
  EXPECT_EQ(null.as_optional(), std::nullopt);
  auto value = r.field_string("breed");
  EXPECT_TRUE(value.has_value());
  EXPECT_EQ(value.as_optional(), "Shiba");

  // Applied to a stored value: absent keeps it, null clears it, a value replaces it.
  for (const auto& [field, stored] : {std::pair{absent, std::optional<std::string>("kept")},
                                      std::pair{null, std::optional<std::string>()},
                                      std::pair{value, std::optional<std::string>("Shiba")}}) {
    // apply_to writes the three-state result onto a stored optional. Absent leaves "kept" alone,
    // null empties it, and a value overwrites it.
    std::optional<std::string> row = "kept";
    field.apply_to(row);
    EXPECT_EQ(row, stored);
  }

  // field_double and field_bool expose the read value through .value. A null list reads as null,
  // and an unasked key reads as absent.
  EXPECT_TRUE(r.field_double("weight").has_value());
  EXPECT_EQ(r.field_double("weight").value, 4.5);
  auto flag = r.field_bool("flag");
  EXPECT_TRUE(flag.has_value());
  EXPECT_FALSE(flag.value);
  EXPECT_TRUE(r.field_string_list("tags").is_null());
  EXPECT_TRUE(r.field_int("age").absent());

  // Optional readers see null and absent alike, and neither is an error.
  EXPECT_EQ(r.opt_string("nickname"), std::nullopt);
  EXPECT_EQ(r.opt_string("notes"), std::nullopt);
  EXPECT_TRUE(r.ok());
}

// req_int accepts only integer literals within int64. It refuses 2^63, the uint64 maximum, 5.0,
// 1e2, quoted digits, booleans and arrays.
TEST(JsonReaderTest, IntegersRefuseFractionsAndOutOfRangeValues) {
  struct Case {
    const char* json;
    std::optional<std::int64_t> value;  // nullopt: refused
  };
  const Case cases[] = {
      {"0", 0},
      {"-7", -7},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"5.0", std::nullopt},
      {"5.5", std::nullopt},
      {"1e2", std::nullopt},
      {"\"5\"", std::nullopt},
      {"true", std::nullopt},
      {"[1]", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Sample s(std::string(R"({"n":)") + c.json + "}");
    Reader r(s.body);
    auto req = r.req_int("n");
    // On refusal, req_int returns 0 and records an error starting "n: ". opt_int gives nullopt for
    // the same refused values, and field_int reports no value, so all three readers agree case by
    // case.
    if (c.value) {
      EXPECT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(req, *c.value);
    } else {
      EXPECT_FALSE(r.ok());
      EXPECT_TRUE(r.error().starts_with("n: invalid ")) << r.error();
      EXPECT_EQ(req, 0);
    }
    Reader opt(s.body);
    EXPECT_EQ(opt.opt_int("n"), c.value);
    Reader field(s.body);
    EXPECT_EQ(field.field_int("n").has_value(), c.value.has_value());
  }
}

// Row layout: the body, then whether req_bool, req_double, req_string and opt_string_list each
// accept it. Only true is a bool, any number is a double, only strings are strings, and only
// arrays made entirely of strings are lists, including empty ones.
TEST(JsonReaderTest, BooleansDoublesAndStringsTakeOnlyTheirOwnTypes) {
  struct Case {
    const char* json;
    bool as_bool, as_double, as_string, as_list;
  };
  const Case cases[] = {
      {"true", true, false, false, false},
      {"0", false, true, false, false},
      {"1", false, true, false, false},
      {"-3", false, true, false, false},
      {"18446744073709551615", false, true, false, false},
      {"2.5", false, true, false, false},
      {"\"true\"", false, false, true, false},
      {"\"\"", false, false, true, false},
      {"[\"a\",\"b\"]", false, false, false, true},
      {"[]", false, false, false, true},
      {"[\"a\",1]", false, false, false, false},
      {"{}", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Sample s(std::string(R"({"v":)") + c.json + "}");
    Reader b(s.body);
    b.req_bool("v");
    EXPECT_EQ(b.ok(), c.as_bool) << b.error();
    Reader d(s.body);
    d.req_double("v");
    EXPECT_EQ(d.ok(), c.as_double) << d.error();
    Reader t(s.body);
    t.req_string("v");
    EXPECT_EQ(t.ok(), c.as_string) << t.error();
    Reader l(s.body);
    l.opt_string_list("v");
    EXPECT_EQ(l.ok(), c.as_list) << l.error();
  }
  // Integers read as doubles convert: 3 gives 3.0, and the uint64 maximum gives the nearest
  // double, 18446744073709551615.0.
  Sample s(R"({"i":3,"u":18446744073709551615,"l":["x","y"]})");
  Reader r(s.body);
  EXPECT_EQ(r.req_double("i"), 3.0);
  EXPECT_EQ(r.req_double("u"), 18446744073709551615.0);
  EXPECT_EQ(r.opt_string_list("l"), (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(r.ok());
}

// A wrong value is named by its first 64 bytes, as the exchange names a cell.
TEST(JsonReaderTest, AWrongTextIsNamedByItsFirstBytes) {
  // Same cut as for keys: 63 'x', then é, which would cross byte 64, then a megabyte of 'y'.
  // Exactly 64 'q' fit whole with no "…". A quote inside the value is escaped with a backslash in
  // the message.
  const std::string long_text = std::string(63, 'x') + "é" + std::string(1 << 20, 'y');
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {long_text, std::string(63, 'x') + "…"},
      {std::string(64, 'q'), std::string(64, 'q')},
      {"a\"b", "a\\\"b"},
  };
  for (const auto& c : cases) {
    Json body = {{"v", c.text}};
    Reader r(body);
    r.req_int("v");
    EXPECT_EQ(r.error(), "v: invalid type: string \"" + c.shown + "\", expected i64");
  }
}

// Only the first problem is kept. Later wrong types and missing fields do not overwrite it, and a
// failed req_string returns "". Keys never asked for, such as "extra", cause no error.
TEST(JsonReaderTest, FirstProblemIsKeptAndUnknownKeysIgnored) {
  Sample s(R"({"name":7,"age":"old","extra":{"deep":[1,2]},"ok":"yes"})");
  Reader r(s.body);
  EXPECT_EQ(r.req_string("ok"), "yes");
  EXPECT_TRUE(r.ok());  // "extra" is never asked for
  EXPECT_EQ(r.req_string("name"), "");
  r.req_int("age");
  r.req_string("missing");
  EXPECT_EQ(r.error(), "name: invalid type: integer `7`, expected a string");

  Reader missing(s.body);
  missing.req_bool("flag");
  missing.req_string("name");
  EXPECT_EQ(missing.error(), "missing field `flag`");

  // A list with a null element fails on that element. The error names the list's field, "tags".
  const Json tags = parse_ok(R"({"tags":["a",null]})");
  Reader list(tags);
  list.opt_string_list("tags");
  EXPECT_EQ(list.error(), "tags: invalid type: null, expected a string");
}

TEST(JsonDumpTest, CompactOrderedAndShortestDoubles) {
  OJson o;
  o["z"] = 0.1;
  o["a"] = 4.125;
  o["m"] = 2.0;
  o["n"] = nullptr;
  o["s"] = "貓 \"q\" \\ \x01";
  o["sum"] = 0.1 + 0.2;
  o["big"] = 1e21;
  o["neg"] = -7;
  EXPECT_EQ(dump(o),
            "{\"z\":0.1,\"a\":4.125,\"m\":2.0,\"n\":null,\"s\":\"貓 \\\"q\\\" \\\\ \\u0001\","
            "\"sum\":0.30000000000000004,\"big\":1e+21,\"neg\":-7}");

  // Every double comes back bit for bit.
  for (double d :
       {0.1, 4.125, 1.0 / 3.0, 123456.789, 5e-324, 1.7976931348623157e308, -0.5, 36.6, 1e-7}) {
    const std::string text = dump(OJson(d));
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), d) << text;
  }
}

// The writers format doubles themselves; the library's own dump is the
// reference, not finite ones included.
TEST(JsonDumpTest, DoublesAreWrittenAsTheLibraryWritesThem) {
  // NaN and infinity are compared with whatever the library's own dump writes. Through both the
  // double overload and the OJson overload, ObjectListWriter must produce the same text.
  for (double d :
       {0.0, -0.0, 0.1, 2.0, 4.125, 1.0 / 3.0, 1e21, 1e-7, -1234.5, 5e-324, 1.7976931348623157e308,
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    const std::string expected = OJson(d).dump();
    EXPECT_EQ(dump(OJson(d)), expected);
    tavvik::json::ObjectListWriter list;
    list.next().add("x", d).add("y", OJson(d));
    EXPECT_EQ(list.done(), "[{\"x\":" + expected + ",\"y\":" + expected + "}]");
  }
}

// Ill-formed UTF-8, whether a stray byte or a cut sequence, becomes the replacement sequence in
// the expected text instead of throwing. A valid three-byte character passes unchanged.
TEST(JsonDumpTest, InvalidUtf8IsReplacedNotThrown) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\xff"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"\xC3", "\"\xEF\xBF\xBD\""},
      {"ok \xE8\xB2\x93", "\"ok \xE8\xB2\x93\""},
  };
  for (const auto& [in, out] : cases) {
    std::string text;
    EXPECT_NO_THROW(text = dump(OJson(in)));
    EXPECT_EQ(text, out);
  }
  // Bad bytes in a key and in a nested array element must not throw either.
  OJson nested;
  nested["k\xfe"] = OJson::array({"\xff"});
  EXPECT_NO_THROW(dump(nested));
}

// The reply writer takes shortcuts for plain texts and integers; whatever it
// is given, it writes what the library's own compact dump writes.
TEST(JsonDumpTest, WritesWhatTheLibraryWrites) {
  // Covers control bytes, quotes, backslashes, DEL, ill-formed, overlong and out-of-range UTF-8,
  // and surrogate encodings. It also covers texts longer than eight bytes with the odd byte at the
  // start, middle or end.
  const std::vector<std::string> texts = {
      "", "plain", "貓咪 🐈", "tab\there", "quote\"", "back\\slash", "\x7f del", "\x1f", "bad \xff",
      "cut \xE8\xB2", "overlong \xC0\x80", "surrogate \xED\xA0\x80", "past max \xF4\x90\x80\x80",
      "/ slash",
      // Longer than a word, with the odd byte
      // at every kind of place in one.
      "a plain text longer than eight bytes", "twelve bytes\"", "sixteen bytes...\x1f",
      "eight by\\",
      "0123456\x7f"
      "89abcdef",
      "longer 貓咪 text, valid", "longer text, bad \xff UTF-8",
      "\x01 leading control, then more text"};
  OJson values = OJson::array();
  for (const auto& t : texts) values.push_back(t);
  for (const double d : {0.0, -0.0, 1.5, 1e300, -2.5e-8, std::nan(""), HUGE_VAL})
    values.push_back(d);
  for (const std::int64_t n :
       {std::int64_t{0}, std::int64_t{-1}, std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::int64_t>::max()}) {
    values.push_back(n);
  }
  values.push_back(std::numeric_limits<std::uint64_t>::max());
  values.push_back(true);
  values.push_back(false);
  values.push_back(nullptr);
  values.push_back(OJson::object());
  values.push_back(OJson::array());
  OJson keyed = OJson::object();
  for (const auto& t : texts) keyed[t] = OJson::array({t, OJson::object({{"n", 1}})});
  values.push_back(keyed);
  // Checks the whole array, the keyed object, the first text alone and the first double alone
  // (index texts.size()). The reference is the library's compact dump with ensure_ascii off and
  // bad UTF-8 replaced.
  for (const auto& v : {values, keyed, values[0], values[texts.size()]}) {
    EXPECT_EQ(dump(v), v.dump(-1, ' ', false, OJson::error_handler_t::replace));
  }
}

// The list writer skips building values; its text must still be what dump()
// writes for the same objects, member for member.
TEST(JsonDumpTest, ListWriterWritesWhatDumpWrites) {
  const std::vector<std::string> texts = {"plain",   "貓咪",     "tab\there",
                                          "quote\"", "bad \xff", "surrogate \xED\xA0\x80"};
  // Generic over ObjectBuilder and ObjectListWriter, so both receive identical calls. Odd and even
  // i flip each optional, NaN against a finite value, and the int64 extremes.
  const auto members = [&](auto& o, std::size_t i) {
    const std::string& t = texts[i % texts.size()];
    o.add("text", t)
        .add("key", "key")
        .add("real", i % 2 ? std::nan("") : 1.0 / 3.0 * static_cast<double>(i))
        .add("inf", HUGE_VAL)
        .add("int", i % 2 ? std::numeric_limits<std::int64_t>::min()
                          : std::numeric_limits<std::int64_t>::max())
        .add("flag", i % 2 == 0)
        .add("none", nullptr)
        .add("maybe_text", i % 2 ? std::optional<std::string>(t) : std::nullopt)
        .add("maybe_int", i % 2 ? std::nullopt : std::optional<std::int64_t>(-7))
        .add("nested", OJson::array({t, OJson::object({{"n", 1.25}})}));
  };
  // Counts of 0, 1, 2 and 7 cover an empty list and the separators between rows.
  for (const std::size_t count : {0, 1, 2, 7}) {
    SCOPED_TRACE(count);
    OJson expected = OJson::array();
    ObjectListWriter list;
    for (std::size_t i = 0; i < count; ++i) {
      ObjectBuilder one(10);
      members(one, i);
      expected.push_back(one.done());
      members(list.next(), i);
    }
    EXPECT_EQ(list.done(), dump(expected));
  }
  // A next() with nothing added still writes an empty object into the list.
  ObjectListWriter empty_object;
  empty_object.next();
  EXPECT_EQ(empty_object.done(), "[{}]");
}

// The one-object writer nests object members and writes texts, lists of
// texts and nulls as dump() writes the value built with ObjectBuilder.
TEST(JsonDumpTest, ObjectWriterWritesWhatDumpWrites) {
  using tavvik::json::ObjectBuilder;
  using tavvik::json::ObjectWriter;
  // object() opens a nested object and end() closes the innermost open one. In the sequence below,
  // "after" lands in "inner" because "deeper" was closed first. "left_open" is never ended, so
  // done() must close it.
  const std::vector<std::string> texts = {
      "",         "plain", "貓咪 🐈",   "tab\there", "quote\"",
      "back\\sl", "\x1f",  "bad \xff", "}{\\",      "a plain text longer than eight bytes"};
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    const std::vector<std::string> list = {t, "", "09:00"};
    const std::optional<std::string> none;
    const std::optional<double> some = 2.5;
    ObjectWriter w;
    w.object("first").add("t", t).end();
    w.add("same", t).add("none", nullptr).add("maybe", none).add("some", some);
    w.add("texts", list).add("no_texts", std::vector<std::string>{});
    // A NaN member is expected to equal a null member in the ObjectBuilder version.
    w.object("inner").add("n", std::int64_t{-3}).add("x", std::nan(""));
    w.object("deeper").add("flag", false).end();
    w.add("after", true).end();
    w.object("empty").end();
    w.object("left_open").add("value", OJson::array({t, nullptr}));
    const OJson expected =
        ObjectBuilder(12)
            .add("first", ObjectBuilder(1).add("t", t).done())
            .add("same", t)
            .add("none", nullptr)
            .add("maybe", none)
            .add("some", some)
            .add("texts", list)
            .add("no_texts", OJson::array())
            .add("inner", ObjectBuilder(4)
                              .add("n", std::int64_t{-3})
                              .add("x", nullptr)
                              .add("deeper", ObjectBuilder(1).add("flag", false).done())
                              .add("after", true)
                              .done())
            .add("empty", OJson::object())
            .add("left_open", ObjectBuilder(1).add("value", OJson::array({t, nullptr})).done())
            .done();
    EXPECT_EQ(w.done(), dump(expected));

    // A list of texts, and an empty one, inside ObjectListWriter rows must match dump of the built
    // objects.
    tavvik::json::ObjectListWriter rows;
    rows.next().add("texts", list);
    rows.next().add("texts", std::vector<std::string>{});
    EXPECT_EQ(rows.done(),
              dump(OJson::array({ObjectBuilder(1).add("texts", list).done(),
                                 ObjectBuilder(1).add("texts", OJson::array()).done()})));
  }
  // end() never closes the outer object; a writer given nothing writes {}.
  ObjectWriter lone;
  // end() with no nested object open does nothing. The later add still goes into the outer object,
  // which done() closes.
  lone.end().add("a", 1);
  EXPECT_EQ(lone.done(), R"({"a":1})");
  EXPECT_EQ(ObjectWriter().done(), "{}");
}

// A list ranked after its rows were written goes out in the given order,
// with the objects left out dropped, as dump() writes that list.
TEST(JsonDumpTest, ListWriterWritesObjectsInAGivenOrder) {
  // The texts put quotes, braces and "},{" inside values, so rows must be reordered by their
  // position in the writer, not found by scanning the text.
  const std::vector<std::string> texts = {"a", "quote\" }", "{", "},{", "貓", ""};
  struct Case {
    std::size_t count;
    std::vector<std::size_t> order;
  };
  const Case cases[] = {{0, {}},        {1, {0}},          {1, {}},
                        {3, {2, 0, 1}}, {3, {1}},          {6, {5, 4, 3, 2, 1, 0}},
                        {6, {0, 2, 4}}, {6, {3, 4, 5, 0}}, {2, {0, 1}}};
  // list.add() adds to the row most recently started by next(). count() reports every row written,
  // and done(order) writes only the listed rows, in that order, including an empty order.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    ObjectListWriter list;
    std::vector<OJson> objects;
    for (std::size_t i = 0; i < c.count; ++i) {
      const std::string& t = texts[i % texts.size()];
      list.next().add("i", static_cast<std::int64_t>(i)).add("same", t);
      if (i % 2) list.add("nested", OJson::array({t, OJson::object({{"n", 1}})}));
      ObjectBuilder one(3);
      one.add("i", static_cast<std::int64_t>(i)).add("same", t);
      if (i % 2) one.add("nested", OJson::array({t, OJson::object({{"n", 1}})}));
      objects.push_back(one.done());
    }
    EXPECT_EQ(list.count(), c.count);
    OJson expected = OJson::array();
    for (const std::size_t i : c.order) expected.push_back(objects[i]);
    EXPECT_EQ(list.done(c.order), dump(expected));
  }
}

// string_list_from_text keeps the string elements and drops others. Empty text, invalid JSON, an
// object or a bare string all give an empty list. string_list_to_text writes compact JSON with
// escapes.
TEST(JsonListColumnTest, ReadsOnlyListsOfStrings) {
  struct Case {
    const char* text;
    std::vector<std::string> list;
  };
  const Case cases[] = {
      {R"(["a","b"])", {"a", "b"}},
      {R"(["a",1,null,"c"])", {"a", "c"}},
      {"[]", {}},
      {"", {}},
      {"not json", {}},
      {R"({"a":"b"})", {}},
      {R"("a")", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(string_list_from_text(c.text), c.list) << c.text;
  EXPECT_EQ(string_list_to_text({"貓", "a\"b"}), R"(["貓","a\"b"])");
  EXPECT_EQ(string_list_to_text({}), "[]");
}

// The strict reader returns an empty list when any element is not a string, including a nested
// array. It does the same for text that is not a complete array of strings.
TEST(JsonListColumnTest, StrictReadingDropsAListWithAnyNonString) {
  struct Case {
    const char* text;
    std::vector<std::string> list;
  };
  const Case cases[] = {
      {R"(["雞","b"])", {"雞", "b"}},
      {R"(["a",1])", {}},
      {R"(["a",null])", {}},
      {R"([["a"]])", {}},
      {"[]", {}},
      {R"({"a":"b"})", {}},
      {"[\"a\"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(strict_string_list_from_text(c.text), c.list) << c.text;
}

}  // namespace
}  // namespace tavvik::json
