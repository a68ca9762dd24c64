#include "tavvik/util/clock.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_clock.h"

namespace tavvik::util {
namespace {

constexpr std::int64_t kSample = 1738311330123;  // 2025-01-31T08:15:30.123Z
constexpr std::int64_t kYear2020Ms = 1577836800000;

TEST(ClockTest, FakeClockDrivesTheFreeFunctions) {
  auto fake = std::make_shared<FakeClock>(kSample);
  ScopedClock scope(fake);

  EXPECT_EQ(now_ms(), kSample);
  EXPECT_EQ(now_iso_utc(), "2025-01-31T08:15:30.123Z");
  EXPECT_EQ(today_utc(), (Date{2025, 1, 31}));
  EXPECT_EQ(today_local(), (Date{2025, 1, 31}));  // follows the UTC date by default

  fake->advance_ms(16 * 3600 * 1000);
  EXPECT_EQ(now_iso_utc(), "2025-02-01T00:15:30.123Z");
  EXPECT_EQ(today_local(), (Date{2025, 2, 1}));

  // A local date ahead of UTC, as in UTC+8 shortly after local midnight.
  fake->set_now_ms(kSample + 8 * 3600 * 1000);
  fake->set_local_date(Date{2025, 2, 1});
  EXPECT_EQ(today_utc(), (Date{2025, 1, 31}));
  EXPECT_EQ(today_local(), (Date{2025, 2, 1}));
  fake->set_local_date(std::nullopt);
  EXPECT_EQ(today_local(), (Date{2025, 1, 31}));
}

TEST(ClockTest, ScopedClocksNestAndRestore) {
  auto outer = std::make_shared<FakeClock>(1000);
  auto inner = std::make_shared<FakeClock>(2000);
  {
    ScopedClock a(outer);
    {
      ScopedClock b(inner);
      EXPECT_EQ(now_ms(), 2000);
      EXPECT_EQ(current_clock(), inner);
    }
    EXPECT_EQ(now_ms(), 1000);
  }
  EXPECT_GT(now_ms(), kYear2020Ms);  // the system clock again
  EXPECT_NE(current_clock(), outer);
}

TEST(ClockTest, SetClockNullRestoresTheSystemClock) {
  set_clock(std::make_shared<FakeClock>(42));
  EXPECT_EQ(now_ms(), 42);
  set_clock(nullptr);
  EXPECT_GT(now_ms(), kYear2020Ms);
  ASSERT_NE(current_clock(), nullptr);
}

TEST(ClockTest, SystemLocalDateUsesTheTimeZone) {
  // POSIX zones need no tzdata: "UTC-14" is fourteen hours ahead of UTC and
  // "UTC+12" twelve behind, so at any hour one of them differs from UTC's date.
  const char* old = std::getenv("TZ");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  struct Zone {
    const char* tz;
    std::int64_t offset_hours;
  };
  for (const Zone zone : {Zone{"UTC-14", 14}, Zone{"UTC+12", -12}}) {
    setenv("TZ", zone.tz, 1);
    tzset();
    const std::int64_t offset_ms = zone.offset_hours * 3600 * 1000;
    const Date before = date_of_epoch_ms_utc(now_ms() + offset_ms);
    const Date local = today_local();
    const Date after = date_of_epoch_ms_utc(now_ms() + offset_ms);
    EXPECT_TRUE(local == before || local == after) << zone.tz << ": " << format_date(local);
  }
  if (saved) {
    setenv("TZ", saved->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(ClockTest, SwappingClocksWhileOtherThreadsRead) {
  auto a = std::make_shared<FakeClock>(1);
  auto b = std::make_shared<FakeClock>(2);
  ScopedClock scope(a);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const auto v = now_ms();
        if (v != 1 && v != 2) ++bad;
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    set_clock(i % 2 ? a : b);
    // Drop b's owner each round so a reader may hold the last reference.
    if (i % 2 == 0) b = std::make_shared<FakeClock>(2);
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace tavvik::util
