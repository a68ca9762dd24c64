#include "tavvik/http/server.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <string>

#include <httplib.h>

#include "tavvik/auth.h"
#include "tavvik/log.h"
#include "tavvik/util/text.h"

namespace tavvik::http {
namespace {

constexpr std::size_t kMaxPayload = std::size_t{5} * 1024 * 1024 * 1024;  // the import's limit and more
constexpr std::size_t kDrainLimit = 64 * 1024 * 1024;

Reply error_reply(const AppError& e) {
  e.log_if_needed();
  Reply r;
  r.status = e.http_status();
  r.content_type = "application/json";
  r.body = e.envelope_json();
  return r;
}

Reply rejection_reply(const Rejection& rej) {
  if (rej.body.empty()) {
    Reply r;
    r.status = rej.status;
    return r;
  }
  return Reply::text(rej.status, rej.body);
}

Reply empty(int status) {
  Reply r;
  r.status = status;
  return r;
}

const char* mime_for(std::string_view ext) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {"html", "text/html; charset=utf-8"}, {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"}, {"css", "text/css; charset=utf-8"},
      {"json", "application/json"}, {"webmanifest", "application/manifest+json"},
      {"svg", "image/svg+xml"}, {"png", "image/png"}, {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"}, {"webp", "image/webp"}, {"gif", "image/gif"},
      {"ico", "image/x-icon"}, {"woff", "font/woff"}, {"woff2", "font/woff2"},
      {"ttf", "font/ttf"}, {"txt", "text/plain; charset=utf-8"}, {"map", "application/json"},
      {"pdf", "application/pdf"}, {"wasm", "application/wasm"}};
  std::string lower = util::to_lower_ascii(ext);
  for (const auto& [e, t] : kTypes) {
    if (lower == e) return t;
  }
  return "application/octet-stream";
}

// A file of the built front end, or its index.html for app paths.
std::optional<Reply> static_reply(const std::filesystem::path& dir, std::string_view raw_path,
                                  bool fallback_not_found) {
  namespace fs = std::filesystem;
  std::string rel = util::percent_decode(raw_path, false);
  while (rel.starts_with('/')) rel.erase(0, 1);
  bool safe = rel.find('\0') == std::string::npos && rel.find('\\') == std::string::npos;
  for (std::string_view rest = rel; safe && !rest.empty();) {
    auto slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    if (seg == "..") safe = false;
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  fs::path file = dir / "index.html";
  std::error_code ec;
  bool found = rel.empty();
  if (safe && !rel.empty()) {
    fs::path candidate = dir / rel;
    if (fs::is_regular_file(candidate, ec)) {
      file = candidate;
      found = true;
    }
  }
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  Reply r;
  r.status = found || !fallback_not_found ? 200 : 404;
  r.content_type = mime_for(file.extension().string().empty() ? "" : file.extension().string().substr(1));
  r.file = file;
  // Hashed assets can be cached; the page itself must always be fresh.
  if (file.filename() == "index.html") r.header("Cache-Control", "no-cache");
  return r;
}

void write_reply(Reply reply, httplib::Response& res) {
  res.status = reply.status;
  for (auto& [name, value] : reply.headers) res.set_header(name, value);
  if (reply.file) {
    std::error_code ec;
    auto size = std::filesystem::file_size(*reply.file, ec);
    if (ec) {
      res.status = 500;
      return;
    }
    auto path = *reply.file;
    bool remove_after = reply.remove_file_after;
    auto stream = std::make_shared<std::ifstream>(path, std::ios::binary);
    res.set_content_provider(
        static_cast<std::size_t>(size), reply.content_type,
        [stream](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          std::vector<char> buf(std::min<std::size_t>(length, 256 * 1024));
          stream->seekg(static_cast<std::streamoff>(offset));
          stream->read(buf.data(), static_cast<std::streamsize>(buf.size()));
          auto got = stream->gcount();
          if (got <= 0) return false;
          sink.write(buf.data(), static_cast<std::size_t>(got));
          return true;
        },
        [path, remove_after](bool) {
          if (remove_after) {
            std::error_code rm;
            std::filesystem::remove(path, rm);
          }
        });
    return;
  }
  if (!reply.content_type.empty()) {
    res.set_content(std::move(reply.body), reply.content_type);
  } else if (!reply.body.empty()) {
    res.body = std::move(reply.body);
  }
}

}  // namespace

Reply failure_reply(const Failure& failure) {
  if (const auto* e = std::get_if<AppError>(&failure)) return error_reply(*e);
  return rejection_reply(std::get<Rejection>(failure));
}

std::shared_ptr<const Router> build_router() { return std::make_shared<Router>(api_routes()); }

HttpServer::HttpServer(ServerOptions options)
    : options_(std::move(options)),
      router_(options_.router ? options_.router : build_router()),
      server_(std::make_unique<httplib::Server>()) {
  install();
}

HttpServer::~HttpServer() { stop(); }

void HttpServer::install() {
  auto& svr = *server_;
  // httplib's default also sets SO_REUSEPORT, which lets a second process bind
  // the same port and take half the connections: keep only SO_REUSEADDR, so a
  // taken port fails the bind.
  svr.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*>(&yes), sizeof(yes));
  });
  svr.set_tcp_nodelay(true);
  svr.set_keep_alive_max_count(1000);
  svr.set_payload_max_length(kMaxPayload);
  svr.set_read_timeout(30, 0);
  svr.set_write_timeout(60, 0);
  svr.new_task_queue = [] { return new httplib::ThreadPool(64); };

  auto dispatch = [this](const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader* reader) {
    const auto started = std::chrono::steady_clock::now();
    // Replies go out uncompressed. The library compresses every text reply
    // the request accepts compressed, and browsers accept brotli even on
    // loopback: that took 0.2 s for a 140 KB list that is sent in a
    // millisecond as it is. So the offer is dropped before the library reads
    // it after the handler. The request object is the library's own, not const.
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    const std::string& target = req.target;
    const auto q = target.find('?');
    std::string raw_path = target.substr(0, q);
    if (raw_path.empty()) raw_path = "/";
    std::string raw_query = q == std::string::npos ? std::string() : target.substr(q + 1);
    const std::string method = req.method;
    if (log::enabled(log::Level::Debug)) {
      log::debug("request started method=" + method + " uri=" + log::redact_target(target) +
                 " version=" + req.version);
    }
    if (options_.on_request) options_.on_request(req, raw_path);

    RequestContext ctx(req, reader, raw_path, raw_query, {}, kBodyLimit);
    std::optional<RequestContext> routed;
    RequestContext* active = &ctx;
    Reply reply;
    bool cors = true;
    std::optional<Reply> outer;
    if (options_.outer_routes) outer = options_.outer_routes(ctx, method);
    if (outer) {
      reply = std::move(*outer);
      cors = false;
    } else if (method == "OPTIONS") {
      reply = empty(200);
      reply.header("access-control-allow-origin", "*");
      reply.header("access-control-allow-methods", "*");
      reply.header("access-control-allow-headers", "*");
      cors = false;
      reply.header("vary", "origin, access-control-request-method, access-control-request-headers");
    } else {
      const auto& token = options_.state.session_token;
      bool allowed = true;
      if (token && auth::is_guarded_path(raw_path)) {
        std::optional<std::string> auth_header;
        if (req.has_header("Authorization")) auth_header = req.get_header_value("Authorization");
        auto presented = auth::extract_bearer_or_query_token(auth_header, target);
        allowed = presented && auth::tokens_equal(*presented, *token);
      }
      if (!allowed) {
        reply = error_reply(AppError::unauthorized(std::string(auth::kUnauthorizedMessage)));
      } else if (raw_path == "/health") {
        if (method == "GET" || method == "HEAD") {
          reply = Reply::text(200, "ok");
        } else {
          reply = empty(405);
          reply.header("Allow", "GET,HEAD");
        }
      } else if (raw_path.starts_with("/api/v1/")) {
        auto m = router_->match(method, std::string_view(raw_path).substr(7));
        if (!m) {
          reply = empty(404);
        } else if (!m->route) {
          reply = empty(405);
          reply.header("Allow", m->allow);
        } else {
          routed.emplace(req, reader, raw_path, raw_query, std::move(m->raw_params),
                         m->route->body_limit);
          active = &*routed;
          routed->set_auth(AuthContext{});
          Outcome out = m->route->endpoint(options_.state, *routed);
          reply = out ? std::move(*out) : failure_reply(out.error());
        }
      } else if (options_.static_dir && (method == "GET" || method == "HEAD") &&
                 !raw_path.starts_with("/api/")) {
        auto r = static_reply(*options_.static_dir, raw_path, options_.static_fallback_not_found);
        reply = r ? std::move(*r) : empty(404);
      } else {
        reply = empty(404);
      }
    }
    if (cors) {
      reply.header("access-control-allow-origin", "*");
      reply.header("vary", "origin, access-control-request-method, access-control-request-headers");
    }
    // An unread body would be taken for the next request on this connection.
    if (reader && active->has_body() && !active->body_complete()) {
      const std::uint64_t length = req.has_header("Content-Length") ? req.get_header_value<std::uint64_t>("Content-Length") : kDrainLimit + 1;
      // Drained rather than cut off: a client still sending would lose the answer.
      if (!active->bytes_read() && length <= kDrainLimit) {
        RequestContext drain(req, reader, raw_path, raw_query, {}, kDrainLimit);
        if (!drain.stream_body([](const char*, std::size_t) { return true; })) {
          reply.header("Connection", "close");
        }
      } else {
        reply.header("Connection", "close");
      }
    }
    const int status = reply.status;
    write_reply(std::move(reply), res);
    if (status >= 500) {
      auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
      log::error("response failed classification=\"Status code: " + std::to_string(status) +
                 "\" latency=" + std::to_string(static_cast<long long>(ms)) + " ms uri=" +
                 log::redact_target(target));
    } else if (log::enabled(log::Level::Debug)) {
      log::debug("request finished status=" + std::to_string(status) + " uri=" + log::redact_target(target));
    }
  };

  const std::string all = R"([\s\S]*)";
  svr.Get(all, [dispatch](const httplib::Request& req, httplib::Response& res) { dispatch(req, res, nullptr); });
  svr.Options(all, [dispatch](const httplib::Request& req, httplib::Response& res) { dispatch(req, res, nullptr); });
  auto with_reader = [dispatch](const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) { dispatch(req, res, &reader); };
  svr.Post(all, with_reader);
  svr.Put(all, with_reader);
  svr.Patch(all, with_reader);
  svr.Delete(all, with_reader);
  svr.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    Reply r = error_reply(AppError::internal("unexpected failure"));
    write_reply(std::move(r), res);
  });
}

Result<int> HttpServer::bind(const std::string& host, int port) {
  bool ok = false;
  errno = 0;
  if (port == 0) {
    port_ = server_->bind_to_any_port(host);
    ok = port_ > 0;
  } else {
    ok = server_->bind_to_port(host, port);
    port_ = port;
  }
  if (!ok) {
    // httplib reports only false; errno still holds the reason (EADDRINUSE for a taken port).
    const int reason = errno;
    std::string text = "無法綁定連接埠: " + host + ":" + std::to_string(port);
    if (reason != 0) text += " (" + std::string(std::strerror(reason)) + ")";
    return std::unexpected(AppError::internal(text));
  }
  bound_ = true;
  return port_;
}

void HttpServer::start() {
  served_ = true;
  thread_ = std::thread([this] {
    errno = 0;
    server_->listen_after_bind();
    const int reason = errno;
    listen_done_ = true;
    if (!closed_ && options_.on_serving_ended) {
      options_.on_serving_ended(reason != 0 ? std::strerror(reason) : "the listener stopped accepting");
    }
  });
  // httplib ignores a stop() that comes before its loop runs, which would
  // leave the thread listening and stop() waiting for it forever.
  while (!server_->is_running() && !listen_done_) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

bool HttpServer::listen_blocking() {
  served_ = true;
  return server_->listen_after_bind();
}

void HttpServer::close() {
  closed_ = true;
  if (server_) server_->stop();
}

void HttpServer::stop() {
  if (!server_ || stopped_.exchange(true)) return;
  if (bound_ && !served_) {
    // httplib closes only a listener it runs: run it briefly so that the port
    // refuses connections instead of queueing them.
    start();
  }
  close();
  if (thread_.joinable()) thread_.join();
}

}  // namespace tavvik::http
