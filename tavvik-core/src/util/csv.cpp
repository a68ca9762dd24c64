/*
 * Writes CSV fields and rows. A field is copied as it is unless it holds a comma, quote, LF or CR;
 * then it is quoted, with inner quotes doubled. Rows join their fields with commas and end in LF.
 */
#include "tavvik/util/csv.h"

#include <algorithm>

namespace tavvik::util {

void append_csv_field(std::string& out, std::string_view field) {
  // A bare CR is quoted too: spreadsheets treat it as a line break.
  const bool plain = std::none_of(field.begin(), field.end(), [](char c) {
    return c == ',' || c == '"' || c == '\n' || c == '\r';
  });
  if (plain) {
    out += field;
    return;
  }
  out.push_back('"');
  for (char c : field) {
    // Example: a"b becomes "a""b".
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

std::string csv_escape(std::string_view field) {
  std::string out;
  append_csv_field(out, field);
  return out;
}

namespace {

template <typename Fields>
void append_row(std::string& out, const Fields& fields) {
  bool first = true;
  for (const std::string_view field : fields) {
    if (!first) out.push_back(',');
    first = false;
    append_csv_field(out, field);
  }
  // An empty list still yields one line that holds only the LF.
  out.push_back('\n');
}

}  // namespace

void append_csv_row(std::string& out, std::initializer_list<std::string_view> fields) {
  append_row(out, fields);
}

std::string csv_row(const std::vector<std::string>& fields) {
  std::string out;
  append_row(out, fields);
  return out;
}

}  // namespace tavvik::util
