#pragma once
// Which values a column of the journal carries, read from the schema. The
// LAN exchange checks a peer's values by this rule and the archive import
// an archive's, so that neither lets in a value the exchange's export could
// not hand on to a peer (a fraction in an INTEGER column travels as null,
// and every peer then refuses it).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "tavvik/error.h"

namespace tavvik::db {

// How a column stores its values, from its declared type as SQLite reads
// it: "INT" makes an integer column, else "REAL", "FLOA" or "DOUB" a number
// column; any other is text. A text column whose default is a JSON list
// holds a list of texts.
enum class ColumnKind : std::uint8_t { Integer, Real, Text, TextList };

// The kind a declared type gives (never TextList, which needs the default).
ColumnKind kind_of_declared(std::string_view declared);

struct ColumnRule {
  std::string name;
  ColumnKind kind = ColumnKind::Text;
  bool not_null = false;
  bool has_default = false;
  // created_at, updated_at, deleted_at, reverted_at: the exchange and the
  // merge order copies of a row by comparing these as text, which follows
  // time only for the one form db::now_iso_utc writes.
  bool stamp = false;
};

// The rules of `table`'s columns in storage order; empty when there is no
// such table.
Result<std::vector<ColumnRule>> column_rules(sqlite3* db, std::string_view table);

// A value as a column would hold it.
struct HeldValue {
  enum class Class : std::uint8_t { Null, Integer, Real, Text, Other };
  Class cls = Class::Null;
  double real = 0;           // Real
  std::string_view text;     // Text
  std::int64_t integer = 0;  // Integer
};
// Column `i` of a statement's current row.
HeldValue held_value(sqlite3_stmt* st, int i);

// Whether the column carries the value: null where the column allows it, an
// integer in an integer column, a finite number in a number column, a UTF-8
// text in a text column (a list of texts in a list column, a time in the form
// of db::now_iso_utc in a stamp column). Nothing else: no blob anywhere.
bool carries(const ColumnRule& rule, const HeldValue& value);

// "2025-01-31T08:15:30.123Z" exactly as db::now_iso_utc writes it.
bool is_stamp_text(std::string_view text);
// A JSON list of texts, as the list columns hold.
bool is_text_list(std::string_view text);

// Two copies of a row with the same stamp: the exchange and the archive
// merge keep the one whose values sort higher, compared column by column in
// byte order of the names, so that both journals keep the same copy whichever
// takes in the other's. The order of two values of one column: null, then
// numbers by value, then texts by their bytes, then anything else; -1, 0 or 1.
int compare_held(const HeldValue& a, const HeldValue& b);

}  // namespace tavvik::db
