/*
 * UTF-8 helpers built on one strict decoder, decode_one, that the code-point scans step through;
 * trimming, counting, prefixing and byte-bounded shortening advance by its length and treat an
 * undecodable byte as a one-byte unit, so malformed input is kept rather than dropped, while
 * is_valid_utf8 stops at the first one. Lower-casing maps ASCII by hand and other code points
 * through a once-opened UTF-8 locale, or ASCII only when none opens.
 */
#include "tavvik/util/text.h"

#include <algorithm>
#include <cstdint>

#include <cwctype>
#include <locale.h>
#include <wctype.h>

namespace tavvik::util {
namespace {

// Decodes one strict UTF-8 sequence at s[i]. Returns its length (1..4) and
// sets cp, or 0 when the byte at i does not start a valid sequence.
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  char32_t value;
  char32_t min;
  // min is the smallest code point that needs this length; anything lower is an overlong form, so
  // E0 80 80, which decodes to 0, is refused.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, value = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, value = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, value = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Checked before any continuation byte is read, so a sequence cut off by the end of s gives 0
  // rather than reading past it.
  if (s.size() - i < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  // F4 90 80 80 decodes to 0x110000 and is refused here, as are surrogates.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  cp = value;
  return len;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Writes cp unchecked; its one caller passes a decoded code point or a towlower_l result that
// passed the range test.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The process's "C" locale maps only ASCII, so case mapping uses a UTF-8
// locale of its own, opened once and never freed.
locale_t utf8_ctype_locale() {
  // The lambda runs once: the first name newlocale accepts is kept for the process, and a null
  // result is kept too, so a system without any of them is not asked again.
  static const locale_t loc = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8", "UTF-8"}) {
      if (locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) return l;
    }
    return static_cast<locale_t>(nullptr);
  }();
  return loc;
}

}  // namespace

std::string trim_ws(std::string_view s) {
  // One forward pass: the kept range runs from the first to the end of the
  // last unit that is not white space (an invalid byte is such a unit).
  std::size_t begin = s.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    std::size_t len = decode_one(s, i, cp);
    const bool keep = len == 0 || !is_white_space(cp);
    if (len == 0) len = 1;
    if (keep) {
      // begin stays s.size() until the first kept unit, which lets begin >= end catch empty and
      // all-white-space input; for "  a " begin is 2 and end 3, giving "a".
      if (begin == s.size()) begin = i;
      end = i + len;
    }
    i += len;
  }
  if (begin >= end) return {};
  return std::string(s.substr(begin, end - begin));
}

bool is_blank(std::string_view s) { return trim_ws(s).empty(); }

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const std::size_t len = decode_one(s, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::size_t utf8_length(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++count) {
    char32_t cp = 0;
    const std::size_t len = decode_one(s, i, cp);
    i += len == 0 ? 1 : len;
  }
  return count;
}

std::string to_upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string to_lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string to_lower_unicode(std::string_view s) {
  const locale_t loc = utf8_ctype_locale();
  // Without a UTF-8 locale only A-Z are lowered and every other byte passes through.
  if (!loc) return to_lower_ascii(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const std::size_t len = decode_one(s, i, cp);
    if (len == 0) {
      out.push_back(s[i]);
      ++i;
      continue;
    }
    if (cp < 0x80) {
      out.push_back(cp >= 'A' && cp <= 'Z' ? static_cast<char>(cp - 'A' + 'a')
                                           : static_cast<char>(cp));
    } else {
      const auto lower = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc));
      // An answer outside the scalar range leaves the code point unchanged.
      const bool valid = lower <= 0x10FFFF && !(lower >= 0xD800 && lower <= 0xDFFF);
      append_utf8(out, valid ? lower : cp);
    }
    i += len;
  }
  return out;
}

std::string utf8_prefix(std::string_view s, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < s.size(); ++n) {
    char32_t cp = 0;
    const std::size_t len = decode_one(s, i, cp);
    i += len == 0 ? 1 : len;
  }
  return std::string(s.substr(0, i));
}

std::string utf8_shortened(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return std::string(s);
  std::size_t i = 0;
  while (i < max_bytes) {
    char32_t cp = 0;
    const std::size_t len = std::max<std::size_t>(decode_one(s, i, cp), 1);
    // A sequence that would cross max_bytes is left out whole: for "abcéx" and max_bytes 4, é
    // takes bytes 3 and 4, so the cut is at 3 and the ellipsis, three more bytes, follows.
    if (i + len > max_bytes) break;
    i += len;
  }
  return std::string(s.substr(0, i)) + "…";
}

std::string percent_decode(std::string_view s, bool plus_as_space) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      // "%2F" gives 2 x 16 + 15 = 47, '/'; i += 2 and the loop's ++i pass the whole escape, while
      // "%zz" or a '%' with fewer than two bytes after it is copied as is.
      out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
    } else if (c == '+' && plus_as_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace tavvik::util
