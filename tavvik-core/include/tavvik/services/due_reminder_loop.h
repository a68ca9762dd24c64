#pragma once
// The due-reminder loop: a thread that runs the due-reminder scan every 15
// minutes, the first time at once, and hands each summary to the host to show.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "tavvik/state.h"

namespace tavvik::services::notifications {

inline constexpr std::chrono::seconds kDueReminderPeriod{900};

// Shows one notification; true when the notification service took it.
// Called on the loop's thread; it may block until the service answers.
using ShowNotification = std::function<bool(const std::string& title, const std::string& body)>;

struct DueReminderLoopOptions {
  std::chrono::steady_clock::duration period = kDueReminderPeriod;
  // Runs on the loop's thread after every scan (tests wait on it).
  std::function<void()> after_run;
};

// Ticks keep their schedule on the monotonic clock: ticks missed during a
// slow scan run one after another until the loop has caught up. One scan at a
// time; a failed scan is logged and the loop goes on. A summary the service
// does not show has its rows marked 'failed'. Destruction ends the loop once
// the scan under way (if any) has finished.
class DueReminderLoop {
 public:
  DueReminderLoop(AppState state, ShowNotification show, DueReminderLoopOptions options = {});
  ~DueReminderLoop();
  DueReminderLoop(const DueReminderLoop&) = delete;
  DueReminderLoop& operator=(const DueReminderLoop&) = delete;

 private:
  void run();
  void run_once();

  AppState state_;
  ShowNotification show_;
  DueReminderLoopOptions options_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tavvik::services::notifications
