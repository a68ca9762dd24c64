#pragma once
// The server task shared by the desktop host and tavvik-server: build the
// state, then serve the router on a listener.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tavvik/error.h"
#include "tavvik/services/due_reminder_loop.h"
#include "tavvik/state.h"

namespace tavvik {

namespace http {
class HttpServer;
}

struct ServerTaskOptions {
  std::filesystem::path data_dir;
  std::string host = "127.0.0.1";
  int port = 0;
  std::optional<std::string> session_token;
  // The on-disk front end: kept in the state for the LAN server and, when
  // `serve_web_dist` is set, also served at "/" by this server.
  std::optional<std::filesystem::path> web_dist_dir;
  bool serve_web_dist = true;
  bool is_mobile = false;
  // Shows due reminders: set, serve() starts the due-reminder loop once the
  // state exists; unset, there is no loop.
  services::notifications::ShowNotification show_due_reminder;
};

class ServerTask {
 public:
  // bind, then serve().
  static Result<std::unique_ptr<ServerTask>> start(const ServerTaskOptions& options);
  // Only binds the listener, so its address is known before the database
  // opens; nothing is answered until serve().
  static Result<std::unique_ptr<ServerTask>> bind(const ServerTaskOptions& options);
  // Takes the data folder's lock now rather than as serve()'s first step, so
  // that the caller learns before it touches the folder itself whether the
  // folder is this server's. Internal kDataFolderInUse when another server
  // holds it; on any failure the listener is closed and serve() must not be
  // called. Call at most once, before serve().
  Result<void> lock_data_folder();
  // init_state, start the due-reminder loop (when a way to show reminders was
  // given), then serve on a thread of its own. On failure the listener is
  // closed (connections are refused). Call once, from one thread.
  Result<void> serve();
  ~ServerTask();

  const AppState& state() const { return state_; }
  std::string base_url() const;
  int port() const { return port_; }
  // Stops serving and ends the due-reminder loop (after a scan under way).
  void stop();

 private:
  ServerTask() = default;
  AppState state_;
  ServerTaskOptions options_;
  std::string host_;
  int port_ = 0;
  std::unique_ptr<http::HttpServer> server_;
  std::unique_ptr<services::notifications::DueReminderLoop> reminders_;
  // Taken by lock_data_folder() until serve() hands it to the state.
  std::shared_ptr<util::FolderLock> folder_lock_;
};

// Raises this process's soft limit on open descriptors to its hard limit. A
// desktop session's soft limit is often 1,024, which a crowd of connections
// fills, and the servers' waiting rooms are bounded by it. Called first by
// each program that serves (tavvik-server, the desktop host).
void raise_descriptor_limit();

// 32 bytes from the OS random source as 64 lower-case hex characters.
std::string new_session_token();

}  // namespace tavvik
