#include "tavvik/services/due_reminder_loop.h"

#include <utility>

#include <exception>

#include "tavvik/log.h"
#include "tavvik/services/notifications.h"

namespace tavvik::services::notifications {

DueReminderLoop::DueReminderLoop(AppState state, ShowNotification show,
                                 DueReminderLoopOptions options)
    : state_(std::move(state)), show_(std::move(show)), options_(std::move(options)) {
  // Started last, once every member it reads exists.
  thread_ = std::thread([this] { run(); });
}

DueReminderLoop::~DueReminderLoop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void DueReminderLoop::run() {
  auto next = std::chrono::steady_clock::now();
  std::unique_lock lock(mutex_);
  while (true) {
    // A tick already due (the first one, or one missed during a slow scan)
    // passes at once.
    if (wake_.wait_until(lock, next, [this] { return stopping_; })) return;
    lock.unlock();
    run_once();
    if (options_.after_run) options_.after_run();
    lock.lock();
    next += options_.period;
  }
}

void DueReminderLoop::run_once() {
  auto pending = scan_due_notifications(state_);
  if (!pending) {
    log::warn("Due notification scan error: " + pending.error().debug_text());
    return;
  }
  if (!*pending) return;
  const PendingDesktopNotification& n = **pending;
  log::info("Sending desktop notification: " + n.body);
  bool shown = false;
  try {
    shown = show_(n.title, n.body);
  } catch (const std::exception& e) {
    log::warn(std::string("Desktop notification failed: ") + e.what());
  }
  if (shown) return;
  // The events stay recorded (they are not told again), but as not delivered.
  log::warn("Desktop notification was not shown; " + std::to_string(n.log_ids.size()) +
            " reminder(s) marked failed");
  if (auto marked = mark_notifications_failed(state_, n.log_ids); !marked) {
    log::warn("Could not mark reminders failed: " + marked.error().debug_text());
  }
}

}  // namespace tavvik::services::notifications
