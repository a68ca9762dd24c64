#pragma once
// Serves the router with the layers every request passes: tracing, CORS,
// body limit, token rule, routes. One event thread holds every connection
// while it waits for a request head, so slow or idle clients cost no worker;
// a complete head goes to a worker that runs cpp-httplib's request
// processing on it. No body byte is read before the route is known and the
// request is authorised. While an import holds the journal's write lock, a
// request to a route that writes the journal waits in the intake instead.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "tavvik/error.h"
#include "tavvik/http/router.h"
#include "tavvik/state.h"

namespace httplib {
struct Request;
}

namespace tavvik::http {

// Routes under a path prefix that a server carries besides the API (the LAN
// server's own), with the check that guards them.
struct PrefixRoutes {
  std::string prefix;  // "/lan-sync/"; route paths include it
  std::shared_ptr<const Router> router;
  // Runs before any body is read; its error is the answer.
  std::function<Result<void>(const RequestContext&)> guard;
};

// What a connection may cost before it has sent a whole request head.
struct ConnectionLimits {
  // A kept-alive or new connection that sends nothing for this long is closed.
  std::chrono::milliseconds idle_timeout{5000};
  // A head must be complete this long after its first byte.
  std::chrono::milliseconds head_timeout{5000};
  std::size_t max_head_bytes = 64 * 1024;
  std::size_t max_header_lines = 100;
  // Requests served at once, a worker each however they arrive; past it, a
  // request whose head is complete waits, in the order it came, for the next
  // worker that frees.
  int workers = 64;
  // Workers kept waiting once the server is quiet; the rest end.
  int idle_workers = 4;
  // The descriptor limit the room's bound derives from; 0: the process's
  // soft limit when the server is made (tests give a low one).
  std::uint64_t descriptor_limit = 0;
};

struct ServerOptions {
  AppState state;  // its session_token is the token the rule requires
  // Serves these files for paths no route takes (index.html for unknown ones).
  std::optional<std::filesystem::path> static_dir;
  // Answers that index.html fallback with 404 instead of 200 (the LAN server).
  bool static_fallback_not_found = false;
  // Served before every layer, without CORS (the LAN server's own routes).
  std::optional<PrefixRoutes> own_routes;
  // The routes under /api/v1; the full table when unset (tests give their own).
  std::shared_ptr<const Router> router;
  // Called for every request before anything else (activity tracking).
  std::function<void(const httplib::Request&, std::string_view raw_path)> on_request;
  // Called on the serving thread when serving ends by itself, not through
  // close() or stop(), with the reason as text.
  std::function<void(const std::string& reason)> on_serving_ended;
  ConnectionLimits limits;
};

class HttpServer {
 public:
  explicit HttpServer(ServerOptions options);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;

  // Binds host:port (0 picks a free port); gives the bound port.
  Result<int> bind(const std::string& host, int port);
  // Replaces the state requests see; only before start() (the listener may be
  // bound before the state exists).
  void set_state(AppState state) { options_.state = std::move(state); }
  // Serves on a thread of its own until stop().
  void start();
  // Serves on the calling thread until stop().
  bool listen_blocking();
  // Closes the listening socket and every connection waiting for a request;
  // connections in a request end after it. Returns at once.
  void close();
  // close(), then waits for the requests in progress and the threads; also
  // closes a listener that was bound but never served. Only the first call acts.
  void stop();
  int port() const { return port_; }
  // Worker threads alive, busy or waiting; for tests.
  int worker_count() const;
  // Requests waiting in the intake for an import's write lock to end; for tests.
  int waiting_writes() const;

 private:
  struct Transport;
  ServerOptions options_;
  std::shared_ptr<const Router> router_;
  std::unique_ptr<Transport> transport_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> stopped_{false};
};

// GET /health, the API under /api/v1 and the layers, for one state.
std::shared_ptr<const Router> build_router();

}  // namespace tavvik::http
