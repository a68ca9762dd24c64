#include "tavvik/json/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "tavvik/json/token_bound.h"
#include "tavvik/util/text.h"

namespace tavvik::json {

namespace {

// Thrown out of the parser's callback at the first level past the bound.
struct TooDeep {};

}  // namespace

std::string too_deep_text() {
  return "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
}

std::expected<Json, ParseError> parse_strict(std::string_view text) {
  std::vector<std::set<std::string>> keys;
  std::optional<std::string> duplicate;
  // `depth` counts the levels already open around the one starting.
  auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        if (depth >= kMaxDepth) throw TooDeep{};
        keys.emplace_back();
        break;
      case Json::parse_event_t::array_start:
        if (depth >= kMaxDepth) throw TooDeep{};
        break;
      case Json::parse_event_t::object_end:
        if (!keys.empty()) keys.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second && !duplicate) {
          duplicate = parsed.get<std::string>();
        }
        break;
      default:
        break;
    }
    return true;
  };
  Json value;
  TokenBound input(text.data(), text.data() + text.size());
  try {
    value = Json::parse(input.begin(), input.end(), callback, true, false);
  } catch (const Json::parse_error& e) {
    return std::unexpected(ParseError{true, parse_failure_text(input.placed(e))});
  } catch (const Json::exception& e) {
    // Mostly parse_error; a number too large for a double is out_of_range.
    return std::unexpected(ParseError{true, parse_failure_text(e)});
  } catch (const TooDeep&) {
    return std::unexpected(ParseError{true, too_deep_text()});
  }
  if (duplicate) {
    return std::unexpected(ParseError{
        false, "duplicate field `" + util::utf8_shortened(*duplicate, kShownToken) + "`"});
  }
  return value;
}

namespace {

// "; expected " and each token the parser can name, longest first.
const std::vector<std::string>& wanted_tails() {
  static const std::vector<std::string> tails = [] {
    using Lexer = nlohmann::detail::lexer_base<Json>;
    std::vector<std::string> out;
    for (int t = 0; t <= static_cast<int>(Lexer::token_type::literal_or_value); ++t) {
      out.push_back(std::string("; expected ") +
                    Lexer::token_type_name(static_cast<Lexer::token_type>(t)));
    }
    std::ranges::sort(out, [](const auto& a, const auto& b) { return a.size() > b.size(); });
    return out;
  }();
  return tails;
}

}  // namespace

std::string parse_failure_text(const Json::exception& e) {
  std::string_view what = e.what();
  if (auto pos = what.find("] "); what.starts_with("[json.exception") && pos != std::string::npos) {
    what.remove_prefix(pos + 2);
  }
  // The library quotes the token it stopped at whole, and may go on with
  // the token it wanted in its place: "…; last read: '…'; expected '}'".
  for (const std::string_view quote : {"; last read: '", "number overflow parsing '"}) {
    const auto at = what.find(quote);
    if (at == std::string_view::npos) continue;
    const auto from = at + quote.size();
    std::size_t end = what.size();
    for (const auto& wanted : wanted_tails()) {
      if (what.ends_with(wanted) && what.size() - wanted.size() > from) {
        end -= wanted.size();
        break;
      }
    }
    if (end <= from || what[end - 1] != '\'') continue;
    return std::string(what.substr(0, from)) +
           util::utf8_shortened(what.substr(from, end - 1 - from), kShownToken) +
           std::string(what.substr(end - 1));
  }
  return std::string(what);
}

namespace {

using Serializer = nlohmann::detail::serializer<OJson>;

// Text that goes out between quotes unchanged: no byte that JSON escapes and
// valid UTF-8. Everything else takes the library's escaping and replacement.
// Eight bytes at a time: every text of every reply passes through here.
bool plain_string(std::string_view s) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  // Nonzero when some byte of w is zero; exact for whether one is.
  const auto has_zero = [](std::uint64_t w) { return (w - kOnes) & ~w & kHighs; };
  bool ascii = true;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    // A control byte (below 0x20), a quote or a backslash.
    if (((w - kOnes * 0x20) & ~w & kHighs) | has_zero(w ^ (kOnes * '"')) |
        has_zero(w ^ (kOnes * '\\'))) {
      return false;
    }
    if (w & kHighs) ascii = false;
  }
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == '"' || c == '\\') return false;
    if (c >= 0x80) ascii = false;
  }
  return ascii || util::is_valid_utf8(s);
}

// Writes what the library's dump writes, byte for byte, but appends plain
// texts and integers in bulk: the library writes a reply one character at a
// time through a virtual call, which made large lists slow. The text grows
// through a cursor of its own (the string's out-of-line append and push_back
// cost as much as the bytes they wrote): `out` holds `len_` bytes of text and
// spare room after them until finish() cuts it to the text.
class Writer {
 public:
  explicit Writer(std::string& out)
      : out_(out),
        len_(out.size()),
        fallback_(nlohmann::detail::output_adapter<char>(out), ' ',
                  OJson::error_handler_t::replace) {}

  void value(const OJson& v) {
    switch (v.type()) {
      case OJson::value_t::object: {
        put('{');
        bool first = true;
        for (const auto& [key, member] : v.get_ref<const OJson::object_t&>()) {
          if (!first) put(',');
          first = false;
          text(key);
          put(':');
          value(member);
        }
        put('}');
        break;
      }
      case OJson::value_t::array: {
        put('[');
        bool first = true;
        for (const auto& element : v) {
          if (!first) put(',');
          first = false;
          value(element);
        }
        put(']');
        break;
      }
      case OJson::value_t::string:
        text(v.get_ref<const std::string&>());
        break;
      case OJson::value_t::number_integer:
        integer(v.get<std::int64_t>());
        break;
      case OJson::value_t::number_unsigned:
        integer(v.get<std::uint64_t>());
        break;
      case OJson::value_t::boolean:
        put(v.get<bool>() ? std::string_view("true") : std::string_view("false"));
        break;
      case OJson::value_t::number_float:
        real(v.get<double>());
        break;
      case OJson::value_t::null:
        put("null");
        break;
      default:
        library(v);
        break;  // binary, discarded
    }
  }

  // A text value, escaped as the library escapes it.
  void text(std::string_view s) {
    if (plain_string(s)) {
      char* p = room(s.size() + 2);
      *p++ = '"';
      std::memcpy(p, s.data(), s.size());
      p[s.size()] = '"';
    } else {
      library(OJson(s));
    }
  }

  // A list of texts.
  void texts(std::span<const std::string> list) {
    put('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) put(',');
      text(list[i]);
    }
    put(']');
  }

  // `,"key":` (the comma unless first) for a member name.
  // A name known to need no escaping.
  void plain_key(std::string_view name, bool first) {
    char* p = room(name.size() + 3 + (first ? 0 : 1));
    if (!first) *p++ = ',';
    *p++ = '"';
    std::memcpy(p, name.data(), name.size());
    p += name.size();
    *p++ = '"';
    *p = ':';
  }

  void key(std::string_view name, bool first) {
    if (plain_string(name)) return plain_key(name, first);
    if (!first) put(',');
    text(name);
    put(':');
  }

  template <typename T>
  void integer(T n) {
    char* p = room(24);
    const auto [end, ec] = std::to_chars(p, p + 24, n);
    len_ -= static_cast<std::size_t>(p + 24 - end);
  }

  // A double as the library writes one (its own shortest form; null when not
  // finite), without building a value and the library's dispatch for it.
  void real(double x) {
    if (!std::isfinite(x)) {
      put("null");
      return;
    }
    constexpr std::size_t kRoom = 64;  // the size of the library's own number buffer
    char* p = room(kRoom);
    char* end = nlohmann::detail::to_chars(p, p + kRoom, x);
    len_ -= static_cast<std::size_t>(p + kRoom - end);
  }

  void put(char c) { *room(1) = c; }
  void put(std::string_view s) { std::memcpy(room(s.size()), s.data(), s.size()); }

  // The text's length so far.
  std::size_t size() const { return len_; }
  // Cuts the spare room off: `out` is the text written.
  void finish() { out_.resize(len_); }

 private:
  // `n` bytes at the end of the text, to be written now.
  char* room(std::size_t n) {
    if (out_.size() - len_ < n) grow(n);
    char* p = out_.data() + len_;
    len_ += n;
    return p;
  }

  void grow(std::size_t n) {
    const std::size_t want = std::max({out_.size() * 2, len_ + n, std::size_t{4096}});
    // The room past len_ is written before it is read, so it is not cleared.
    out_.resize_and_overwrite(want, [](char*, std::size_t size) { return size; });
  }

  // The library's serializer appends to `out` itself.
  void library(const OJson& v) {
    out_.resize(len_);
    fallback_.dump(v, false, false, 0);
    len_ = out_.size();
  }

  std::string& out_;
  std::size_t len_;
  Serializer fallback_;
};

}  // namespace

std::string dump(const OJson& value) {
  std::string out;
  Writer writer(out);
  writer.value(value);
  writer.finish();
  return out;
}

void append_string(std::string& out, std::string_view s) {
  if (plain_string(s)) {
    out += '"';
    out += s;
    out += '"';
  } else {
    out += dump(OJson(s));
  }
}

struct ObjectListWriter::Impl {
  std::string out;
  Writer writer{out};
  bool first_member = true;
  // Where each object's '{' is, for done() with an order.
  std::vector<std::size_t> starts;
  std::size_t written = 0;  // the text's length once finished
};

ObjectListWriter::ObjectListWriter() : impl_(std::make_unique<Impl>()) { impl_->writer.put('['); }

ObjectListWriter::~ObjectListWriter() = default;

ObjectListWriter& ObjectListWriter::next() {
  if (!impl_->starts.empty()) impl_->writer.put("},");
  impl_->first_member = true;
  impl_->writer.put('{');
  impl_->starts.push_back(impl_->writer.size() - 1);
  return *this;
}

void ObjectListWriter::key(MemberName name) {
  impl_->writer.plain_key(name.text(), impl_->first_member);
  impl_->first_member = false;
}

ObjectListWriter& ObjectListWriter::add(MemberName name, std::string_view value) {
  key(name);
  impl_->writer.text(value);
  return *this;
}

ObjectListWriter& ObjectListWriter::add(MemberName name, std::int64_t value) {
  key(name);
  impl_->writer.integer(value);
  return *this;
}

ObjectListWriter& ObjectListWriter::add(MemberName name, double value) {
  key(name);
  impl_->writer.real(value);
  return *this;
}

ObjectListWriter& ObjectListWriter::add(MemberName name, bool value) {
  key(name);
  impl_->writer.put(value ? std::string_view("true") : std::string_view("false"));
  return *this;
}

ObjectListWriter& ObjectListWriter::add(MemberName name, std::nullptr_t) {
  key(name);
  impl_->writer.put("null");
  return *this;
}

ObjectListWriter& ObjectListWriter::add(MemberName name, std::span<const std::string> texts) {
  key(name);
  impl_->writer.texts(texts);
  return *this;
}

ObjectListWriter& ObjectListWriter::add(MemberName name, const OJson& value) {
  key(name);
  impl_->writer.value(value);
  return *this;
}

std::size_t ObjectListWriter::count() const { return impl_->starts.size(); }

std::string ObjectListWriter::done() {
  if (!impl_->starts.empty()) impl_->writer.put('}');
  impl_->writer.put(']');
  impl_->writer.finish();
  return std::move(impl_->out);
}

std::string ObjectListWriter::done(std::span<const std::size_t> order) {
  Impl& in = *impl_;
  if (!in.starts.empty()) in.writer.put('}');
  const std::size_t end = in.writer.size();  // past the last '}'
  in.writer.finish();
  // Object i runs from its '{' to the '}' before the next one's ",{".
  auto span_of = [&](std::size_t i) {
    const std::size_t from = in.starts[i];
    const std::size_t to = i + 1 < in.starts.size() ? in.starts[i + 1] - 1 : end;
    return std::string_view(in.out).substr(from, to - from);
  };
  std::string out;
  std::size_t total = 2;
  for (const std::size_t i : order) total += span_of(i).size() + 1;
  out.reserve(total);
  out.push_back('[');
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k > 0) out.push_back(',');
    out += span_of(order[k]);
  }
  out.push_back(']');
  return out;
}

struct ObjectWriter::Impl {
  std::string out;
  Writer writer{out};
  bool first_member = true;
  int open = 1;  // objects not yet closed, the outer one included
};

ObjectWriter::ObjectWriter() : impl_(std::make_unique<Impl>()) { impl_->writer.put('{'); }

ObjectWriter::~ObjectWriter() = default;

void ObjectWriter::key(MemberName name) {
  impl_->writer.plain_key(name.text(), impl_->first_member);
  impl_->first_member = false;
}

ObjectWriter& ObjectWriter::add(MemberName name, std::string_view value) {
  key(name);
  impl_->writer.text(value);
  return *this;
}

ObjectWriter& ObjectWriter::add(MemberName name, std::int64_t value) {
  key(name);
  impl_->writer.integer(value);
  return *this;
}

ObjectWriter& ObjectWriter::add(MemberName name, double value) {
  key(name);
  impl_->writer.real(value);
  return *this;
}

ObjectWriter& ObjectWriter::add(MemberName name, bool value) {
  key(name);
  impl_->writer.put(value ? std::string_view("true") : std::string_view("false"));
  return *this;
}

ObjectWriter& ObjectWriter::add(MemberName name, std::nullptr_t) {
  key(name);
  impl_->writer.put("null");
  return *this;
}

ObjectWriter& ObjectWriter::add(MemberName name, std::span<const std::string> texts) {
  key(name);
  impl_->writer.texts(texts);
  return *this;
}

ObjectWriter& ObjectWriter::add(MemberName name, const OJson& value) {
  key(name);
  impl_->writer.value(value);
  return *this;
}

ObjectWriter& ObjectWriter::object(MemberName name) {
  key(name);
  impl_->writer.put('{');
  impl_->first_member = true;
  ++impl_->open;
  return *this;
}

ObjectWriter& ObjectWriter::end() {
  // The outer object is closed by done() alone.
  if (impl_->open > 1) {
    impl_->writer.put('}');
    impl_->first_member = false;
    --impl_->open;
  }
  return *this;
}

std::string ObjectWriter::done() {
  for (; impl_->open > 0; --impl_->open) impl_->writer.put('}');
  impl_->writer.finish();
  return std::move(impl_->out);
}

std::vector<std::string> string_list_from_text(std::string_view text) {
  std::vector<std::string> out;
  Json v = Json::parse(text.begin(), text.end(), nullptr, false);
  if (!v.is_array()) return out;
  for (const auto& e : v) {
    if (e.is_string()) out.push_back(e.get<std::string>());
  }
  return out;
}

std::vector<std::string> strict_string_list_from_text(std::string_view text) {
  std::vector<std::string> out;
  Json v = Json::parse(text.begin(), text.end(), nullptr, false);
  if (!v.is_array()) return out;
  for (const auto& e : v) {
    if (!e.is_string()) return {};
    out.push_back(e.get<std::string>());
  }
  return out;
}

std::string string_list_to_text(const std::vector<std::string>& list) {
  return dump(string_list_json(list));
}

OJson string_list_json(const std::vector<std::string>& list) {
  OJson arr = OJson::array();
  for (const auto& s : list) arr.push_back(s);
  return arr;
}

std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string:
      // A message names the value, it does not carry it back whole.
      return "string " +
             dump(OJson(util::utf8_shortened(v.get_ref<const std::string&>(), kShownToken)));
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

const Json* Reader::raw(const char* key) const {
  if (!obj_.is_object()) return nullptr;
  auto it = obj_.find(key);
  return it == obj_.end() ? nullptr : &*it;
}

void Reader::fail(std::string message) {
  if (error_.empty()) error_ = std::move(message);
}

template <typename T>
std::optional<T> Reader::convert(const char* key, const Json& v) {
  auto type_error = [&](const char* expected) {
    fail(std::string(key) + ": invalid type: " + describe(v) + ", expected " + expected);
    return std::optional<T>();
  };
  if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) return type_error("a string");
    return v.get<std::string>();
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        fail(std::string(key) + ": invalid value: integer `" + v.dump() + "`, expected i64");
        return std::nullopt;
      }
      return static_cast<std::int64_t>(u);
    }
    return type_error("i64");
  } else if constexpr (std::is_same_v<T, double>) {
    if (!v.is_number()) return type_error("f64");
    return v.get<double>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) return type_error("a boolean");
    return v.get<bool>();
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    if (!v.is_array()) return type_error("a sequence");
    std::vector<std::string> out;
    for (const auto& e : v) {
      if (!e.is_string()) {
        fail(std::string(key) + ": invalid type: " + describe(e) + ", expected a string");
        return std::nullopt;
      }
      out.push_back(e.get<std::string>());
    }
    return out;
  }
}

#define TAVVIK_READER_GETTERS(T, REQ, OPT, FIELD)       \
  T Reader::REQ(const char* key) {                      \
    const Json* v = raw(key);                           \
    if (!v) {                                           \
      fail(std::string("missing field `") + key + "`"); \
      return T{};                                       \
    }                                                   \
    return convert<T>(key, *v).value_or(T{});           \
  }                                                     \
  std::optional<T> Reader::OPT(const char* key) {       \
    const Json* v = raw(key);                           \
    if (!v || v->is_null()) return std::nullopt;        \
    return convert<T>(key, *v);                         \
  }                                                     \
  Field<T> Reader::FIELD(const char* key) {             \
    Field<T> f;                                         \
    const Json* v = raw(key);                           \
    if (!v) return f;                                   \
    if (v->is_null()) {                                 \
      f.state = Field<T>::State::Null;                  \
      return f;                                         \
    }                                                   \
    if (auto c = convert<T>(key, *v)) {                 \
      f.state = Field<T>::State::Value;                 \
      f.value = std::move(*c);                          \
    }                                                   \
    return f;                                           \
  }

TAVVIK_READER_GETTERS(std::string, req_string, opt_string, field_string)
TAVVIK_READER_GETTERS(std::int64_t, req_int, opt_int, field_int)
TAVVIK_READER_GETTERS(double, req_double, opt_double, field_double)
TAVVIK_READER_GETTERS(bool, req_bool, opt_bool, field_bool)
#undef TAVVIK_READER_GETTERS

std::optional<std::vector<std::string>> Reader::opt_string_list(const char* key) {
  const Json* v = raw(key);
  if (!v || v->is_null()) return std::nullopt;
  return convert<std::vector<std::string>>(key, *v);
}

Field<std::vector<std::string>> Reader::field_string_list(const char* key) {
  Field<std::vector<std::string>> f;
  const Json* v = raw(key);
  if (!v) return f;
  if (v->is_null()) {
    f.state = Field<std::vector<std::string>>::State::Null;
    return f;
  }
  if (auto c = convert<std::vector<std::string>>(key, *v)) {
    f.state = Field<std::vector<std::string>>::State::Value;
    f.value = std::move(*c);
  }
  return f;
}

}  // namespace tavvik::json
