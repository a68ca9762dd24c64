#pragma once
// The parser's input with long numbers taken out of its hands: the library
// keeps a token whole, and copies it several times over into the message of
// a refusal (a 64 MiB number cost half a gigabyte and came back whole).

#include <cstdint>
#include <string>
#include <utility>

#include <cstddef>
#include <iterator>

#include "tavvik/json/json.h"

namespace tavvik::json {

// Numbers up to this many bytes go to the parser as they are written.
inline constexpr std::size_t kLongNumber = 1024;
// A parse failure names its token by this many of its first bytes.
inline constexpr std::size_t kShownToken = 64;

// One number token read by the parser's own grammar, a byte at a time,
// keeping its first bytes and enough digits to give its value exactly.
class NumberScan {
 public:
  void reset();
  // Takes `c` when the token goes on with it; false when the token ended
  // before `c` or cannot go on at it.
  bool take(char c);
  std::size_t size() const { return size_; }
  // For a token that stopped before `next` (-1: the input's end), a short
  // text of the same value for the parser. A number past a double's range
  // or a broken one throws what the parser throws, with the token cut to
  // its first bytes; `total`, `line` and `column` are the parser's count of
  // the input read before the token.
  std::string stand_in(int next, std::size_t total, std::size_t line, std::size_t column) const;

 private:
  enum class State : std::uint8_t { Start, Minus, Zero, Int, Dot, Frac, Exp, ExpSign, ExpDigits };
  void digit(char c);

  State state_ = State::Start;
  std::size_t size_ = 0;
  std::string first_;  // the token's first bytes, for a message
  bool negative_ = false;
  std::string digits_;      // significant digits, up to a bound
  bool dropped_ = false;    // a nonzero digit past the bound
  std::int64_t point_ = 0;  // where the point goes after the first significant digit's place
  bool exp_negative_ = false;
  std::int64_t exp_ = 0;  // saturated
};

// Reads [first, last) for the parser as its input iterator; each number
// longer than kLongNumber is read by a NumberScan and the parser gets its
// stand-in. Strings are passed over whole, whatever digits they hold.
template <typename It>
class NumberBound {
 public:
  NumberBound(It first, It last) : cur_(std::move(first)), end_(std::move(last)) {}
  NumberBound(const NumberBound&) = delete;
  NumberBound& operator=(const NumberBound&) = delete;

  struct iterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    NumberBound* in = nullptr;  // none: the end

    char operator*() const { return in->peek(); }
    iterator& operator++() {
      in->advance();
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      in->advance();
      return before;
    }
    bool at_end() const { return in == nullptr || in->at_end(); }
    bool operator==(const iterator& other) const { return at_end() == other.at_end(); }
  };

  iterator begin() { return iterator{this}; }
  iterator end() { return iterator{}; }

 private:
  bool at_end() const { return held_at_ == held_.size() && cur_ == end_; }

  char peek() {
    if (held_at_ < held_.size()) return held_[held_at_];
    const char c = *cur_;
    if (!in_string_ && (c == '-' || (c >= '0' && c <= '9'))) {
      take_number();
      return held_[held_at_];
    }
    return c;
  }

  void advance() {
    if (held_at_ < held_.size()) {
      ++held_at_;
      return;
    }
    const char c = *cur_;
    count(c);
    if (!in_string_) {
      in_string_ = c == '"';
    } else if (escaped_) {
      escaped_ = false;
    } else if (c == '\\') {
      escaped_ = true;
    } else if (c == '"') {
      in_string_ = false;
    }
    ++cur_;
  }

  // Counts a byte read as the parser counts its position.
  void count(char c) {
    ++total_;
    if (c == '\n') {
      ++line_;
      column_ = 0;
    } else {
      ++column_;
    }
  }

  // Moves the number at cur_ into held_: as written, or its stand-in.
  void take_number() {
    const std::size_t total = total_;
    const std::size_t line = line_;
    const std::size_t column = column_;
    scan_.reset();
    held_.clear();
    held_at_ = 0;
    while (!(cur_ == end_)) {
      const char c = *cur_;
      if (!scan_.take(c)) break;
      if (held_.size() < kLongNumber) held_.push_back(c);
      count(c);
      ++cur_;
    }
    if (scan_.size() > kLongNumber) {
      const int next = cur_ == end_ ? -1 : static_cast<unsigned char>(*cur_);
      held_ = scan_.stand_in(next, total, line, column);
    }
  }

  It cur_;
  It end_;
  std::string held_;  // bytes the parser reads before cur_
  std::size_t held_at_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
  std::size_t total_ = 0;
  std::size_t line_ = 0;
  std::size_t column_ = 0;
  NumberScan scan_;
};

// The library's strict SAX parse of [first, last), comments refused, with
// long numbers read as above.
template <typename It, typename Sax>
bool sax_parse(It first, It last, Sax* sax) {
  NumberBound input(std::move(first), std::move(last));
  return Json::sax_parse(input.begin(), input.end(), sax, nlohmann::detail::input_format_t::json,
                         true, false);
}

}  // namespace tavvik::json
