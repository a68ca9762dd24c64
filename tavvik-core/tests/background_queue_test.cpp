#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <future>
#include <gtest/gtest.h>

#include "tavvik/util/background.h"

namespace tavvik::test {
namespace {

TEST(BackgroundQueue, RunsJobsInOrderAndDrainWaitsForTheRunningOne) {
  util::BackgroundQueue queue;
  std::mutex mutex;
  std::vector<int> seen;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  queue.post([&, released] {
    released.wait();
    std::lock_guard lock(mutex);
    seen.push_back(1);
  });
  queue.post([&] {
    std::lock_guard lock(mutex);
    seen.push_back(2);
  });
  std::atomic<bool> drained{false};
  std::thread waiter([&] {
    queue.drain();
    drained = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(drained);  // the first job is still held
  release.set_value();
  waiter.join();
  EXPECT_TRUE(drained);
  std::lock_guard lock(mutex);
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(BackgroundQueue, WhatIsQueuedStillRunsWhenTheQueueGoes) {
  std::atomic<int> ran{0};
  {
    util::BackgroundQueue queue;
    for (int i = 0; i < 5; ++i) {
      queue.post([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++ran;
      });
    }
  }
  EXPECT_EQ(ran, 5);
}

// Work to try again later runs once its time has come, also when it comes
// before that of work posted earlier, and work still waiting for its time
// when the queue goes is dropped.
TEST(BackgroundQueue, WorkForLaterRunsOnceItsTimeHasCome) {
  std::atomic<bool> late_ran{false};
  {
    util::BackgroundQueue queue;
    queue.post_after(std::chrono::hours(1), [&] { late_ran = true; });
    std::promise<std::chrono::steady_clock::time_point> ran;
    const auto posted = std::chrono::steady_clock::now();
    queue.post_after(std::chrono::milliseconds(100),
                     [&] { ran.set_value(std::chrono::steady_clock::now()); });
    auto when = ran.get_future();
    ASSERT_EQ(when.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_GE(when.get() - posted, std::chrono::milliseconds(100));
  }
  EXPECT_FALSE(late_ran);
}

}  // namespace
}  // namespace tavvik::test
