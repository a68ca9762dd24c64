#include "tavvik/json/json.h"

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace tavvik::json {

std::expected<Json, ParseError> parse_strict(std::string_view text) {
  std::vector<std::set<std::string>> keys;
  std::optional<std::string> duplicate;
  auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: keys.emplace_back(); break;
      case Json::parse_event_t::object_end:
        if (!keys.empty()) keys.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second && !duplicate) {
          duplicate = parsed.get<std::string>();
        }
        break;
      default: break;
    }
    return true;
  };
  Json value;
  try {
    value = Json::parse(text.begin(), text.end(), callback, true, false);
  } catch (const Json::exception& e) {
    // Mostly parse_error; a number too large for a double is out_of_range.
    return std::unexpected(ParseError{true, parse_failure_text(e)});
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

std::string dump(const OJson& value) {
  return value.dump(-1, ' ', false, OJson::error_handler_t::replace);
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
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Json::value_t::string: return "string " + v.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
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

#define TAVVIK_READER_GETTERS(T, REQ, OPT, FIELD)                     \
  T Reader::REQ(const char* key) {                                     \
    const Json* v = raw(key);                                          \
    if (!v) {                                                          \
      fail(std::string("missing field `") + key + "`");                \
      return T{};                                                      \
    }                                                                  \
    return convert<T>(key, *v).value_or(T{});                          \
  }                                                                    \
  std::optional<T> Reader::OPT(const char* key) {                      \
    const Json* v = raw(key);                                          \
    if (!v || v->is_null()) return std::nullopt;                       \
    return convert<T>(key, *v);                                        \
  }                                                                    \
  Field<T> Reader::FIELD(const char* key) {                            \
    Field<T> f;                                                        \
    const Json* v = raw(key);                                          \
    if (!v) return f;                                                  \
    if (v->is_null()) {                                                \
      f.state = Field<T>::State::Null;                                 \
      return f;                                                        \
    }                                                                  \
    if (auto c = convert<T>(key, *v)) {                                \
      f.state = Field<T>::State::Value;                                \
      f.value = std::move(*c);                                         \
    }                                                                  \
    return f;                                                          \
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
