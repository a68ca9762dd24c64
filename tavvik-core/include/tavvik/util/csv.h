#pragma once
// CSV export pieces: comma separated, LF line ends, UTF-8 with a BOM.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tavvik::util {

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Quotes a field only when it holds a comma, a double quote, a line feed or a
// carriage return; inner double quotes are doubled. "" stays "".
std::string csv_escape(std::string_view field);

// The same, appended to `out` (for long files: no string per field).
void append_csv_field(std::string& out, std::string_view field);

// Escaped fields joined by commas, ending with "\n".
std::string csv_row(const std::vector<std::string>& fields);
// The same line appended to `out`.
void append_csv_row(std::string& out, std::initializer_list<std::string_view> fields);

}  // namespace tavvik::util
