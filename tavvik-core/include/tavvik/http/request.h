#pragma once
// Request context and extractors. Extractors run before a handler and answer
// the plain-text rejections; handlers only ever see well-formed inputs.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>

#include "tavvik/auth.h"
#include "tavvik/json/json.h"

namespace tavvik::http {

inline constexpr std::size_t kBodyLimit = 16 * 1024 * 1024;

// A framework answer given instead of a handler (plain text, or empty).
struct Rejection {
  int status = 400;
  std::string body;
};

// The slowest a body that holds room on the disk may arrive: at least
// `bytes` in each `window`. One slower is cut, so that a stalled client
// cannot keep the room it holds from the other writers.
struct BodyPace {
  std::chrono::milliseconds window{10'000};
  std::uint64_t bytes = std::uint64_t{640} << 10;
};
// Tests: another pace; nothing: the default.
void set_body_pace_for_tests(std::optional<BodyPace> pace);
// "上傳速度過慢，10 秒內收到不足 640 KiB，已中斷": why such a body was cut.
std::string too_slow_text();

class RequestContext {
 public:
  RequestContext(const httplib::Request& req, const httplib::ContentReader* reader,
                 std::string raw_path, std::string raw_query, std::vector<std::string> raw_params,
                 std::size_t body_limit)
      : req_(req),
        reader_(reader),
        raw_path_(std::move(raw_path)),
        raw_query_(std::move(raw_query)),
        raw_params_(std::move(raw_params)),
        body_limit_(body_limit) {}

  const httplib::Request& request() const { return req_; }
  const std::string& raw_path() const { return raw_path_; }
  const std::string& raw_query() const { return raw_query_; }
  const std::vector<std::string>& raw_params() const { return raw_params_; }
  std::size_t body_limit() const { return body_limit_; }
  std::optional<std::string> header(const char* name) const;
  const AuthContext& auth() const { return auth_; }
  void set_auth(AuthContext a) { auth_ = std::move(a); }
  // For routes matched outside the API router: their parameters and limit.
  void route_to(std::vector<std::string> raw_params, std::size_t body_limit) {
    raw_params_ = std::move(raw_params);
    body_limit_ = body_limit;
  }

  // Whether the request announces a body (a length above zero, or chunks).
  bool has_body() const;
  // The body's announced length (a well-formed Content-Length), if any.
  std::optional<std::uint64_t> declared_length() const;
  // Reads the whole body within the limit; 413 past it.
  std::expected<std::string, Rejection> read_body();
  // Streams the body through `receiver` (false stops it); false when the
  // stream failed or passed the limit.
  bool stream_body(const std::function<bool(const char*, std::size_t)>& receiver);
  // Streams a multipart body; the callbacks as httplib's.
  bool stream_multipart(const httplib::MultipartContentHeader& on_header,
                        const httplib::ContentReceiver& on_data);
  // Every piece of the body a handler is given also goes to `watcher` (a
  // multipart body's part names and file names before their contents): what
  // a repeat of the request must bring again.
  void watch_body(std::function<void(std::string_view)> watcher) { watcher_ = std::move(watcher); }
  // From now on the body must keep BodyPace; a read that falls behind it
  // stops as a failed one, and too_slow() tells so.
  void keep_pace();
  bool too_slow() const { return too_slow_; }
  bool body_consumed() const { return consumed_; }
  bool limit_exceeded() const { return limit_exceeded_; }
  // Whether any of the body was taken off the connection (a body refused by
  // its announced length was not, and can still be drained).
  bool bytes_read() const { return bytes_read_; }
  // The answer goes out before the unread body, which is then not drained:
  // the connection closes after the answer.
  void answer_before_body() { answer_first_ = true; }
  bool answers_before_body() const { return answer_first_; }
  // Whether the body was read to its end (a stopped or failed read was not).
  bool body_complete() const { return complete_; }

 private:
  const httplib::Request& req_;
  const httplib::ContentReader* reader_;
  std::string raw_path_;
  std::string raw_query_;
  std::vector<std::string> raw_params_;
  std::size_t body_limit_;
  AuthContext auth_;
  bool consumed_ = false;
  bool limit_exceeded_ = false;
  bool bytes_read_ = false;
  bool answer_first_ = false;
  bool complete_ = false;
  // Whether the body is held to a pace, when it began and all it brought.
  bool paced_ = false;
  bool too_slow_ = false;
  BodyPace pace_;
  std::chrono::steady_clock::time_point window_start_;
  std::uint64_t window_bytes_ = 0;
  std::function<void(std::string_view)> watcher_;
  bool on_pace(std::size_t len);
  void watch_part(const httplib::MultipartFormData& part) const;
};

// ---- extractor types ----

// The route's one path parameter, percent-decoded ({id} or {filename}).
struct Path {
  std::string value;
};

// A JSON body read into T through `static T T::from_json(json::Reader&)`.
template <typename T>
struct Body {
  T value;
};

// A JSON body that may be absent: without Content-Type it is not read.
template <typename T>
struct OptionalBody {
  std::optional<T> value;
};

// Query string parameters, decoded, read into T through `T::from_query`.
class QueryReader {
 public:
  explicit QueryReader(std::string_view raw_query);
  std::optional<std::string> opt_string(const char* key);
  std::optional<std::int64_t> opt_int(const char* key);
  std::optional<double> opt_double(const char* key);
  std::optional<bool> opt_bool(const char* key);
  void fail(std::string message);
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  const std::string* find(const char* key);
  std::vector<std::pair<std::string, std::string>> pairs_;
  std::string error_;
};

template <typename T>
struct Query {
  T value;
};

// A multipart/form-data body with a boundary, streamed by the handler.
struct Multipart {
  RequestContext* ctx = nullptr;
  std::string boundary;  // as the Content-Type gives it, unquoted
  bool read(const httplib::MultipartContentHeader& on_header,
            const httplib::ContentReceiver& on_data) const {
    return ctx->stream_multipart(on_header, on_data);
  }
};

// The raw request, for handlers that need headers or the body stream.
struct Raw {
  RequestContext* ctx = nullptr;
};

template <typename T>
struct Extractor;

// The 413 of a body past its route's limit.
Rejection length_limit_rejection();
// The 400 of a body whose stream broke off.
Rejection broken_body_rejection();

std::expected<Path, Rejection> extract_path(RequestContext& ctx);
// The body's text after the JSON content-type check (415), within the limit.
std::expected<std::string, Rejection> read_json_text(RequestContext& ctx);
// The same checks, with the body handed to `receiver` piece by piece instead
// of gathered (a false from it ends the read as a broken stream).
std::expected<void, Rejection> stream_json_text(
    RequestContext& ctx, const std::function<bool(const char*, std::size_t)>& receiver);
std::expected<json::Json, Rejection> extract_json_value(RequestContext& ctx, bool optional,
                                                        bool* absent);
std::expected<Multipart, Rejection> extract_multipart(RequestContext& ctx);
Rejection deserialize_rejection(const std::string& detail);
// The 400 of a body that is not JSON.
Rejection json_syntax_rejection(const std::string& detail);

template <>
struct Extractor<Path> {
  static std::expected<Path, Rejection> extract(RequestContext& ctx) { return extract_path(ctx); }
};

template <>
struct Extractor<AuthContext> {
  static std::expected<AuthContext, Rejection> extract(RequestContext& ctx) { return ctx.auth(); }
};

template <>
struct Extractor<Multipart> {
  static std::expected<Multipart, Rejection> extract(RequestContext& ctx) {
    return extract_multipart(ctx);
  }
};

template <>
struct Extractor<Raw> {
  static std::expected<Raw, Rejection> extract(RequestContext& ctx) { return Raw{&ctx}; }
};

// A parsed body read into T, or the 422 rejection.
template <typename T>
std::expected<T, Rejection> read_json_object(const json::Json& v) {
  if (!v.is_object()) {
    return std::unexpected(
        deserialize_rejection("invalid type: " + json::describe(v) + ", expected a JSON object"));
  }
  json::Reader reader(v);
  T value = T::from_json(reader);
  if (!reader.ok()) return std::unexpected(deserialize_rejection(reader.error()));
  return value;
}

template <typename T>
struct Extractor<Body<T>> {
  static std::expected<Body<T>, Rejection> extract(RequestContext& ctx) {
    auto v = extract_json_value(ctx, false, nullptr);
    if (!v) return std::unexpected(v.error());
    auto value = read_json_object<T>(*v);
    if (!value) return std::unexpected(value.error());
    return Body<T>{std::move(*value)};
  }
};

template <typename T>
struct Extractor<OptionalBody<T>> {
  static std::expected<OptionalBody<T>, Rejection> extract(RequestContext& ctx) {
    bool absent = false;
    auto v = extract_json_value(ctx, true, &absent);
    if (!v) return std::unexpected(v.error());
    if (absent) return OptionalBody<T>{};
    auto value = read_json_object<T>(*v);
    if (!value) return std::unexpected(value.error());
    return OptionalBody<T>{std::move(*value)};
  }
};

template <typename T>
struct Extractor<Query<T>> {
  static std::expected<Query<T>, Rejection> extract(RequestContext& ctx) {
    QueryReader reader(ctx.raw_query());
    T value = T::from_query(reader);
    if (!reader.ok()) {
      return std::unexpected(
          Rejection{400, "Failed to deserialize query string: " + reader.error()});
    }
    return Query<T>{std::move(value)};
  }
};

}  // namespace tavvik::http
