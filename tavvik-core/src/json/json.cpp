#include "tavvik/json/json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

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
  try {
    value = Json::parse(text.begin(), text.end(), callback, true, false);
  } catch (const Json::exception& e) {
    // Mostly parse_error; a number too large for a double is out_of_range.
    return std::unexpected(ParseError{true, parse_failure_text(e)});
  } catch (const TooDeep&) {
    return std::unexpected(ParseError{true, too_deep_text()});
  }
  if (duplicate) return std::unexpected(ParseError{false, "duplicate field `" + *duplicate + "`"});
  return value;
}

std::string parse_failure_text(const Json::exception& e) {
  std::string what = e.what();
  if (auto pos = what.find("] "); what.starts_with("[json.exception") && pos != std::string::npos) {
    what = what.substr(pos + 2);
  }
  return what;
}

namespace {

using Serializer = nlohmann::detail::serializer<OJson>;

// Text that goes out between quotes unchanged: no byte that JSON escapes and
// valid UTF-8. Everything else takes the library's escaping and replacement.
bool plain_string(std::string_view s) {
  // One table look-up per byte: 1 for a byte JSON escapes, 2 for one past ASCII.
  static constexpr auto kKind = [] {
    std::array<unsigned char, 256> t{};
    for (int b = 0; b < 0x20; ++b) t[b] = 1;
    t['"'] = t['\\'] = 1;
    for (int b = 0x80; b < 0x100; ++b) t[b] = 2;
    return t;
  }();
  bool ascii = true;
  for (const char c : s) {
    const unsigned char kind = kKind[static_cast<unsigned char>(c)];
    if (kind == 1) return false;
    if (kind == 2) ascii = false;
  }
  return ascii || util::is_valid_utf8(s);
}

// Writes what the library's dump writes, byte for byte, but appends plain
// texts and integers in bulk: the library writes a reply one character at a
// time through a virtual call, which made large lists slow.
class Writer {
 public:
  explicit Writer(std::string& out)
      : out_(out),
        fallback_(nlohmann::detail::output_adapter<char>(out), ' ',
                  OJson::error_handler_t::replace) {}

  void value(const OJson& v) {
    switch (v.type()) {
      case OJson::value_t::object: {
        out_.push_back('{');
        bool first = true;
        for (const auto& [key, member] : v.get_ref<const OJson::object_t&>()) {
          if (!first) out_.push_back(',');
          first = false;
          text(key);
          out_.push_back(':');
          value(member);
        }
        out_.push_back('}');
        break;
      }
      case OJson::value_t::array: {
        out_.push_back('[');
        bool first = true;
        for (const auto& element : v) {
          if (!first) out_.push_back(',');
          first = false;
          value(element);
        }
        out_.push_back(']');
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
        out_ += v.get<bool>() ? "true" : "false";
        break;
      case OJson::value_t::number_float:
        real(v.get<double>());
        break;
      case OJson::value_t::null:
        out_ += "null";
        break;
      default:
        fallback_.dump(v, false, false, 0);
        break;  // binary, discarded
    }
  }

  // A text value, escaped as the library escapes it.
  void text(std::string_view s) {
    if (plain_string(s)) {
      out_.push_back('"');
      out_ += s;
      out_.push_back('"');
    } else {
      fallback_.dump(OJson(s), false, false, 0);
    }
  }

  template <typename T>
  void integer(T n) {
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    out_.append(buf, end);
  }

  // A double as the library writes one (its own shortest form; null when not
  // finite), without building a value and the library's dispatch for it.
  void real(double x) {
    if (!std::isfinite(x)) {
      out_ += "null";
      return;
    }
    std::array<char, 64> buf;  // the size of the library's own number buffer
    char* end = nlohmann::detail::to_chars(buf.data(), buf.data() + buf.size(), x);
    out_.append(buf.data(), static_cast<std::size_t>(end - buf.data()));
  }

 private:
  std::string& out_;
  Serializer fallback_;
};

}  // namespace

std::string dump(const OJson& value) {
  std::string out;
  Writer(out).value(value);
  return out;
}

struct ObjectListWriter::Impl {
  std::string out;
  Writer writer{out};
  bool first_object = true;
  bool first_member = true;
};

ObjectListWriter::ObjectListWriter() : impl_(std::make_unique<Impl>()) {
  impl_->out.push_back('[');
}

ObjectListWriter::~ObjectListWriter() = default;

ObjectListWriter& ObjectListWriter::next() {
  if (!impl_->first_object) impl_->out += "},";
  impl_->first_object = false;
  impl_->first_member = true;
  impl_->out.push_back('{');
  return *this;
}

void ObjectListWriter::key(const char* name) {
  if (!impl_->first_member) impl_->out.push_back(',');
  impl_->first_member = false;
  impl_->writer.text(name);
  impl_->out.push_back(':');
}

ObjectListWriter& ObjectListWriter::add(const char* name, std::string_view value) {
  key(name);
  impl_->writer.text(value);
  return *this;
}

ObjectListWriter& ObjectListWriter::add(const char* name, std::int64_t value) {
  key(name);
  impl_->writer.integer(value);
  return *this;
}

ObjectListWriter& ObjectListWriter::add(const char* name, double value) {
  key(name);
  impl_->writer.real(value);
  return *this;
}

ObjectListWriter& ObjectListWriter::add(const char* name, bool value) {
  key(name);
  impl_->out += value ? "true" : "false";
  return *this;
}

ObjectListWriter& ObjectListWriter::add(const char* name, std::nullptr_t) {
  key(name);
  impl_->out += "null";
  return *this;
}

ObjectListWriter& ObjectListWriter::add(const char* name, const OJson& value) {
  key(name);
  impl_->writer.value(value);
  return *this;
}

std::string ObjectListWriter::done() {
  if (!impl_->first_object) impl_->out.push_back('}');
  impl_->out.push_back(']');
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
      return "string " + v.dump();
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
