/*
 * Reads and checks the parts of a request for handlers: headers, body presence, the body itself
 * under a byte cap and an optional pace check, JSON and multipart content types, the path
 * parameter and query fields. stream_body and stream_multipart are the two body readers, and a
 * context allows only one of them, once (consumed_). Each refuses a declared Content-Length over
 * body_limit_ before reading and counts bytes as they arrive. Each records limit_exceeded_,
 * complete_ and bytes_read_ for the code that decides afterwards whether the connection can
 * continue. The JSON helpers build on stream_body and turn failures into Rejection values.
 * QueryReader splits the raw query once and keeps only the first failure of its typed getters.
 */
#include "tavvik/http/request.h"

#include <charconv>
#include <cmath>
#include <mutex>
#include <string>

#include <cctype>

#include "tavvik/util/text.h"

#include "http/pace.h"

namespace tavvik::http {
namespace {

// The media type without parameters, lower-cased.
std::string mime_essence(std::string_view content_type) {
  // Example: " Application/JSON ; charset=utf-8" becomes "application/json".
  auto semi = content_type.find(';');
  std::string_view essence = content_type.substr(0, semi);
  while (!essence.empty() && (essence.back() == ' ' || essence.back() == '\t'))
    essence.remove_suffix(1);
  while (!essence.empty() && (essence.front() == ' ' || essence.front() == '\t'))
    essence.remove_prefix(1);
  return util::to_lower_ascii(essence);
}

bool is_json_content_type(std::string_view content_type) {
  std::string essence = mime_essence(content_type);
  if (essence == "application/json") return true;
  // "application/problem+json" is accepted as well; "text/json" is not.
  return essence.starts_with("application/") && essence.ends_with("+json");
}

std::optional<std::size_t> content_length(const httplib::Request& req) {
  if (!req.has_header("Content-Length")) return std::nullopt;
  std::string v = req.get_header_value("Content-Length");
  std::size_t n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // Whole-value decimal only: "12abc", "-1", "+5" or a value too large for size_t count as no
  // length at all.
  if (ec != std::errc() || p != v.data() + v.size()) return std::nullopt;
  return n;
}

}  // namespace

Rejection length_limit_rejection() {
  return Rejection{413, "Failed to buffer the request body: length limit exceeded"};
}

Rejection broken_body_rejection() {
  return Rejection{400, "Failed to buffer the request body: connection error"};
}

std::optional<std::string> RequestContext::header(const char* name) const {
  if (!req_.has_header(name)) return std::nullopt;
  return req_.get_header_value(name);
}

bool RequestContext::has_body() const {
  // A Content-Length of 0 means no body. A missing or unparsable length falls back to whether any
  // Transfer-Encoding header is present.
  if (auto n = content_length(req_)) return *n > 0;
  return req_.has_header("Transfer-Encoding");
}

std::optional<std::uint64_t> RequestContext::declared_length() const {
  return content_length(req_);
}

namespace {
// Guards pace_for_tests, which tests set while request threads read it.
std::mutex pace_mutex;
std::optional<BodyPace> pace_for_tests;

BodyPace body_pace() {
  std::lock_guard lock(pace_mutex);
  return pace_for_tests.value_or(BodyPace{});
}
}  // namespace

void set_body_pace_for_tests(std::optional<BodyPace> pace) {
  std::lock_guard lock(pace_mutex);
  pace_for_tests = pace;
}

std::string too_slow_text() {
  const BodyPace pace = body_pace();
  // The window is shown in whole seconds and the byte count in whole KiB, both rounded down; a
  // 1500 ms window shows as 1 second.
  return "上傳速度過慢，" + std::to_string(pace.window.count() / 1000) + " 秒內收到不足 " +
         std::to_string(pace.bytes >> 10) + " KiB，已中斷";
}

void RequestContext::keep_pace() {
  paced_ = true;
  // Pacing counts from here, so time spent before keep_pace() is never charged to the body.
  pace_ = body_pace();
  window_start_ = std::chrono::steady_clock::now();
  window_bytes_ = 0;
}

bool keeps_pace(const BodyPace& pace, std::uint64_t bytes, std::chrono::nanoseconds elapsed) {
  // Within the first window any byte count keeps pace.
  if (elapsed < pace.window) return true;
  // With no window there is no rate to scale: the body must simply have brought pace.bytes.
  if (pace.window.count() <= 0) return bytes >= pace.bytes;
  // Behind when even one more window's bytes would not make up the rate
  // since the start.
  using Seconds = std::chrono::duration<long double>;
  // Worked example: at 64 KiB per 10 s window and 30 s elapsed, owed is 192 KiB. The body keeps
  // pace with 128 KiB or more, because one window's 64 KiB of slack is added.
  const long double owed = static_cast<long double>(pace.bytes) *
                           std::chrono::duration_cast<Seconds>(elapsed).count() /
                           std::chrono::duration_cast<Seconds>(pace.window).count();
  return static_cast<long double>(bytes) + static_cast<long double>(pace.bytes) >= owed;
}

// The window's start is the body's, and its bytes all the body brought.
bool RequestContext::on_pace(std::size_t len) {
  // Unpaced contexts never fail on speed.
  if (!paced_) return true;
  window_bytes_ += len;
  if (keeps_pace(pace_, window_bytes_, std::chrono::steady_clock::now() - window_start_)) {
    return true;
  }
  // Records that the read stopped on pace, which the limit_exceeded_ flag does not tell.
  too_slow_ = true;
  return false;
}

void RequestContext::watch_part(const httplib::MultipartFormData& part) const {
  if (!watcher_) return;
  // Each field ends in a NUL, which none holds: no two parts' headers read alike.
  for (const std::string* field : {&part.name, &part.filename, &part.content_type}) {
    // The watcher (the body digest, when set) sees part headers as well as contents, so two bodies
    // whose parts differ only in name, filename or type digest differently.
    watcher_(*field);
    watcher_(std::string_view("\0", 1));
  }
}

bool RequestContext::stream_body(const std::function<bool(const char*, std::size_t)>& receiver) {
  // A second read of the same context fails at once without touching the connection.
  if (consumed_) return false;
  consumed_ = true;
  // Example: with a 1 MiB cap, a Content-Length of 2 MiB fails here before a single byte is read.
  if (auto n = content_length(req_); n && *n > body_limit_) {
    limit_exceeded_ = true;
    return false;
  }
  if (!reader_) {
    // httplib has already read bodies of methods without a reader.
    if (req_.body.size() > body_limit_) {
      limit_exceeded_ = true;
      return false;
    }
    complete_ = true;
    if (watcher_) watcher_(req_.body);
    // An empty body succeeds without calling the receiver.
    return req_.body.empty() || receiver(req_.body.data(), req_.body.size());
  }
  std::size_t total = 0;
  // The order is cap, pace, watcher, then receiver, so bytes past the cap never reach the watcher
  // or receiver. total includes the piece before the check, so a piece that crosses the cap is
  // refused whole.
  auto limited = [&](const char* data, std::size_t len) {
    total += len;
    if (total > body_limit_) {
      limit_exceeded_ = true;
      return false;
    }
    if (!on_pace(len)) return false;
    if (watcher_) watcher_(std::string_view(data, len));
    return receiver(data, len);
  };
  // Set before reading, so even a read that fails part-way counts as having taken bytes off the
  // connection.
  bytes_read_ = true;
  // httplib parses every multipart/form-data body as such and has no plain
  // reader for it; the part contents are what a plain read would want anyway.
  if (req_.is_multipart_form_data()) {
    // Part headers go only to the watcher here; part contents go through limited like a plain
    // body.
    complete_ = (*reader_)(
        [this](const httplib::MultipartFormData& part) {
          watch_part(part);
          return true;
        },
        limited);
  } else {
    complete_ = (*reader_)(limited);
  }
  return complete_;
}

std::expected<std::string, Rejection> RequestContext::read_body() {
  std::string body;
  bool ok = stream_body([&](const char* data, std::size_t len) {
    body.append(data, len);
    return true;
  });
  if (!ok) {
    // Only the cap gives 413; a pace stop, a broken connection or a repeated read all give 400.
    if (limit_exceeded_) return std::unexpected(length_limit_rejection());
    return std::unexpected(broken_body_rejection());
  }
  return body;
}

bool RequestContext::stream_multipart(const httplib::MultipartContentHeader& on_header,
                                      const httplib::ContentReceiver& on_data) {
  // Needs a reader: a body the library has already read cannot be streamed as parts.
  if (consumed_ || !reader_) return false;
  consumed_ = true;
  if (auto n = content_length(req_); n && *n > body_limit_) {
    limit_exceeded_ = true;
    return false;
  }
  std::size_t total = 0;
  bytes_read_ = true;
  auto watched_header = [&](const httplib::MultipartFormData& part) {
    watch_part(part);
    return on_header(part);
  };
  complete_ = (*reader_)(watched_header, [&](const char* data, std::size_t len) {
    total += len;
    if (total > body_limit_) {
      limit_exceeded_ = true;
      return false;
    }
    if (!on_pace(len)) return false;
    if (watcher_) watcher_(std::string_view(data, len));
    return on_data(data, len);
  });
  return complete_;
}

Rejection deserialize_rejection(const std::string& detail) {
  return Rejection{422, "Failed to deserialize the JSON body into the target type: " + detail};
}

Rejection json_syntax_rejection(const std::string& detail) {
  return Rejection{400, "Failed to parse the request body as JSON: " + detail};
}

std::expected<Path, Rejection> extract_path(RequestContext& ctx) {
  // Only the first raw parameter is decoded; a route without parameters gets an empty Path.
  if (ctx.raw_params().empty()) return Path{};
  std::string decoded = util::percent_decode(ctx.raw_params().front(), false);
  if (!util::is_valid_utf8(decoded)) {
    return std::unexpected(
        Rejection{400, "Invalid URL: Cannot parse `" + ctx.raw_params().front() +
                           "` to a `String`: the percent-decoded value is not valid UTF-8"});
  }
  return Path{std::move(decoded)};
}

std::expected<std::string, Rejection> read_json_text(RequestContext& ctx) {
  auto content_type = ctx.header("Content-Type");
  // A missing Content-Type is refused like a wrong one.
  if (!content_type || !is_json_content_type(*content_type)) {
    return std::unexpected(
        Rejection{415, "Expected request with `Content-Type: application/json`"});
  }
  return ctx.read_body();
}

std::expected<void, Rejection> stream_json_text(
    RequestContext& ctx, const std::function<bool(const char*, std::size_t)>& receiver) {
  auto content_type = ctx.header("Content-Type");
  if (!content_type || !is_json_content_type(*content_type)) {
    return std::unexpected(
        Rejection{415, "Expected request with `Content-Type: application/json`"});
  }
  if (ctx.stream_body(receiver)) return {};
  if (ctx.limit_exceeded()) return std::unexpected(length_limit_rejection());
  return std::unexpected(Rejection{400, "Failed to buffer the request body: connection error"});
}

std::expected<json::Json, Rejection> extract_json_value(RequestContext& ctx, bool optional,
                                                        bool* absent) {
  auto content_type = ctx.header("Content-Type");
  // Only a request with no Content-Type at all counts as absent. One with a non-JSON type still
  // goes on and is refused with 415.
  if (optional && !content_type) {
    *absent = true;
    return json::Json();
  }
  auto body = read_json_text(ctx);
  if (!body) return std::unexpected(body.error());
  auto parsed = json::parse_strict(*body);
  if (!parsed) {
    // Malformed JSON gives 400; well-formed JSON that parse_strict rejects otherwise gives 422.
    if (parsed.error().syntax) {
      return std::unexpected(json_syntax_rejection(parsed.error().message));
    }
    return std::unexpected(deserialize_rejection(parsed.error().message));
  }
  return std::move(*parsed);
}

std::expected<Multipart, Rejection> extract_multipart(RequestContext& ctx) {
  static const Rejection kBoundary{400, "Invalid `boundary` for `multipart/form-data` request"};
  auto content_type = ctx.header("Content-Type");
  if (!content_type || mime_essence(*content_type) != "multipart/form-data") {
    return std::unexpected(kBoundary);
  }
  auto pos = content_type->find("boundary=");
  if (pos == std::string::npos) return std::unexpected(kBoundary);
  // Example: `multipart/form-data; boundary="ab"; x=1` gives ab. The text after "boundary=" is cut
  // at the next ';' and one pair of surrounding quotes is stripped.
  std::string boundary = content_type->substr(pos + 9);
  if (auto semi = boundary.find(';'); semi != std::string::npos) boundary.resize(semi);
  if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"') {
    boundary = boundary.substr(1, boundary.size() - 2);
  }
  if (boundary.empty()) return std::unexpected(kBoundary);
  return Multipart{&ctx, std::move(boundary)};
}

// ---- query ----

QueryReader::QueryReader(std::string_view raw_query) {
  // Example: "a=1&&b" gives (a,"1") and (b,""): empty pieces are skipped, and a piece without '='
  // has an empty value.
  while (!raw_query.empty()) {
    auto amp = raw_query.find('&');
    std::string_view piece = raw_query.substr(0, amp);
    if (!piece.empty()) {
      auto eq = piece.find('=');
      std::string key = util::percent_decode(piece.substr(0, eq), true);
      std::string value = eq == std::string_view::npos
                              ? std::string()
                              : util::percent_decode(piece.substr(eq + 1), true);
      pairs_.emplace_back(std::move(key), std::move(value));
    }
    if (amp == std::string_view::npos) break;
    raw_query = raw_query.substr(amp + 1);
  }
}

void QueryReader::fail(std::string message) {
  // Only the first failure is kept; later ones are ignored.
  if (error_.empty()) error_ = std::move(message);
}

const std::string* QueryReader::find(const char* key) {
  // Scans every pair, so a key given twice fails even when both values are equal, and the getter
  // then returns nullopt.
  const std::string* found = nullptr;
  for (const auto& [k, v] : pairs_) {
    if (k == key) {
      if (found) {
        fail(std::string("duplicate field `") + key + "`");
        return nullptr;
      }
      found = &v;
    }
  }
  return found;
}

std::optional<std::string> QueryReader::opt_string(const char* key) {
  const std::string* v = find(key);
  if (!v) return std::nullopt;
  if (!util::is_valid_utf8(*v)) {
    fail(std::string(key) + ": invalid UTF-8");
    return std::nullopt;
  }
  return *v;
}

std::optional<std::int64_t> QueryReader::opt_int(const char* key) {
  const std::string* v = find(key);
  if (!v) return std::nullopt;
  std::int64_t n = 0;
  const char* begin = v->data();
  // One leading '+' is skipped because from_chars refuses it: "+5" gives 5, while "++5", "", "1.0"
  // and values outside int64 fail.
  if (!v->empty() && *begin == '+') ++begin;
  auto [p, ec] = std::from_chars(begin, v->data() + v->size(), n);
  if (v->empty() || ec != std::errc() || p != v->data() + v->size()) {
    fail(std::string(key) + ": invalid digit found in string");
    return std::nullopt;
  }
  return n;
}

std::optional<double> QueryReader::opt_double(const char* key) {
  const std::string* v = find(key);
  if (!v) return std::nullopt;
  double d = 0;
  // No '+' is skipped here, so "+1.5" fails. Forms from_chars accepts, such as "1e3", "inf" or
  // "nan", pass.
  auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), d);
  if (v->empty() || ec != std::errc() || p != v->data() + v->size()) {
    fail(std::string(key) + ": invalid float literal");
    return std::nullopt;
  }
  return d;
}

std::optional<bool> QueryReader::opt_bool(const char* key) {
  const std::string* v = find(key);
  if (!v) return std::nullopt;
  // Only these exact lower-case spellings count; "True" and "1" fail.
  if (*v == "true") return true;
  if (*v == "false") return false;
  fail(std::string(key) + ": provided string was not `true` or `false`");
  return std::nullopt;
}

}  // namespace tavvik::http
