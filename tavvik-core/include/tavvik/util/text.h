#pragma once
// Text helpers shared by the request readers, the routes and the exports.
// Input is UTF-8 bytes in std::string_view; nothing here throws.

#include <string>
#include <string_view>

#include <cstddef>

namespace tavvik::util {

// Trims Unicode White_Space (U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) at both ends.
// Bytes that are not valid UTF-8 are never trimmed.
std::string trim_ws(std::string_view s);

// True when nothing is left after trim_ws.
bool is_blank(std::string_view s);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view s);

// Number of code points; each byte that is not part of a valid sequence
// counts as one.
std::size_t utf8_length(std::string_view s);

// Only a-z / A-Z change; every other byte is kept.
std::string to_upper_ascii(std::string_view s);
std::string to_lower_ascii(std::string_view s);

// Simple Unicode lower-case mapping, one code point to one (Ä -> ä, Σ -> σ,
// Ａ -> ａ). Bytes that are not valid UTF-8 are kept. Falls back to ASCII
// only when the platform offers no UTF-8 character table.
std::string to_lower_unicode(std::string_view s);

// The first `count` code points of s (an invalid byte counts as one).
std::string utf8_prefix(std::string_view s, std::size_t count);

// s when it fits in `max_bytes`; else its longest start that fits and ends
// where a character does (an invalid byte counts as one), then "…".
std::string utf8_shortened(std::string_view s, std::size_t max_bytes);

// Decodes %XX escapes (either hex case) into raw bytes, without any UTF-8
// check. A '%' not followed by two hex digits ("%zz", "%4") is kept as is.
// With plus_as_space, '+' becomes ' ' (query strings); a "%2B" stays '+'.
std::string percent_decode(std::string_view s, bool plus_as_space);

}  // namespace tavvik::util
