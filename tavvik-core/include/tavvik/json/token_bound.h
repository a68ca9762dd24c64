#pragma once
// The parser's input with long tokens taken out of its hands. The library
// keeps a token whole and copies it several times over into the message of
// a refusal: a 64 MiB number cost half a gigabyte and came back whole, and a
// 200 MiB key refused at its last byte cost one and a half gigabytes. So a
// number longer than kLongNumber reaches it as a short text of the same
// value, and a string it would refuse as its first characters and the
// character it stops at; its refusals then name the place in the input as
// sent (`placed`).

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// One string token checked by the parser's own rules, a byte at a time after
// its opening quote: escapes, \u pairs, UTF-8 and control characters.
class StringScan {
 public:
  enum class Step : std::uint8_t {
    Inside,   // within a character or an escape
    Char,     // a character or an escape is complete
    End,      // the closing quote
    Refused,  // the parser refuses the token at this byte
  };
  void reset() { *this = StringScan(); }
  Step take(unsigned char c) {
    if (state_ == State::Char && c >= 0x20 && c < 0x80 && c != '"' && c != '\\') return Step::Char;
    return take_other(c);
  }
  // Bytes taken of the character being read; after a refusal, of the one
  // refused, the byte refused at included.
  std::size_t pending() const { return pending_; }

 private:
  enum class State : std::uint8_t { Char, Utf8, Escape, Hex, PairSlash, PairU, PairHex };
  Step take_other(unsigned char c);
  Step take_one(unsigned char c);

  State state_ = State::Char;
  int left_ = 0;          // hex digits or UTF-8 bytes still to come
  unsigned code_ = 0;     // the code unit of the \u escape being read
  std::uint8_t low_ = 0;  // the range the next UTF-8 byte must be in
  std::uint8_t high_ = 0;
  std::size_t pending_ = 0;
};

// Where the parser stands in an input, counted as it counts.
struct Place {
  std::size_t total = 0;   // bytes read
  std::size_t line = 0;    // line breaks read
  std::size_t column = 0;  // bytes read since the last line break
};

// The place `e` names, if it names one.
std::optional<Place> place_of(const Json::parse_error& e);
// `e` naming the place `at` instead of its own.
Json::parse_error placed_at(const Json::parse_error& e, const Place& at);

// Reads [first, last) for the parser as its input iterator: each number
// longer than kLongNumber is read by a NumberScan and the parser gets its
// stand-in; each string is read whole by a StringScan before the parser
// gets it, and one it would refuse past its first kShownToken bytes reaches
// it as those bytes and the character it is refused at, and nothing after.
template <typename It>
class TokenBound {
 public:
  TokenBound(It first, It last) : cur_(std::move(first)), end_(std::move(last)) {}
  TokenBound(const TokenBound&) = delete;
  TokenBound& operator=(const TokenBound&) = delete;

  struct iterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    TokenBound* in = nullptr;  // none: the end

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

  // The parser's refusal `e`, naming the place in the input as sent. A
  // stand-in leaves no line break out, so the parser's lines are the
  // input's; its count lacks the bytes left out before where it stopped,
  // and so does its column on their line.
  Json::parse_error placed(const Json::parse_error& e) const {
    if (!last_ || own_refusal_) return e;
    auto at = place_of(e);
    if (!at) return e;
    Gap gap = done_;
    // The parser may have stopped at the last stand-in's first bytes, which
    // are the input's own: a token before it ends there.
    if (e.byte > last_->after) gap.add(*last_);
    at->total += gap.bytes;
    if (at->line == gap.line) at->column += gap.on_line;
    return placed_at(e, *at);
  }

 private:
  // A long string is held in chunks of this size, each let go once read,
  // so the parser's own copy grows as the held one shrinks; chunks this
  // large go back to the system when freed, not to the heap.
  static constexpr std::size_t kChunk = std::size_t{64} << 20;

  bool at_end() const { return at_ == chunk_end_ && (stopped_ || cur_ == end_); }

  char peek() {
    if (at_ != chunk_end_) return *at_;
    const char c = *cur_;
    if (c == '"') {
      take_string();
      return *at_;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      take_number();
      return *at_;
    }
    return c;
  }

  void advance() {
    if (at_ != chunk_end_) {
      if (++at_ == chunk_end_) next_chunk();
      return;
    }
    pass(*cur_);
    ++cur_;
  }

  void pass(char c) {
    ++read_.total;
    if (c == '\n') {
      ++read_.line;
      read_.column = 0;
    } else {
      ++read_.column;
    }
  }

  // Lets the chunk read go and starts the next, if any.
  void next_chunk() {
    if (next_ > 0 && chunks_[next_ - 1].capacity() > kLongNumber) {
      std::string().swap(chunks_[next_ - 1]);
    }
    if (next_ == used_) {
      at_ = chunk_end_ = nullptr;
      next_ = used_ = 0;
      return;
    }
    at_ = chunks_[next_].data();
    chunk_end_ = at_ + chunks_[next_].size();
    ++next_;
  }

  std::string& new_chunk() {
    if (used_ == chunks_.size()) chunks_.emplace_back();
    std::string& p = chunks_[used_++];
    p.clear();
    return p;
  }

  // Bytes a stand-in leaves out, once the parser has read `after` bytes.
  struct LeftOut {
    std::size_t after = 0;
    std::size_t bytes = 0;
    std::size_t line = 0;
    bool line_ends = false;  // the stand-in ends its line: nothing left out of the next
  };
  // What the parser's count lacks: in all, and on the line it is on.
  struct Gap {
    std::size_t bytes = 0;
    std::size_t line = 0;
    std::size_t on_line = 0;
    void add(const LeftOut& l) {
      bytes += l.bytes;
      if (l.line_ends) return;
      if (l.line != line) on_line = 0;
      line = l.line;
      on_line += l.bytes;
    }
  };

  // Notes a stand-in for the token at `start` that leaves out `bytes` once
  // the parser read `kept` of its bytes; every one before has been read.
  void left_out(const Place& start, std::size_t kept, std::size_t bytes, bool line_ends) {
    if (last_) done_.add(*last_);
    last_ = LeftOut{start.total - done_.bytes + kept, bytes, start.line, line_ends};
  }

  // Moves the number at cur_ into a chunk: as written, or its stand-in.
  void take_number() {
    const Place start = read_;
    std::string* p = &new_chunk();
    scan_.reset();
    while (!(cur_ == end_)) {
      const char c = *cur_;
      if (!scan_.take(c)) break;
      if (p->size() < kLongNumber) p->push_back(c);
      ++cur_;
    }
    // No line break in a number.
    read_.total += scan_.size();
    read_.column += scan_.size();
    if (scan_.size() > kLongNumber) {
      const int next = cur_ == end_ ? -1 : static_cast<unsigned char>(*cur_);
      try {
        *p = scan_.stand_in(next, start.total, start.line, start.column);
      } catch (...) {
        own_refusal_ = true;  // placed in the input as sent already
        throw;
      }
      left_out(start, 1, scan_.size() - p->size(), false);
    }
    next_chunk();
  }

  // Moves the string at cur_ into chunks: whole, or, when the parser would
  // refuse it past its first kShownToken bytes, its first characters and the
  // character it is refused at.
  void take_string() {
    const Place start = read_;
    std::string* p = &new_chunk();
    std::size_t n = 0;  // bytes written to *p, which is grown ahead of them
    grow(p, n);
    (*p)[n++] = '"';
    // Locals, which the bytes written cannot alias, keep the loop tight.
    It cur = std::move(cur_);
    ++cur;
    char* w = p->data() + n;
    char* w_end = p->data() + p->size();
    StringScan scan;
    auto step = StringScan::Step::Refused;  // at the input's end
    while (!(cur == end_)) {
      const char c = *cur;
      step = scan.take(static_cast<unsigned char>(c));
      if (w == w_end) {
        n = static_cast<std::size_t>(w - p->data());
        grow(p, n);
        w = p->data() + n;
        w_end = p->data() + p->size();
      }
      *w++ = c;
      ++cur;
      if (step != StringScan::Step::Char && step != StringScan::Step::Inside) break;
      step = StringScan::Step::Refused;
    }
    cur_ = std::move(cur);
    n = static_cast<std::size_t>(w - p->data());
    p->resize(n);
    // Every chunk but the last is full, so offset o is in chunk o / kChunk.
    const std::size_t size = (used_ - 1) * kChunk + n;
    // The only line break a string can hold is the byte it is refused at.
    const bool line_ends = step == StringScan::Step::Refused && p->back() == '\n';
    read_.total += size;
    if (line_ends) {
      ++read_.line;
      read_.column = 0;
    } else {
      read_.column += size;
    }
    if (step == StringScan::Step::Refused) {
      // Refused at a byte, or at the input's end: from where the character
      // being read starts.
      const std::size_t from = size - scan.pending();
      const std::size_t kept = first_characters(chunks_[0]);
      if (kept != 0 && from > kept) {
        std::string refused;
        for (std::size_t o = from; o < size; ++o) refused += chunks_[o / kChunk][o % kChunk];
        for (std::size_t i = 1; i < used_; ++i) std::string().swap(chunks_[i]);
        chunks_[0].resize(kept);
        used_ = 1;
        if (!refused.empty()) new_chunk() = std::move(refused);
        stopped_ = true;
        left_out(start, kept, from - kept, line_ends);
      }
    }
    next_chunk();
  }

  // More room after the `n` bytes written to `p`: twice as much, or a new
  // chunk once it is full.
  [[gnu::noinline]] void grow(std::string*& p, std::size_t& n) {
    if (n == kChunk) {
      // A string this long is likely to go on: no copies while it grows.
      p = &new_chunk();
      p->reserve(kChunk);
      n = 0;
    }
    p->resize(std::clamp(p->size() * 2, std::size_t{64}, kChunk));
  }

  // The bytes of a string token's first characters past kShownToken bytes;
  // 0 when it is not that long.
  static std::size_t first_characters(std::string_view token) {
    StringScan scan;
    for (std::size_t i = 1; i < token.size(); ++i) {
      const auto step = scan.take(static_cast<unsigned char>(token[i]));
      if (step == StringScan::Step::Char && i + 1 > kShownToken) return i + 1;
      if (step != StringScan::Step::Char && step != StringScan::Step::Inside) return 0;
    }
    return 0;
  }

  It cur_;
  It end_;
  Place read_;                       // the input read from cur_'s start
  std::vector<std::string> chunks_;  // read before cur_: [next_, used_) after the one at at_
  std::size_t used_ = 0;
  std::size_t next_ = 0;
  const char* at_ = nullptr;
  const char* chunk_end_ = nullptr;
  bool stopped_ = false;         // nothing after the chunks: a string was cut
  Gap done_;                     // left out by the stand-ins read before the last
  std::optional<LeftOut> last_;  // and by the last
  bool own_refusal_ = false;
  NumberScan scan_;
};

// Hands the parser's events to `sax`, its refusals placed in the input as sent.
template <typename Sax, typename Bound>
struct PlacedSax {
  Sax* sax;
  const Bound* input;

  bool null() { return sax->null(); }
  bool boolean(bool v) { return sax->boolean(v); }
  bool number_integer(Json::number_integer_t v) { return sax->number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return sax->number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) {
    return sax->number_float(v, s);
  }
  bool string(Json::string_t& v) { return sax->string(v); }
  bool binary(Json::binary_t& v) { return sax->binary(v); }
  bool start_object(std::size_t n) { return sax->start_object(n); }
  bool key(Json::string_t& v) { return sax->key(v); }
  bool end_object() { return sax->end_object(); }
  bool start_array(std::size_t n) { return sax->start_array(n); }
  bool end_array() { return sax->end_array(); }
  bool parse_error(std::size_t at, const std::string& token, const nlohmann::detail::exception& e) {
    if (const auto* refusal = dynamic_cast<const Json::parse_error*>(&e)) {
      const Json::parse_error placed = input->placed(*refusal);
      return sax->parse_error(placed.byte, token, placed);
    }
    return sax->parse_error(at, token, e);
  }
};

// The library's strict SAX parse of [first, last), comments refused, with
// long tokens read as above.
template <typename It, typename Sax>
bool sax_parse(It first, It last, Sax* sax) {
  TokenBound input(std::move(first), std::move(last));
  PlacedSax<Sax, TokenBound<It>> placed{sax, &input};
  return Json::sax_parse(input.begin(), input.end(), &placed,
                         nlohmann::detail::input_format_t::json, true, false);
}

}  // namespace tavvik::json
