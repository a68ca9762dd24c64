// The LAN companion server's lifecycle: start, stop, status, and the task
// that serves one session until its signal or the idle watchdog ends it.

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

#include <httplib.h>

#include "tavvik/auth.h"
#include "tavvik/db/helpers.h"
#include "tavvik/http/server.h"
#include "tavvik/log.h"
#include "tavvik/sync/lan.h"
#include "tavvik/util/clock.h"

#include "sync/lan_routes.h"

namespace tavvik::sync {

// One session's server and its watchdog thread. The watchdog waits for the
// shutdown signal or the passed deadline, then stops the server (closing the
// port and joining its threads) and empties the slot if it still holds this
// session.
class LanServerTask : public std::enable_shared_from_this<LanServerTask> {
 public:
  LanServerTask(ActivityDeadline deadline, std::weak_ptr<LanSyncSlot> slot,
                std::chrono::milliseconds interval)
      : deadline_(std::move(deadline)), slot_(std::move(slot)), interval_(interval) {}

  ~LanServerTask() {
    shutdown();
    if (watchdog_.joinable()) {
      // The watchdog may hold the last reference; it cannot join itself.
      if (watchdog_.get_id() == std::this_thread::get_id()) {
        watchdog_.detach();
      } else {
        watchdog_.join();
      }
    }
  }

  // The server must be built after the task: its activity hook marks the
  // task's worker threads.
  Result<int> bind(http::ServerOptions options, const std::string& host) {
    server_ = std::make_unique<http::HttpServer>(std::move(options));
    errno = 0;
    auto port = server_->bind(host, 0);
    if (!port) {
      const int err = errno;
      return std::unexpected(
          AppError::internal("無法綁定區網連線埠: " + (err != 0 ? std::string(std::strerror(err))
                                                                : port.error().message())));
    }
    return *port;
  }

  void run() {
    server_->start();
    watchdog_ = std::thread([self = shared_from_this()]() mutable {
      self->watch();
      self.reset();
    });
  }

  // The shutdown signal; later calls do nothing.
  void shutdown() {
    {
      std::lock_guard lock(mutex_);
      signalled_ = true;
    }
    cv_.notify_all();
  }

  // Until the port is closed, or until the server's threads have ended and
  // the slot is cleaned. Those threads include the very requests this
  // server serves, so one of them only waits for the port.
  void wait(LanStopWait what) {
    if (what == LanStopWait::ThreadsEnded && serving_task() == this) what = LanStopWait::PortClosed;
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return what == LanStopWait::PortClosed ? closed_ : finished_; });
  }

  // Marks the calling worker thread as one of this server's.
  void mark_serving_thread() { serving_task() = this; }

 private:
  static const LanServerTask*& serving_task() {
    thread_local const LanServerTask* task = nullptr;
    return task;
  }

  void watch() {
    {
      std::unique_lock lock(mutex_);
      // The first look comes at once, then one per interval.
      while (!signalled_) {
        if (util::now_ms() >= deadline_->load()) {
          log::info("LAN sync session idle for 30 minutes; shutting down temporary server");
          signalled_ = true;
          break;
        }
        cv_.wait_for(lock, interval_);
      }
    }
    // Connections waiting for a request are closed with the port, so a
    // phone sees the connection gone rather than a refused token.
    server_->close();
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    cv_.notify_all();
    server_->stop();

    std::shared_ptr<ActiveLanSync> mine;
    if (auto slot = slot_.lock()) {
      std::lock_guard lock(slot->mutex);
      if (slot->active && slot->active->task.get() == this) mine = std::move(slot->active);
    }
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    cv_.notify_all();
    // `mine` is dropped here, outside every lock.
  }

  ActivityDeadline deadline_;
  std::weak_ptr<LanSyncSlot> slot_;
  std::chrono::milliseconds interval_;
  std::unique_ptr<http::HttpServer> server_;
  std::thread watchdog_;

  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_ = false;
  bool closed_ = false;
  bool finished_ = false;
};

ActiveLanSync::ActiveLanSync(std::string lan_url, std::string pair_token, ActivityDeadline deadline,
                             std::shared_ptr<LanServerTask> task)
    : lan_url(std::move(lan_url)),
      pair_token(std::move(pair_token)),
      deadline(std::move(deadline)),
      task(std::move(task)) {}

// Dropping the session is its shutdown signal.
ActiveLanSync::~ActiveLanSync() {
  if (task) task->shutdown();
}

namespace {

LanSyncStatus active_status(const ActiveLanSync& session) {
  LanSyncStatus status;
  status.active = true;
  status.lan_url = session.lan_url;
  status.pair_token = session.pair_token;
  status.expires_at = format_utc_ms(session.deadline->load());
  status.qr_payload = session.lan_url + "/?token=" + session.pair_token;
  return status;
}

}  // namespace

Result<LanSyncStatus> start_lan_sync(const AppState& state) {
  stop_lan_sync(*state.lan_sync);

  // Only the LAN address, not every interface of the machine.
  const std::string ip = detect_local_lan_ip();
  const std::string token = db::new_ulid() + db::new_ulid();
  auto deadline = std::make_shared<std::atomic<std::int64_t>>(next_idle_expiry_ms());
  auto task =
      std::make_shared<LanServerTask>(deadline, state.lan_sync, lan_timings().watchdog_interval);

  http::ServerOptions options;
  options.state = state;
  options.state.session_token = token;
  if (state.web_dist_dir) {
    std::error_code ec;
    if (std::filesystem::exists(*state.web_dist_dir, ec)) {
      options.static_dir = state.web_dist_dir;
      options.static_fallback_not_found = true;
    }
  }
  // The task owns the server, so the raw pointer outlives every request.
  options.on_request = [task_ptr = task.get(), deadline, token](const httplib::Request& req,
                                                                std::string_view raw_path) {
    task_ptr->mark_serving_thread();
    std::optional<std::string> authorization;
    if (req.has_header("Authorization")) authorization = req.get_header_value("Authorization");
    std::optional<std::string> pair_header;
    if (req.has_header("X-Pair-Token")) pair_header = req.get_header_value("X-Pair-Token");
    std::optional<std::string> background;
    if (req.has_header(kBackgroundHeader)) background = req.get_header_value(kBackgroundHeader);
    if (counts_as_lan_activity(raw_path, req.target, authorization, pair_header, token,
                               background)) {
      deadline->store(next_idle_expiry_ms());
    }
  };
  options.own_routes = build_lan_routes(LanServerState{state, token, deadline});
  const int port = TRY(task->bind(std::move(options), ip));
  const std::string lan_url = "http://" + ip + ":" + std::to_string(port);
  task->run();

  auto session = std::make_shared<ActiveLanSync>(lan_url, token, deadline, std::move(task));
  LanSyncStatus status = active_status(*session);
  std::shared_ptr<ActiveLanSync> replaced;
  {
    std::lock_guard lock(state.lan_sync->mutex);
    replaced = std::exchange(state.lan_sync->active, std::move(session));
  }
  // A session another start stored meanwhile stops as it is dropped here.
  replaced.reset();
  log::info("LAN sync session started at " + lan_url);
  return status;
}

LanSyncStatus stop_lan_sync(LanSyncSlot& slot, LanStopWait wait) {
  std::shared_ptr<ActiveLanSync> taken;
  {
    std::lock_guard lock(slot.mutex);
    taken = std::move(slot.active);
  }
  if (taken) {
    taken->task->shutdown();
    taken->task->wait(wait);
  }
  return LanSyncStatus::inactive();
}

LanSyncStatus lan_sync_status(LanSyncSlot& slot) {
  std::lock_guard lock(slot.mutex);
  if (!slot.active) return LanSyncStatus::inactive();
  return active_status(*slot.active);
}

}  // namespace tavvik::sync
