#pragma once
// Shows the due-reminder loop's summaries through the notifier. The loop
// calls from its own thread and waits for the answer; the notifier runs on
// the main thread.

#include <memory>

#include "tavvik/services/due_reminder_loop.h"

#include "services/platform.h"

namespace tavvik::desktop {

class DueReminderShower {
 public:
  // Main thread; `notifier` must outlive close().
  explicit DueReminderShower(Notifier& notifier);
  ~DueReminderShower();
  DueReminderShower(const DueReminderShower&) = delete;
  DueReminderShower& operator=(const DueReminderShower&) = delete;

  // For ServerTaskOptions::show_due_reminder: true once the notifier showed
  // the notification. Safe from any thread but the main one.
  services::notifications::ShowNotification callback() const;

  // Main thread, once the event loop has ended: nothing is shown from here
  // on, and a call still waiting answers false, so the loop can be joined.
  void close();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace tavvik::desktop
