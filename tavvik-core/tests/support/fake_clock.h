#pragma once
// A clock for tests: installed with util::ScopedClock, it pins "now".

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "tavvik/util/clock.h"

namespace tavvik::util {

// A clock that only moves when told to. Setters may race with readers on
// other threads.
class FakeClock : public Clock {
 public:
  explicit FakeClock(std::int64_t now_ms = 0) : now_ms_(now_ms) {}

  std::int64_t now_ms() const override;
  // The date set with set_local_date, else the UTC date of now.
  Date today_local() const override;

  void set_now_ms(std::int64_t now_ms);
  void advance_ms(std::int64_t delta_ms);
  // nullopt goes back to following the UTC date of now.
  void set_local_date(std::optional<Date> date);

 private:
  std::atomic<std::int64_t> now_ms_;
  mutable std::mutex mutex_;
  std::optional<Date> local_date_;
};

}  // namespace tavvik::util
