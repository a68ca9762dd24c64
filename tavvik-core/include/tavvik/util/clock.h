#pragma once
// The one clock of the core. Production code asks the free functions below;
// tests install a clock of their own (ideally through ScopedClock) to pin "now".

#include <cstdint>
#include <memory>
#include <string>

#include "tavvik/util/dates.h"

namespace tavvik::util {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the Unix epoch.
  virtual std::int64_t now_ms() const = 0;
  // Today's date in the user's local time zone.
  virtual Date today_local() const = 0;
};

// Reads of the installed clock; safe from any thread.
std::int64_t now_ms();
Date today_utc();
Date today_local();
// format_iso_utc_ms(now_ms()), e.g. "2025-01-31T08:15:30.123Z".
std::string now_iso_utc();

// The clock in use (the system clock unless one was installed).
std::shared_ptr<Clock> current_clock();
// Installs `clock` for the whole process; nullptr restores the system clock.
void set_clock(std::shared_ptr<Clock> clock);

// Installs a clock for its lifetime and puts back the previous one.
class ScopedClock {
 public:
  explicit ScopedClock(std::shared_ptr<Clock> clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  std::shared_ptr<Clock> previous_;
};

}  // namespace tavvik::util
