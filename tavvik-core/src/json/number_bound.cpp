#include "tavvik/json/number_bound.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tavvik/json/json.h"
#include "tavvik/util/text.h"

namespace tavvik::json {

namespace {

// Significant digits kept: past 767 the digits of a double's exact decimal
// form end, so these and whether anything nonzero followed fix its rounding.
constexpr std::size_t kDigits = 800;
constexpr std::int64_t kExpCap = 1'000'000'000'000'000;
// Far past any double either way; the stand-in's exponent stays short.
constexpr std::int64_t kPlaceCap = 100'000;

}  // namespace

void NumberScan::reset() { *this = NumberScan(); }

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
      if (state_ == State::Start && c == '-') {
        negative_ = true;
        state_ = State::Minus;
      } else if (c == '0') {
        state_ = State::Zero;
      } else if (is_digit) {
        digit(c);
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
        exp_ = std::min(exp_ * 10 + (c - '0'), kExpCap);
        state_ = State::ExpDigits;
      } else if (state_ == State::Exp && (c == '+' || c == '-')) {
        exp_negative_ = c == '-';
        state_ = State::ExpSign;
      } else {
        return false;
      }
      break;
  }
  ++size_;
  if (first_.size() <= kShownToken) first_.push_back(c);
  return true;
}

std::string NumberScan::stand_in(int next, std::size_t total, std::size_t line,
                                 std::size_t column) const {
  const char* broken = nullptr;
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
  if (digits_.empty()) {
    text += "0e0";
  } else {
    const std::int64_t exp = exp_negative_ ? -exp_ : exp_;
    const std::int64_t place = std::clamp(point_ + exp, -kPlaceCap, kPlaceCap);
    text += digits_;
    if (dropped_) text += '1';
    text += 'e';
    text += std::to_string(place - static_cast<std::int64_t>(digits_.size() + (dropped_ ? 1 : 0)));
  }
  if (!std::isfinite(std::strtod(text.c_str(), nullptr))) {
    throw Json::out_of_range::create(406, "number overflow parsing '" + shown + "'", nullptr);
  }
  return text;
}

}  // namespace tavvik::json
