/*
 * Code under test calls reach to record a step and wake waiters, blocking at the held step until
 * release. A test's wait_for blocks until a given step is recorded, and both give up after bound_.
 */
#include "support/step_hold.h"

#include <utility>

namespace tavvik::test {

StepHold::StepHold(std::string hold, std::chrono::seconds bound)
    : hold_(std::move(hold)), bound_(bound) {}

void StepHold::reach(std::string_view step) {
  std::unique_lock lock(mutex_);
  reached_.insert(std::string(step));
  changed_.notify_all();
  if (step == hold_) changed_.wait_for(lock, bound_, [&] { return released_; });
}

bool StepHold::wait_for(const std::string& step) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, bound_, [&] { return reached_.contains(step); });
}

void StepHold::release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

}  // namespace tavvik::test
