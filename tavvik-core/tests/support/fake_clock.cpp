/*
 * Keeps now in an atomic that readers and setters use without a lock; only the optional pinned
 * local date sits behind the mutex.
 */
#include "support/fake_clock.h"

namespace tavvik::util {

std::int64_t FakeClock::now_ms() const { return now_ms_.load(); }

Date FakeClock::today_local() const {
  {
    std::lock_guard lock(mutex_);
    if (local_date_) return *local_date_;
  }
  // The lock is released before falling back to the UTC date of now.
  return date_of_epoch_ms_utc(now_ms());
}

void FakeClock::set_now_ms(std::int64_t now_ms) { now_ms_.store(now_ms); }

void FakeClock::advance_ms(std::int64_t delta_ms) { now_ms_.fetch_add(delta_ms); }

void FakeClock::set_local_date(std::optional<Date> date) {
  std::lock_guard lock(mutex_);
  local_date_ = date;
}

}  // namespace tavvik::util
