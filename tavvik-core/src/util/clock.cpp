#include "tavvik/util/clock.h"

#include <chrono>
#include <ctime>
#include <mutex>
#include <utility>

namespace tavvik::util {
namespace {

class SystemClock final : public Clock {
 public:
  std::int64_t now_ms() const override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }

  Date today_local() const override {
    const auto ms = now_ms();
    std::time_t secs = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    std::tm tm{};
    if (localtime_r(&secs, &tm) == nullptr) return date_of_epoch_ms_utc(ms);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
  }
};

const std::shared_ptr<Clock>& system_clock_instance() {
  static const std::shared_ptr<Clock> instance = std::make_shared<SystemClock>();
  return instance;
}

// Handlers read the clock on many threads while a test may swap it; a copy
// taken under the lock keeps the clock alive for the duration of a call.
std::mutex g_mutex;
std::shared_ptr<Clock> g_clock;

// Returns the installed clock (nullptr for the system clock).
std::shared_ptr<Clock> exchange_clock(std::shared_ptr<Clock> clock) {
  std::lock_guard lock(g_mutex);
  return std::exchange(g_clock, std::move(clock));
}

}  // namespace

std::shared_ptr<Clock> current_clock() {
  {
    std::lock_guard lock(g_mutex);
    if (g_clock) return g_clock;
  }
  return system_clock_instance();
}

void set_clock(std::shared_ptr<Clock> clock) { exchange_clock(std::move(clock)); }

std::int64_t now_ms() { return current_clock()->now_ms(); }

Date today_utc() { return date_of_epoch_ms_utc(now_ms()); }

Date today_local() { return current_clock()->today_local(); }

std::string now_iso_utc() { return format_iso_utc_ms(now_ms()); }

ScopedClock::ScopedClock(std::shared_ptr<Clock> clock)
    : previous_(exchange_clock(std::move(clock))) {}

ScopedClock::~ScopedClock() { exchange_clock(std::move(previous_)); }

}  // namespace tavvik::util
