/*
 * Derives, from each table's schema, which values a column may hold, checks single values against
 * that rule, and orders two values for choosing between copies of a row. `column_rules` reads the
 * declared types, defaults and NOT NULL flags once per table. `held_value` turns a statement's
 * column into a `HeldValue` that views SQLite's own text buffer. `carries` and `compare_held` then
 * work on those values. Because the text views point into the statement, they are only used while
 * its row is current.
 */
#include "db/column_rules.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "tavvik/json/json.h"
#include "tavvik/util/dates.h"
#include "tavvik/util/text.h"

#include "db/raw.h"

namespace tavvik::db {

namespace {

constexpr std::array<std::string_view, 4> kStampColumns = {"created_at", "updated_at", "deleted_at",
                                                           "reverted_at"};

}  // namespace

// The order of checks matters: "BIGINT" and any type containing "INT" become Integer before the
// number checks. "DOUBLE PRECISION" becomes Real, and "VARCHAR" or an empty type becomes Text.
ColumnKind kind_of_declared(std::string_view declared) {
  const std::string type = util::to_upper_ascii(declared);
  if (type.find("INT") != std::string::npos) return ColumnKind::Integer;
  if (type.find("REAL") != std::string::npos || type.find("FLOA") != std::string::npos ||
      type.find("DOUB") != std::string::npos) {
    return ColumnKind::Real;
  }
  return ColumnKind::Text;
}

Result<std::vector<ColumnRule>> column_rules(sqlite3* db, std::string_view table) {
  // A missing table yields no rows, so the result is an empty list rather than an error.
  RawStmt st(db, "SELECT name, type, \"notnull\", dflt_value FROM pragma_table_info(?1)");
  if (!st.ok()) return std::unexpected(db_failure(db, st.rc()));
  st.bind_text(1, table);
  std::vector<ColumnRule> rules;
  int rc = 0;
  while ((rc = st.step()) == SQLITE_ROW) {
    ColumnRule rule;
    rule.name = st.text(0);
    rule.kind = kind_of_declared(st.text(1));
    // `dflt_value` is the default's SQL text, so a quoted list default such as '[]' begins with
    // "'[".
    if (rule.kind == ColumnKind::Text && st.text(3).starts_with("'[")) {
      rule.kind = ColumnKind::TextList;
    }
    rule.not_null = sqlite3_column_int(st.get(), 2) != 0;
    rule.has_default = sqlite3_column_type(st.get(), 3) != SQLITE_NULL;
    // Only text columns with one of the four names count as stamps; a numeric column of that name
    // is checked as a number.
    rule.stamp =
        rule.kind == ColumnKind::Text &&
        std::find(kStampColumns.begin(), kStampColumns.end(), rule.name) != kStampColumns.end();
    rules.push_back(std::move(rule));
  }
  if (rc != SQLITE_DONE) return std::unexpected(st.failure(rc));
  return rules;
}

// A blob falls to Other, which no column carries. Text views stay valid only until the statement
// steps, resets or converts that column.
HeldValue held_value(sqlite3_stmt* st, int i) {
  using C = HeldValue::Class;
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_NULL:
      return {};
    case SQLITE_INTEGER:
      return {C::Integer, 0, {}, sqlite3_column_int64(st, i)};
    case SQLITE_FLOAT:
      return {C::Real, sqlite3_column_double(st, i)};
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      return {C::Text, 0,
              std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i)))};
    }
    default:
      return {C::Other};
  }
}

bool carries(const ColumnRule& rule, const HeldValue& value) {
  using C = HeldValue::Class;
  switch (value.cls) {
    case C::Null:
      return !rule.not_null;
    case C::Integer:
      // An integer passes in a number column, but a real never passes in an integer column, even
      // when it has no fraction.
      return rule.kind == ColumnKind::Integer || rule.kind == ColumnKind::Real;
    case C::Real:
      return rule.kind == ColumnKind::Real && std::isfinite(value.real);
    case C::Text:
      switch (rule.kind) {
        case ColumnKind::Text:
          // A peer's JSON holds only UTF-8; other bytes would reach it as
          // U+FFFD, and the two copies would differ from then on.
          if (rule.stamp) return is_stamp_text(value.text);
          return util::is_valid_utf8(value.text);
        case ColumnKind::TextList:
          return is_text_list(value.text);
        default:
          return false;
      }
    case C::Other:
      return false;
  }
  return false;
}

// For example, "2025-01-31T08:15:30.123Z" is 24 characters long with 'T' at index 10, '.' at 19
// and 'Z' at 23. The parse then rejects impossible fields.
bool is_stamp_text(std::string_view text) {
  // Only the form the writers make (fixed width, milliseconds, Z): another
  // form of the same moment sorts apart from it as text. A time that parses
  // in 24 characters with these in their places is in that form.
  return text.size() == 24 && text[10] == 'T' && text[19] == '.' && text[23] == 'Z' &&
         util::parse_rfc3339_ms(text).has_value();
}

bool is_text_list(std::string_view text) {
  auto parsed = json::parse_strict(text);
  // An empty list "[]" passes, since all_of on no elements is true.
  if (!parsed || !parsed->is_array()) return false;
  return std::all_of(parsed->begin(), parsed->end(),
                     [](const json::Json& e) { return e.is_string(); });
}

int compare_held(const HeldValue& a, const HeldValue& b) {
  using C = HeldValue::Class;
  const auto rank = [](C c) {
    switch (c) {
      case C::Null:
        return 0;
      case C::Integer:
      case C::Real:
        return 1;
      case C::Text:
        return 2;
      case C::Other:
        return 3;
    }
    return 3;
  };
  const auto sign = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  if (const int r = sign(rank(a.cls), rank(b.cls)); r != 0) return r;
  switch (a.cls) {
    case C::Integer:
    case C::Real: {
      // Two integers are compared as integers, which stays exact where a floating conversion could
      // merge large values. Mixed numbers go through long double, so 3 against 2.5 gives 1.
      if (a.cls == C::Integer && b.cls == C::Integer) return sign(a.integer, b.integer);
      const auto number = [](const HeldValue& v) {
        return v.cls == C::Integer ? static_cast<long double>(v.integer)
                                   : static_cast<long double>(v.real);
      };
      return sign(number(a), number(b));
    }
    case C::Text:
      return sign(a.text.compare(b.text), 0);
    default:
      return 0;
  }
}

}  // namespace tavvik::db
