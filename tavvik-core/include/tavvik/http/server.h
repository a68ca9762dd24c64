#pragma once
// Serves the router over cpp-httplib with the layers every request passes:
// tracing, CORS, body limit, token rule, routes.

#include <atomic>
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
class Server;
}

namespace tavvik::http {

struct ServerOptions {
  AppState state;  // its session_token is the token the rule requires
  // Serves these files for paths no route takes (index.html for unknown ones).
  std::optional<std::filesystem::path> static_dir;
  // Answers that index.html fallback with 404 instead of 200 (the LAN server).
  bool static_fallback_not_found = false;
  // Runs first for every request; an answer here skips every layer (the LAN
  // server's own routes use it).
  std::function<std::optional<Reply>(RequestContext&, std::string_view method)> outer_routes;
  // The routes under /api/v1; the full table when unset (tests give their own).
  std::shared_ptr<const Router> router;
  // Called for every request before anything else (activity tracking).
  std::function<void(const httplib::Request&, std::string_view raw_path)> on_request;
  // Called on the serving thread when serving ends by itself, not through
  // close() or stop(), with the reason as text.
  std::function<void(const std::string& reason)> on_serving_ended;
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
  // Closes the listening socket and ends keep-alive connections after their
  // current request; returns at once.
  void close();
  // close(), then waits for the requests in progress and the threads; also
  // closes a listener that was bound but never served. Only the first call acts.
  void stop();
  int port() const { return port_; }

 private:
  void install();
  ServerOptions options_;
  std::shared_ptr<const Router> router_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool bound_ = false;
  std::atomic<bool> served_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> closed_{false};
  std::atomic<bool> listen_done_{false};
};

// GET /health, the API under /api/v1 and the layers, for one state.
std::shared_ptr<const Router> build_router();

}  // namespace tavvik::http
