/*
 * Scans JSON number and string tokens one byte at a time, and reads or rewrites the place in a
 * parse error's message. NumberScan::take accepts bytes while they extend a number and records
 * sign, significant digits, point position and exponent; stand_in then either throws a parse or
 * range error or returns the number as compact digits-and-exponent text. StringScan::take_other
 * feeds each byte to take_one, whose state persists across calls, and pending_ counts the bytes of
 * a character not yet finished. place_of and placed_at depend on the message wording " at line "
 * and ", column ".
 */
#include "tavvik/json/token_bound.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "tavvik/json/json.h"
#include "tavvik/util/text.h"

namespace tavvik::json {

namespace {

// Significant digits kept: past 767 the digits of a double's exact decimal
// form end, so these and whether anything nonzero followed fix its rounding.
constexpr std::size_t kDigits = 800;
// 10^15: an exponent past it means the same. Once there the reader stops
// multiplying, and below it ten times plus a digit stays inside 64 bits.
constexpr std::int64_t kExpCap = 1'000'000'000'000'000;
// Far past any double either way; the stand-in's exponent stays short.
constexpr std::int64_t kPlaceCap = 100'000;

}  // namespace

// Assigning a default-built scan clears every field, flags and buffers included, before the next
// token.
void NumberScan::reset() { *this = NumberScan(); }

// Leading zeros only lower point_, so digits_ always starts with a nonzero digit; for "0.005" the
// two zeros after the point leave point_ at -2 and digits_ at "5", which becomes "5e-3".
void NumberScan::digit(char c) {
  if (digits_.empty() && c == '0') {
    --point_;  // a zero before the first significant digit, after the point
  } else if (digits_.size() < kDigits) {
    digits_.push_back(c);
  } else if (c != '0') {
    dropped_ = true;
  }
}

bool NumberScan::take(char c) {
  const bool is_digit = c >= '0' && c <= '9';
  const bool is_exp = c == 'e' || c == 'E';
  switch (state_) {
    case State::Start:
    case State::Minus:
      // A '-' is allowed only as the first byte; Minus then insists on a digit.
      if (state_ == State::Start && c == '-') {
        negative_ = true;
        state_ = State::Minus;
      } else if (c == '0') {
        state_ = State::Zero;
      } else if (is_digit) {
        digit(c);
        // point_ counts integer-part digits, so "120" gives digits "120" and point_ 3, hence
        // "120e0".
        ++point_;
        state_ = State::Int;
      } else {
        return false;
      }
      break;
    case State::Zero:
    case State::Int:
      if (is_digit && state_ == State::Int) {
        // Nothing follows a leading zero; after it a digit starts a new token.
        digit(c);
        ++point_;
      } else if (c == '.') {
        state_ = State::Dot;
      } else if (is_exp) {
        state_ = State::Exp;
      } else {
        return false;
      }
      break;
    case State::Dot:
    case State::Frac:
      if (is_digit) {
        // Fraction digits are stored without moving point_, except the leading zeros that digit()
        // counts.
        digit(c);
        state_ = State::Frac;
      } else if (is_exp && state_ == State::Frac) {
        state_ = State::Exp;
      } else {
        return false;
      }
      break;
    case State::Exp:
    case State::ExpSign:
    case State::ExpDigits:
      if (is_digit) {
        if (exp_ < kExpCap) exp_ = std::min(exp_ * 10 + (c - '0'), kExpCap);
        state_ = State::ExpDigits;
      } else if (state_ == State::Exp && (c == '+' || c == '-')) {
        exp_negative_ = c == '-';
        state_ = State::ExpSign;
      } else {
        return false;
      }
      break;
  }
  // size_ counts every accepted byte and feeds the error position; first_ stops at kShownToken + 1
  // bytes, one past what is shown.
  ++size_;
  if (first_.size() <= kShownToken) first_.push_back(c);
  return true;
}

std::string NumberScan::stand_in(int next, std::size_t total, std::size_t line,
                                 std::size_t column) const {
  const char* broken = nullptr;
  // These states end a token before a required digit; Zero, Int, Frac and ExpDigits are complete
  // numbers and reach the default case.
  switch (state_) {
    case State::Start:
    case State::Minus:
      broken = "invalid number; expected digit after '-'";
      break;
    case State::Dot:
      broken = "invalid number; expected digit after '.'";
      break;
    case State::Exp:
      broken = "invalid number; expected '+', '-', or digit after exponent";
      break;
    case State::ExpSign:
      broken = "invalid number; expected digit after exponent sign";
      break;
    default:
      break;
  }
  const std::string shown = util::utf8_shortened(first_, kShownToken);
  if (broken) {
    // Where the parser stands once it read the byte it stopped at.
    nlohmann::detail::position_t at{total + size_ + 1, column + size_ + 1, line};
    // When the stopping byte is a newline, the position moves to column 0 of the next line, as the
    // parser counts it.
    if (next == '\n') {
      at.chars_read_current_line = 0;
      ++at.lines_read;
    }
    throw Json::parse_error::create(101, at,
                                    std::string("syntax error while parsing value - ") + broken +
                                        "; last read: '" + shown + "'",
                                    nullptr);
  }
  // digits × 10^(place − count), with no point in it: the parser reads a
  // point by the locale's character.
  std::string text = negative_ ? "-" : "";
  // Every zero, whatever its spelling, becomes "0e0" with the sign kept, so "-0.000" gives "-0e0".
  if (digits_.empty()) {
    text += "0e0";
  } else {
    const std::int64_t exp = exp_negative_ ? -exp_ : exp_;
    // Since exp_ stays at or below 10^15 the sum cannot overflow; clamping to 100000 keeps the
    // result past any double's range without changing whether it overflows or underflows.
    const std::int64_t place = std::clamp(point_ + exp, -kPlaceCap, kPlaceCap);
    text += digits_;
    // A trailing '1' stands for the nonzero digits dropped past kDigits, so rounding still sees
    // something beyond the kept digits; the exponent counts it as one more digit.
    if (dropped_) text += '1';
    text += 'e';
    // For "12.5e3": digits "125", point_ 2, exp 3, place 5, exponent 5 − 3 = 2, so "125e2".
    text += std::to_string(place - static_cast<std::int64_t>(digits_.size() + (dropped_ ? 1 : 0)));
  }
  // Only overflow is an error; a value too small for a double converts to zero and is returned.
  if (!std::isfinite(std::strtod(text.c_str(), nullptr))) {
    throw Json::out_of_range::create(406, "number overflow parsing '" + shown + "'", nullptr);
  }
  return text;
}

// pending_ is cleared when a character or the string ends; on Inside it keeps growing, and on
// Refused it still includes the refused byte.
StringScan::Step StringScan::take_other(unsigned char c) {
  ++pending_;
  const Step step = take_one(c);
  if (step == Step::Char || step == Step::End) pending_ = 0;
  return step;
}

StringScan::Step StringScan::take_one(unsigned char c) {
  const auto hex = [](unsigned char h) -> int {
    if (h >= '0' && h <= '9') return h - '0';
    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
    return -1;
  };
  // The byte after a UTF-8 lead byte may have a narrower range than the rest.
  const auto utf8 = [&](int more, std::uint8_t low, std::uint8_t high) {
    state_ = State::Utf8;
    left_ = more;
    low_ = low;
    high_ = high;
    return Step::Inside;
  };
  switch (state_) {
    case State::Char:
      if (c == '"') return Step::End;
      if (c == '\\') {
        state_ = State::Escape;
        return Step::Inside;
      }
      // Raw control bytes are refused; JSON requires them escaped.
      if (c < 0x20) return Step::Refused;
      if (c < 0x80) return Step::Char;
      // The narrower first-continuation ranges refuse overlong forms (E0, F0), UTF-16 surrogates
      // (ED) and code points past U+10FFFF (F4); C0, C1 and F5 and above are never lead bytes.
      if (c >= 0xC2 && c <= 0xDF) return utf8(1, 0x80, 0xBF);
      if (c == 0xE0) return utf8(2, 0xA0, 0xBF);
      if (c == 0xED) return utf8(2, 0x80, 0x9F);
      if (c >= 0xE1 && c <= 0xEF) return utf8(2, 0x80, 0xBF);
      if (c == 0xF0) return utf8(3, 0x90, 0xBF);
      if (c >= 0xF1 && c <= 0xF3) return utf8(3, 0x80, 0xBF);
      if (c == 0xF4) return utf8(3, 0x80, 0x8F);
      return Step::Refused;
    case State::Utf8:
      if (c < low_ || c > high_) return Step::Refused;
      // Only the first continuation byte uses the narrow range; E0 A0 80 is accepted, E0 80 80 is
      // not.
      low_ = 0x80;
      high_ = 0xBF;
      if (--left_ > 0) return Step::Inside;
      state_ = State::Char;
      return Step::Char;
    case State::Escape:
      if (c == 'u') {
        state_ = State::Hex;
        left_ = 4;
        code_ = 0;
        return Step::Inside;
      }
      // Only JSON's single-character escapes are allowed; anything else after a backslash is
      // refused.
      if (c != '"' && c != '\\' && c != '/' && c != 'b' && c != 'f' && c != 'n' && c != 'r' &&
          c != 't') {
        return Step::Refused;
      }
      state_ = State::Char;
      return Step::Char;
    case State::Hex:
    case State::PairHex: {
      const int digit = hex(c);
      if (digit < 0) return Step::Refused;
      code_ = code_ * 16 + static_cast<unsigned>(digit);
      if (--left_ > 0) return Step::Inside;
      const bool high = code_ >= 0xD800 && code_ <= 0xDBFF;
      const bool low = code_ >= 0xDC00 && code_ <= 0xDFFF;
      if (state_ == State::Hex && high) {
        state_ = State::PairSlash;  // the low half must follow as \uDC00..\uDFFF
        return Step::Inside;
      }
      if (state_ == State::Hex ? low : !low) return Step::Refused;
      state_ = State::Char;
      return Step::Char;
    }
    case State::PairSlash:
      if (c != '\\') return Step::Refused;
      state_ = State::PairU;
      return Step::Inside;
    case State::PairU:
      if (c != 'u') return Step::Refused;
      state_ = State::PairHex;
      left_ = 4;
      code_ = 0;
      return Step::Inside;
  }
  return Step::Refused;
}

namespace {

// "[json.exception.parse_error.101] parse error at line 1, column 5: …"
constexpr std::string_view kAtLine = " at line ";
constexpr std::string_view kColumn = ", column ";

// Parses the decimal number starting at pos; nothing is returned when no digit stands there.
std::optional<std::size_t> number_at(std::string_view s, std::size_t pos) {
  std::size_t n = 0;
  const auto [end, ec] = std::from_chars(s.data() + pos, s.data() + s.size(), n);
  if (ec != std::errc() || end == s.data() + pos) return std::nullopt;
  return n;
}

}  // namespace

// Line and column are taken from the message text, since the error itself carries only the byte
// offset.
std::optional<Place> place_of(const Json::parse_error& e) {
  const std::string_view what = e.what();
  const auto line_at = what.find(kAtLine);
  const auto column_at = what.find(kColumn);
  if (line_at == std::string_view::npos || column_at == std::string_view::npos) {
    return std::nullopt;
  }
  const auto line = number_at(what, line_at + kAtLine.size());
  const auto column = number_at(what, column_at + kColumn.size());
  if (!line || !column || *line == 0) return std::nullopt;
  return Place{e.byte, *line - 1, *column};
}

Json::parse_error placed_at(const Json::parse_error& e, const Place& at) {
  const std::string_view what = e.what();
  const auto colon = what.find(": ");
  // The place sits before the first ": "; if " at line " is absent or comes after it, or there is
  // no colon, e is returned unchanged.
  if (what.find(kAtLine) > colon || colon == std::string_view::npos) return e;
  // Keeps the text after the colon and rebuilds the error with the same id at the new place, the
  // column as the count on the current line.
  return Json::parse_error::create(e.id, nlohmann::detail::position_t{at.total, at.column, at.line},
                                   std::string(what.substr(colon + 2)), nullptr);
}

}  // namespace tavvik::json
