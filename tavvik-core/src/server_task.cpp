#include "tavvik/server_task.h"

#include <array>
#include <cstdio>
#include <mutex>
#include <string>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <openssl/rand.h>
#include <sys/resource.h>

#include "tavvik/http/server.h"
#include "tavvik/log.h"
#include "tavvik/sync/lan.h"

#include "util/files.h"

namespace tavvik {

std::string new_session_token() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // Never run with a guessable token.
    log::error("random source unavailable");
    std::abort();
  }
  std::string out;
  out.reserve(64);
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  const rlim_t was = limit.rlim_cur;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    log::warn("could not raise the descriptor limit from " + std::to_string(was));
  }
}

Result<std::unique_ptr<ServerTask>> ServerTask::start(const ServerTaskOptions& options) {
  auto task = TRY(bind(options));
  TRY_VOID(task->serve());
  return task;
}

namespace {

// Replies of a megabyte or more (the ledger CSV, long lists) are built and
// freed on every call. By default glibc maps each such buffer afresh and
// hands it back when freed, so every call pays a page fault per 4 KB it
// writes, which on a virtual machine cost more than building the reply.
// Buffers below 32 MB come from the heap instead, and up to 64 MB of freed
// heap is kept for the next call. glibc would give busy threads arenas of
// their own, and it shrinks none but the main one while its free top is under
// that 64 MB (malloc_trim neither): after a load run the other arenas kept
// their high-water mark. So all threads share the main arena, which the
// server trims once it is idle; large replies took no longer with it.
void keep_reply_buffers() {
#ifdef __GLIBC__
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_ARENA_MAX, 1);
  });
#endif
}

}  // namespace

Result<std::unique_ptr<ServerTask>> ServerTask::bind(const ServerTaskOptions& options) {
  keep_reply_buffers();
  std::unique_ptr<ServerTask> task(new ServerTask());
  task->options_ = options;
  task->host_ = options.host;
  http::ServerOptions so;
  if (options.serve_web_dist && options.web_dist_dir) so.static_dir = options.web_dist_dir;
  // Nothing restarts it: the API stays unreachable until the program starts again.
  so.on_serving_ended = [](const std::string& reason) {
    log::error("Embedded HTTP server exited: " + reason);
  };
  task->server_ = std::make_unique<http::HttpServer>(std::move(so));
  task->port_ = TRY(task->server_->bind(options.host, options.port));
  return task;
}

Result<void> ServerTask::lock_data_folder() {
  auto lock = tavvik::lock_data_folder(options_.data_dir);
  if (!lock) {
    server_->stop();
    return std::unexpected(lock.error());
  }
  folder_lock_ = std::move(*lock);
  return {};
}

Result<void> ServerTask::serve() {
  AppConfig config;
  config.data_dir = options_.data_dir;
  config.session_token = options_.session_token;
  config.web_dist_dir = options_.web_dist_dir;
  config.is_mobile = options_.is_mobile;
  config.folder_lock = std::move(folder_lock_);
  auto state = init_state(config);
  if (!state) {
    server_->stop();
    return std::unexpected(state.error());
  }
  state_ = *state;
  if (options_.show_due_reminder) {
    reminders_ = std::make_unique<services::notifications::DueReminderLoop>(
        state_, options_.show_due_reminder);
  }
  server_->set_state(std::move(*state));
  server_->start();
  return {};
}

ServerTask::~ServerTask() { stop(); }

std::string ServerTask::base_url() const {
  std::string host = host_;
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return "http://" + host + ":" + std::to_string(port_);
}

void ServerTask::stop() {
  if (server_) server_->stop();
  reminders_.reset();
  // A LAN session outlives no server task: its threads end before ours do.
  if (state_.lan_sync) sync::stop_lan_sync(*state_.lan_sync, sync::LanStopWait::ThreadsEnded);
  // What the last replies left to do touches the data folder: it is done
  // before the task counts as stopped.
  if (state_.background) state_.background->drain();
  // Nothing of this task touches the folder any more: another may take it.
  if (state_.folder_lock) state_.folder_lock->release();
  if (folder_lock_) folder_lock_->release();
}

}  // namespace tavvik
