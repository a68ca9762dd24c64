/*
 * Lets a thread that must block for an answer show a notification through a notifier that lives on
 * the main thread. The callback posts the notify call onto the main thread's event loop. It then
 * waits on a shared condition variable until the notifier's done callback marks that call
 * answered, or until close() marks the shower closed. All state lives in a Shared block held by
 * shared_ptr, so the returned callback and the posted lambdas keep it alive after the shower
 * itself is destroyed.
 */
#include "services/due_reminder_shower.h"

#include <condition_variable>
#include <mutex>

#include <QCoreApplication>
#include <QMetaObject>

namespace tavvik::desktop {

struct DueReminderShower::Shared {
  Notifier* notifier = nullptr;
  std::mutex mutex;
  std::condition_variable answered;
  bool closed = false;
};

namespace {

// One per callback invocation, guarded by Shared::mutex. It is held by shared_ptr so the done
// callback can still set it after a waiter released by close() has returned.
struct Call {
  bool answered = false;
  bool shown = false;
};

}  // namespace

DueReminderShower::DueReminderShower(Notifier& notifier) : shared_(std::make_shared<Shared>()) {
  shared_->notifier = &notifier;
}

DueReminderShower::~DueReminderShower() { close(); }

void DueReminderShower::close() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
  }
  shared_->answered.notify_all();
}

services::notifications::ShowNotification DueReminderShower::callback() const {
  return [shared = shared_](const std::string& title, const std::string& body) {
    auto call = std::make_shared<Call>();
    {
      std::lock_guard lock(shared->mutex);
      // Refusing early skips posting work that the main thread would only drop.
      if (shared->closed) return false;
    }
    // The notifier's escaping and D-Bus calls belong to the main thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [shared, call, title = QString::fromStdString(title), body = QString::fromStdString(body)] {
          {
            std::lock_guard lock(shared->mutex);
            if (shared->closed) return;
          }
          // Not under the lock: a notifier may answer before notify() returns.
          shared->notifier->notify(title, body, [shared, call](ServiceError error) {
            {
              std::lock_guard lock(shared->mutex);
              call->answered = true;
              call->shown = !error;
            }
            shared->answered.notify_all();
          });
        },
        Qt::QueuedConnection);
    std::unique_lock lock(shared->mutex);
    // The predicate guards against spurious wakeups and against notify_all calls made for other
    // pending calls.
    shared->answered.wait(lock, [&] { return call->answered || shared->closed; });
    // When close wins the race, the answer is false even if the notification is shown later.
    return call->answered && call->shown;
  };
}

}  // namespace tavvik::desktop
