#pragma once
// CSV export pieces: comma separated, LF line ends, UTF-8 with a BOM.

#include <string>
#include <string_view>
#include <vector>

namespace tavvik::util {

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Quotes a field only when it holds a comma, a double quote, a line feed or a
// carriage return; inner double quotes are doubled. "" stays "".
std::string csv_escape(std::string_view field);

// Escaped fields joined by commas, ending with "\n".
std::string csv_row(const std::vector<std::string>& fields);

}  // namespace tavvik::util
