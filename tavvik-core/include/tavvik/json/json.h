#pragma once
// The strict request reader and the ordered reply writer.

#include <cmath>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavvik::json {

using Json = nlohmann::json;           // parsed requests
using OJson = nlohmann::ordered_json;  // replies: members in the documented order

struct ParseError {
  bool syntax = true;  // false: it parsed, but a key was given twice
  std::string message;
};

// Lists and objects in anything a request sends nest at most this deep:
// the reader keeps a frame per open level, and a peer must not choose how
// much stack or memory a walk over its value takes.
inline constexpr int kMaxDepth = 64;
// The syntax failure of a value nested deeper than kMaxDepth.
std::string too_deep_text();

// Parses a request body; a key given twice in one object is refused, and so
// is nesting deeper than kMaxDepth (as a syntax failure).
std::expected<Json, ParseError> parse_strict(std::string_view text);
// A parser exception's text without the library's "[json.exception…] " tag,
// the token it quotes cut to its first bytes wherever it stands.
std::string parse_failure_text(const Json::exception& e);

// Compact text; invalid UTF-8 is replaced, never thrown.
std::string dump(const OJson& value);
// Appends `s` as a quoted JSON text, escaped and replaced as dump does.
void append_string(std::string& out, std::string_view s);

// A JSON list column: text that does not parse, or is not a list of strings,
// reads as an empty list (non-string members are skipped).
std::vector<std::string> string_list_from_text(std::string_view text);
// The same column where a list holding anything but strings reads as empty
// as a whole (food ingredients, wiki tags).
std::vector<std::string> strict_string_list_from_text(std::string_view text);
std::string string_list_to_text(const std::vector<std::string>& list);
OJson string_list_json(const std::vector<std::string>& list);

// An optional column or field as its value, or JSON null.
template <typename T>
OJson nullable(const std::optional<T>& v) {
  return v ? OJson(*v) : OJson(nullptr);
}

template <typename T>
constexpr bool is_optional = false;
template <typename T>
constexpr bool is_optional<std::optional<T>> = true;

// Builds an object member by member, in order, without the key search that
// `operator[]` runs on every insert; for the rows of long lists. The keys
// must be distinct.
class ObjectBuilder {
 public:
  explicit ObjectBuilder(std::size_t members) { members_.reserve(members); }
  // An empty optional is written as null.
  template <typename V>
  ObjectBuilder& add(const char* key, V&& value) {
    if constexpr (is_optional<std::remove_cvref_t<V>>) {
      members_.emplace_back(key, nullable(value));
    } else {
      members_.emplace_back(key, OJson(std::forward<V>(value)));
    }
    return *this;
  }
  OJson done() { return OJson(std::move(members_)); }

 private:
  OJson::object_t members_;
};

// A member name for the writers below, checked when the code is compiled:
// plain ASCII with nothing to escape, so writing it is a copy. Rows write the
// same names thousands of times, and looking each one over again cost about
// a tenth of a long list's time.
class MemberName {
 public:
  consteval MemberName(const char* name) : text_(name) {
    for (const char c : text_) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u >= 0x7f || c == '"' || c == '\\') throw "a member name to escape";
    }
  }
  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// Writes a list of objects straight into reply text, the bytes dump() would
// write for the same values, without building the values first: for lists
// of hundreds of rows, where building them cost more than the query. Takes
// the same add() calls as ObjectBuilder, so one member list can feed both.
class ObjectListWriter {
 public:
  ObjectListWriter();
  ~ObjectListWriter();
  ObjectListWriter(const ObjectListWriter&) = delete;
  ObjectListWriter& operator=(const ObjectListWriter&) = delete;

  // Starts the next object of the list; its members follow.
  ObjectListWriter& next();
  ObjectListWriter& add(MemberName key, std::string_view value);
  ObjectListWriter& add(MemberName key, const std::string& value) {
    return add(key, std::string_view(value));
  }
  ObjectListWriter& add(MemberName key, const char* value) {
    return add(key, std::string_view(value));
  }
  ObjectListWriter& add(MemberName key, std::int64_t value);
  ObjectListWriter& add(MemberName key, int value) {
    return add(key, static_cast<std::int64_t>(value));
  }
  ObjectListWriter& add(MemberName key, double value);
  ObjectListWriter& add(MemberName key, bool value);
  ObjectListWriter& add(MemberName key, std::nullptr_t);
  // A list of texts, as string_list_json would give it.
  ObjectListWriter& add(MemberName key, std::span<const std::string> texts);
  ObjectListWriter& add(MemberName key, const std::vector<std::string>& texts) {
    return add(key, std::span<const std::string>(texts));
  }
  // Anything else (nested lists and objects) goes through the value writer.
  ObjectListWriter& add(MemberName key, const OJson& value);
  template <typename T>
  ObjectListWriter& add(MemberName key, const std::optional<T>& value) {
    return value ? add(key, *value) : add(key, nullptr);
  }
  // The objects started so far.
  std::size_t count() const;
  // The finished list text.
  std::string done();
  // The same with the objects in `order` (positions in the order they were
  // written; one left out is dropped): for a list ranked after its rows were
  // read, so each row is written once, as it is read.
  std::string done(std::span<const std::size_t> order);

 private:
  struct Impl;
  void key(MemberName key);
  std::unique_ptr<Impl> impl_;
};

// Writes one object straight into reply text, the bytes dump() would write,
// for replies of a few dozen members where building the value first cost
// more than the work behind it. Takes the same add() calls as ObjectBuilder;
// object(key) opens an object member, whose members follow until end().
class ObjectWriter {
 public:
  ObjectWriter();
  ~ObjectWriter();
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;

  ObjectWriter& add(MemberName key, std::string_view value);
  ObjectWriter& add(MemberName key, const std::string& value) {
    return add(key, std::string_view(value));
  }
  ObjectWriter& add(MemberName key, const char* value) { return add(key, std::string_view(value)); }
  ObjectWriter& add(MemberName key, std::int64_t value);
  ObjectWriter& add(MemberName key, int value) {
    return add(key, static_cast<std::int64_t>(value));
  }
  ObjectWriter& add(MemberName key, double value);
  ObjectWriter& add(MemberName key, bool value);
  ObjectWriter& add(MemberName key, std::nullptr_t);
  ObjectWriter& add(MemberName key, std::span<const std::string> texts);
  ObjectWriter& add(MemberName key, const std::vector<std::string>& texts) {
    return add(key, std::span<const std::string>(texts));
  }
  ObjectWriter& add(MemberName key, const OJson& value);
  template <typename T>
  ObjectWriter& add(MemberName key, const std::optional<T>& value) {
    return value ? add(key, *value) : add(key, nullptr);
  }
  // Opens an object member; its members follow.
  ObjectWriter& object(MemberName key);
  // Closes the innermost open object member.
  ObjectWriter& end();
  // The finished text; object members still open are closed.
  std::string done();

 private:
  struct Impl;
  void key(MemberName key);
  std::unique_ptr<Impl> impl_;
};

// A number, or JSON null when it is NaN or infinite (JSON has no such values).
inline OJson finite_or_null(double v) { return std::isfinite(v) ? OJson(v) : OJson(nullptr); }
inline OJson finite_or_null(const std::optional<double>& v) {
  return v ? finite_or_null(*v) : OJson(nullptr);
}

// A body field that can be cleared: absent (keep), null (clear) or a value.
template <typename T>
struct Field {
  enum class State { Absent, Null, Value };
  State state = State::Absent;
  T value{};

  bool absent() const { return state == State::Absent; }
  bool is_null() const { return state == State::Null; }
  bool has_value() const { return state == State::Value; }
  // The value to store when present: nullopt for null.
  std::optional<T> as_optional() const {
    return has_value() ? std::optional<T>(value) : std::nullopt;
  }
  // The one rule of every PATCH for a column that can be cleared: absent
  // keeps the stored value, null clears it, a value replaces it.
  void apply_to(std::optional<T>& stored) const {
    if (!absent()) stored = as_optional();
  }
};

// Reads typed members out of one request object. The first problem is kept
// and reported as the 422 detail; later reads return defaults.
class Reader {
 public:
  explicit Reader(const Json& object) : obj_(object) {}

  std::string req_string(const char* key);
  std::optional<std::string> opt_string(const char* key);  // absent or null: nullopt
  Field<std::string> field_string(const char* key);

  std::int64_t req_int(const char* key);
  std::optional<std::int64_t> opt_int(const char* key);
  Field<std::int64_t> field_int(const char* key);

  double req_double(const char* key);
  std::optional<double> opt_double(const char* key);
  Field<double> field_double(const char* key);

  bool req_bool(const char* key);
  std::optional<bool> opt_bool(const char* key);
  Field<bool> field_bool(const char* key);

  std::optional<std::vector<std::string>> opt_string_list(const char* key);
  Field<std::vector<std::string>> field_string_list(const char* key);

  // The raw member, or null when absent.
  const Json* raw(const char* key) const;
  bool has(const char* key) const { return raw(key) != nullptr; }

  void fail(std::string message);
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  template <typename T>
  std::optional<T> convert(const char* key, const Json& v);
  const Json& obj_;
  std::string error_;
};

// Text naming a JSON value's type, as used in type errors.
std::string describe(const Json& v);

}  // namespace tavvik::json
